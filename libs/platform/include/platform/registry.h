// The registry: keys and typed values under the predefined roots, with the Windows calls and
// their results.
//
// Each root (HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT, HKEY_USERS,
// HKEY_CURRENT_CONFIG) is one readable text hive file under the platform root
// (folders.h PlatformRoot(), "registry/<root name>.hive"). Every call reads the hive again
// when another process changed it, and every change replaces the file atomically under a
// file lock, so several processes share the registry without losing writes. The roots are
// independent of each other (HKEY_CLASSES_ROOT is not a view of the other two).
//
// Text: names and string data are taken and returned in the ANSI code page (codepage.h), as
// the "A" calls of Windows do; the hive keeps them as UTF-8. Key and value names compare
// without regard to case. Sub-keys enumerate in upper-cased name order, values in the order
// they were first set - as Windows does.
//
// Every call returns a Windows error code: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND (no such key
// or value), ERROR_MORE_DATA (buffer too small, the needed size is reported),
// ERROR_NO_MORE_ITEMS (enumeration index past the end), ERROR_ACCESS_DENIED (the handle
// lacks the access right, or a key with sub-keys is deleted), ERROR_INVALID_HANDLE,
// ERROR_KEY_DELETED (the key of an open handle was deleted), ERROR_BAD_PATHNAME,
// ERROR_REGISTRY_CORRUPT (the hive file cannot be parsed; it is then left untouched).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_error.h"
#include "platform/win_types.h"

namespace plat {

struct RegKeyTag;
using HKEY = RegKeyTag*;
using LSTATUS = LONG;
using REGSAM = DWORD;

// Predefined roots. Closing them is allowed and does nothing.
inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(std::uintptr_t{0x80000000});
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001});
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});
inline const HKEY HKEY_USERS = reinterpret_cast<HKEY>(std::uintptr_t{0x80000003});
inline const HKEY HKEY_CURRENT_CONFIG = reinterpret_cast<HKEY>(std::uintptr_t{0x80000005});

// Value types. Any other number is accepted too and kept as raw bytes.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_DWORD_BIG_ENDIAN = 5;
inline constexpr DWORD REG_LINK = 6;
inline constexpr DWORD REG_MULTI_SZ = 7;
inline constexpr DWORD REG_RESOURCE_LIST = 8;
inline constexpr DWORD REG_FULL_RESOURCE_DESCRIPTOR = 9;
inline constexpr DWORD REG_RESOURCE_REQUIREMENTS_LIST = 10;
inline constexpr DWORD REG_QWORD = 11;

// Access rights of a key handle.
inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_CREATE_LINK = 0x0020;
inline constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
inline constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_EXECUTE = 0x20019;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

// Options and dispositions of RegCreateKeyEx. Volatile keys are kept like the others.
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_OPTION_VOLATILE = 1;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// "HKEY_LOCAL_MACHINE" for HKEY_LOCAL_MACHINE and so on (also the names of
// HKEY_PERFORMANCE_DATA and HKEY_DYN_DATA, which cannot be opened); nullptr for other handles.
const char* RootKeyName(HKEY root);
// The predefined root named `name` (exact upper-case spelling), or nullptr.
HKEY RootKeyFromName(std::string_view name);

// Opens the existing key `subKey` (backslash-separated path; nullptr or "" opens `key`
// itself) below `key`. *result receives a handle to close with RegCloseKey.
LSTATUS RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);

// Opens `subKey`, creating it and every missing key on its path. `keyClass` and `security`
// are ignored. *disposition (may be null) tells whether the key was created.
LSTATUS RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, const char* keyClass,
                       DWORD options, REGSAM access, const void* security, HKEY* result,
                       DWORD* disposition);

LSTATUS RegCloseKey(HKEY key);

// Reads value `name` (nullptr or "" for the default value). With `data` null only the type and
// the size are reported. *dataSize is the buffer size on entry and the data size on return;
// a buffer too small gives ERROR_MORE_DATA with the needed size. String types come back in
// the ANSI code page with the terminators they were stored with.
LSTATUS RegQueryValueEx(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data,
                        DWORD* dataSize);

// Stores value `name` with `type` and `dataSize` bytes of `data` (string types in the ANSI
// code page, normally including their terminating zero). An existing value keeps its place
// in the enumeration order.
LSTATUS RegSetValueEx(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data,
                      DWORD dataSize);

LSTATUS RegDeleteValue(HKEY key, const char* name);

// Deletes the key `subKey` below `key`; a key that still has sub-keys gives
// ERROR_ACCESS_DENIED.
LSTATUS RegDeleteKey(HKEY key, const char* subKey);

// Deletes `subKey` with all its sub-keys and values; with `subKey` null or "" deletes the
// sub-keys and values of `key` and keeps the key itself.
LSTATUS RegDeleteTree(HKEY key, const char* subKey);

// The name of sub-key `index` (0-based). *nameSize is the buffer size in bytes including
// the terminating zero on entry and the name's length without it on return; a buffer too
// small gives ERROR_MORE_DATA with that length. The class and last-write-time outputs of
// Windows' RegEnumKeyEx are not offered.
LSTATUS RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize);

// Value `index` (0-based): name as in RegEnumKeyEx, then type and data as in
// RegQueryValueEx (each output may be null).
LSTATUS RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD* reserved,
                     DWORD* type, BYTE* data, DWORD* dataSize);

// Counts and longest sizes of a key (each output may be null): sub-keys, longest sub-key
// name, values, longest value name (characters without the terminator), longest value data
// (bytes). The lengths are large enough for the ANSI and for the UTF-16 form of the names and
// string data.
LSTATUS RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLen, DWORD* values,
                        DWORD* maxValueNameLen, DWORD* maxValueLen);

// One value as RegEnumValue gives it.
struct RegValueData {
    std::string name;
    DWORD type = REG_NONE;
    std::string data;  // raw bytes as RegQueryValueEx returns them
};

// An owned key handle, closed with its owner; typed helpers over the calls above.
class RegKey {
  public:
    RegKey() = default;
    explicit RegKey(HKEY key) : key_(key) {}
    ~RegKey() { Close(); }
    RegKey(RegKey&& other) noexcept : key_(other.Release()) {}
    RegKey& operator=(RegKey&& other) noexcept;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    LSTATUS Open(HKEY parent, std::string_view subKey, REGSAM access = KEY_READ);
    LSTATUS Create(HKEY parent, std::string_view subKey, REGSAM access = KEY_ALL_ACCESS,
                   DWORD* disposition = nullptr);
    void Close();
    HKEY Get() const { return key_; }
    HKEY Release();
    bool Valid() const { return key_ != nullptr; }

    // Type and raw data of value `name`.
    LSTATUS QueryRaw(std::string_view name, DWORD* type, std::string* data) const;
    // REG_SZ or REG_EXPAND_SZ text without its terminator (nothing is expanded).
    LSTATUS QueryString(std::string_view name, std::string* value) const;
    // REG_MULTI_SZ strings.
    LSTATUS QueryMultiString(std::string_view name, std::vector<std::string>* values) const;
    // A 4-byte value (REG_DWORD, or REG_BINARY of 4 bytes); ERROR_INVALID_DATA otherwise.
    LSTATUS QueryDword(std::string_view name, DWORD* value) const;
    LSTATUS QueryQword(std::string_view name, QWORD* value) const;

    LSTATUS SetRaw(std::string_view name, DWORD type, std::string_view data);
    LSTATUS SetString(std::string_view name, std::string_view value);
    LSTATUS SetExpandString(std::string_view name, std::string_view value);
    LSTATUS SetMultiString(std::string_view name, const std::vector<std::string>& values);
    LSTATUS SetDword(std::string_view name, DWORD value);
    LSTATUS SetQword(std::string_view name, QWORD value);
    LSTATUS SetBinary(std::string_view name, std::string_view bytes);
    LSTATUS DeleteValue(std::string_view name);

    // All sub-key names, and all values, in enumeration order.
    LSTATUS EnumSubKeys(std::vector<std::string>* names) const;
    LSTATUS EnumValues(std::vector<RegValueData>* values) const;

  private:
    HKEY key_ = nullptr;
};

}  // namespace plat
