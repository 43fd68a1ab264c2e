/*
 * Emulates the ANSI registry API over the in-memory hives of registry_store, keeping names and
 * string-type data as UTF-8 inside and converting to ANSI on the way out. A handle maps to an
 * OpenKey that holds a hive index, a path of stored names and the access it was granted. Because
 * it holds no pointer, each call resolves the handle, walks the path again under WithHive and
 * reports ERROR_KEY_DELETED if the key has gone. The lambdas passed to WithHive ask for a read or
 * write pass and set `changed` only when they really modify the hive. RegKey owns one handle and
 * builds typed getters and setters on these functions.
 */
#include "platform/registry.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/codepage.h"
#include "registry_store.h"

namespace plat {

using detail::HiveKey;
using detail::HiveValue;
using detail::IsStringType;
using detail::WithHive;

namespace {

// State that Resolve and HandleTable::Find copy out to callers. Root handles resolve to an empty
// path with KEY_ALL_ACCESS. Opened handles store each path element as node->name, the stored
// spelling, rather than the text the caller passed.
struct OpenKey {
    int hive = -1;
    std::vector<std::string> path;  // UTF-8 names as stored
    REGSAM access = 0;
};

// Hands out opaque HKEY values for opened keys. Find copies the OpenKey out, so callers work on it
// after the mutex is released.
class HandleTable {
  public:
    HKEY Add(OpenKey key) {
        std::lock_guard<std::mutex> lock(mutex_);
        // next_ only grows, so the first handle is 0x1004, the next 0x1008, and a closed handle's
        // value is never reissued.
        next_ += 4;
        handles_[next_] = std::move(key);
        return reinterpret_cast<HKEY>(next_);
    }
    bool Remove(HKEY key) {
        std::lock_guard<std::mutex> lock(mutex_);
        return handles_.erase(reinterpret_cast<std::uintptr_t>(key)) > 0;
    }
    bool Find(HKEY key, OpenKey* out) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = handles_.find(reinterpret_cast<std::uintptr_t>(key));
        if (it == handles_.end())
            return false;
        *out = it->second;
        return true;
    }

  private:
    std::mutex mutex_;
    std::uintptr_t next_ = 0x1000;
    std::unordered_map<std::uintptr_t, OpenKey> handles_;
};

HandleTable& Handles() {
    // Allocated with new and never deleted, so the table is never destroyed during static
    // destruction while other code may still close keys.
    static auto* table = new HandleTable();
    return *table;
}

// Predefined roots are recognised before the table lookup, so they need no Add or Remove and never
// fail to resolve.
LSTATUS Resolve(HKEY key, OpenKey* out) {
    int hive = detail::HiveIndexOfRoot(key);
    if (hive >= 0) {
        out->hive = hive;
        out->path.clear();
        out->access = KEY_ALL_ACCESS;
        return ERROR_SUCCESS;
    }
    return Handles().Find(key, out) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

bool IsPredefined(HKEY key) {
    return detail::HiveIndexOfRoot(key) >= 0;
}

// Splits an ANSI key path into UTF-8 names. The split is made after the conversion, where a
// backslash byte can only be a backslash.
LSTATUS SplitPath(const char* subKey, std::vector<std::string>* parts) {
    // A null or empty subKey yields no parts, meaning the key itself.
    parts->clear();
    if (!subKey || !*subKey)
        return ERROR_SUCCESS;
    std::string utf8 = AnsiToUtf8(subKey);
    if (utf8[0] == '\\')
        return ERROR_BAD_PATHNAME;
    // One trailing backslash is tolerated: "Software\App\" splits into ["Software", "App"].
    if (utf8.back() == '\\')
        utf8.pop_back();
    size_t start = 0;
    for (;;) {
        size_t sep = utf8.find('\\', start);
        // When no separator is left, sep is npos, so sep - start wraps and substr takes the rest
        // of the string. An empty piece comes from a doubled backslash, as in "a\\b", and is
        // refused.
        std::string part = utf8.substr(start, sep - start);
        if (part.empty())
            return ERROR_BAD_PATHNAME;
        parts->push_back(std::move(part));
        if (sep == std::string::npos)
            return ERROR_SUCCESS;
        start = sep + 1;
    }
}

// Returns the root for an empty path and nullptr as soon as one name is missing.
HiveKey* Navigate(HiveKey& root, const std::vector<std::string>& path) {
    HiveKey* key = &root;
    for (const std::string& name : path) {
        key = key->FindSubKey(name);
        if (!key)
            return nullptr;
    }
    return key;
}

std::string ToInternal(DWORD type, const BYTE* data, DWORD size) {
    // Null data is treated as empty whatever size says. Only string types go through the codepage
    // conversion; other types are stored byte for byte.
    std::string_view bytes(reinterpret_cast<const char*>(data), data ? size : 0);
    return IsStringType(type) ? AnsiToUtf8(bytes) : std::string(bytes);
}

std::string ToExternal(const HiveValue& value) {
    return IsStringType(value.type) ? Utf8ToAnsi(value.data) : value.data;
}

std::string NameToExternal(const std::string& utf8) {
    return Utf8ToAnsi(utf8);
}

std::string NameToInternal(const char* ansi) {
    return ansi ? AnsiToUtf8(ansi) : std::string();
}

// On input *size is the buffer capacity including the terminator; on output it is the length
// without it. For "Run", a *size of 3 gives ERROR_MORE_DATA with *size 3, and a *size of 4 copies
// "Run\0" and sets *size 3.
LSTATUS CopyName(const std::string& name, char* buffer, DWORD* size) {
    if (!buffer || !size)
        return ERROR_INVALID_PARAMETER;
    if (name.size() + 1 > *size) {
        *size = static_cast<DWORD>(name.size());
        return ERROR_MORE_DATA;
    }
    std::memcpy(buffer, name.data(), name.size());
    buffer[name.size()] = '\0';
    *size = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

LSTATUS CopyData(const std::string& bytes, BYTE* data, DWORD* size) {
    // A null data pointer is a size query: it reports the byte count and succeeds. No terminator
    // is ever added to copied data.
    if (!data) {
        if (size)
            *size = static_cast<DWORD>(bytes.size());
        return ERROR_SUCCESS;
    }
    if (!size)
        return ERROR_INVALID_PARAMETER;
    if (bytes.size() > *size) {
        *size = static_cast<DWORD>(bytes.size());
        return ERROR_MORE_DATA;
    }
    if (!bytes.empty())
        std::memcpy(data, bytes.data(), bytes.size());
    *size = static_cast<DWORD>(bytes.size());
    return ERROR_SUCCESS;
}

// Runs `fn` on the key of an open handle after checking its access rights.
template <typename Fn>
LSTATUS WithKey(HKEY handle, REGSAM needed, bool write, Fn fn) {
    OpenKey key;
    LSTATUS r = Resolve(handle, &key);
    if (r != ERROR_SUCCESS)
        return r;
    // Every bit in `needed` must be present in the handle's granted access.
    if ((key.access & needed) != needed)
        return ERROR_ACCESS_DENIED;
    return WithHive(key.hive, write, [&](HiveKey& root, bool& changed) -> LONG {
        HiveKey* node = Navigate(root, key.path);
        if (!node)
            return ERROR_KEY_DELETED;
        return fn(*node, changed);
    });
}

// Takes the larger of the ANSI byte count and the UTF-16 unit count, so the reported maximum fits
// a buffer in either encoding.
DWORD NameLength(const std::string& utf8) {
    size_t ansi = Utf8ToAnsi(utf8).size();
    size_t wide = Utf8ToUtf16(utf8).size();
    return static_cast<DWORD>(std::max(ansi, wide));
}

DWORD DataLength(const HiveValue& value) {
    if (!IsStringType(value.type))
        return static_cast<DWORD>(value.data.size());
    size_t ansi = Utf8ToAnsi(value.data).size();
    // UTF-16 units are two bytes each, so ASCII text of n bytes reports 2n here against n as ANSI.
    size_t wide = Utf8ToUtf16(value.data).size() * 2;
    return static_cast<DWORD>(std::max(ansi, wide));
}

}  // namespace

const char* RootKeyName(HKEY root) {
    switch (reinterpret_cast<std::uintptr_t>(root)) {
        case 0x80000004:
            return "HKEY_PERFORMANCE_DATA";
        case 0x80000006:
            return "HKEY_DYN_DATA";
        default:
            // The other roots are named by their hive index, as given by the store.
            return detail::HiveRootName(detail::HiveIndexOfRoot(root));
    }
}

HKEY RootKeyFromName(std::string_view name) {
    // Only these five roots are searched, so the two names above never map back to a key; an
    // unknown name gives nullptr.
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, HKEY_USERS,
                      HKEY_CURRENT_CONFIG}) {
        if (name == RootKeyName(root))
            return root;
    }
    return nullptr;
}

LSTATUS RegOpenKeyEx(HKEY key, const char* subKey, DWORD, REGSAM access, HKEY* result) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    OpenKey parent;
    LSTATUS r = Resolve(key, &parent);
    if (r != ERROR_SUCCESS)
        return r;
    std::vector<std::string> parts;
    r = SplitPath(subKey, &parts);
    if (r != ERROR_SUCCESS)
        return r;
    // A predefined key with no sub-path is returned as is, without a table entry. An opened handle
    // with no sub-path gets a new handle to the same path carrying the requested `access`.
    if (parts.empty() && IsPredefined(key)) {
        *result = key;
        return ERROR_SUCCESS;
    }
    OpenKey opened{parent.hive, parent.path, access};
    r = WithHive(parent.hive, false, [&](HiveKey& root, bool&) -> LONG {
        HiveKey* node = Navigate(root, parent.path);
        if (!node)
            return ERROR_KEY_DELETED;
        for (const std::string& name : parts) {
            node = node->FindSubKey(name);
            if (!node)
                return ERROR_FILE_NOT_FOUND;
            // The stored name is recorded rather than the requested one, so later Navigate calls
            // use the hive's own spelling.
            opened.path.push_back(node->name);
        }
        return ERROR_SUCCESS;
    });
    if (r != ERROR_SUCCESS)
        return r;
    *result = Handles().Add(std::move(opened));
    return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyEx(HKEY key, const char* subKey, DWORD, const char*, DWORD, REGSAM access,
                       const void*, HKEY* result, DWORD* disposition) {
    if (!result)
        return ERROR_INVALID_PARAMETER;
    *result = nullptr;
    OpenKey parent;
    LSTATUS r = Resolve(key, &parent);
    if (r != ERROR_SUCCESS)
        return r;
    std::vector<std::string> parts;
    r = SplitPath(subKey, &parts);
    if (r != ERROR_SUCCESS)
        return r;

    OpenKey opened{parent.hive, parent.path, access};
    bool created = false;
    // Shared by both passes. mayCreate decides whether a missing name ends the walk with
    // ERROR_FILE_NOT_FOUND or is added under the parent.
    auto walk = [&](HiveKey& root, bool& changed, bool mayCreate) -> LONG {
        // Reset on each pass, because the read pass may already have appended part of the path
        // before it failed.
        opened.path = parent.path;
        HiveKey* node = Navigate(root, parent.path);
        if (!node)
            return ERROR_KEY_DELETED;
        for (const std::string& name : parts) {
            HiveKey* next = node->FindSubKey(name);
            if (!next) {
                if (!mayCreate)
                    return ERROR_FILE_NOT_FOUND;
                // Creating needs KEY_CREATE_SUB_KEY on the parent handle, while opening keys that
                // already exist does not.
                if ((parent.access & KEY_CREATE_SUB_KEY) == 0)
                    return ERROR_ACCESS_DENIED;
                next = node->AddSubKey(name);
                created = changed = true;
            }
            node = next;
            opened.path.push_back(node->name);
        }
        return ERROR_SUCCESS;
    };
    // Most calls find the key already there; only a missing key takes the exclusive lock.
    r = WithHive(parent.hive, false,
                 [&](HiveKey& root, bool& changed) { return walk(root, changed, false); });
    // The write pass walks again from the start because the hive may have changed between the two
    // locks. If another caller created the key meanwhile, `created` stays false and the
    // disposition reports an existing key.
    if (r == ERROR_FILE_NOT_FOUND) {
        r = WithHive(parent.hive, true,
                     [&](HiveKey& root, bool& changed) { return walk(root, changed, true); });
    }
    if (r != ERROR_SUCCESS)
        return r;
    if (disposition)
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = Handles().Add(std::move(opened));
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    // Closing a predefined root is a no-op. A second close of the same handle returns
    // ERROR_INVALID_HANDLE.
    if (IsPredefined(key))
        return ERROR_SUCCESS;
    return Handles().Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LSTATUS RegQueryValueEx(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data,
                        DWORD* dataSize) {
    // A null name becomes the empty name. The conversion runs before the hive lock is taken.
    std::string wanted = NameToInternal(name);
    return WithKey(key, KEY_QUERY_VALUE, false, [&](HiveKey& node, bool&) -> LONG {
        const HiveValue* value = node.FindValue(wanted);
        if (!value)
            return ERROR_FILE_NOT_FOUND;
        // The type is written even when CopyData then returns ERROR_MORE_DATA.
        if (type)
            *type = value->type;
        return CopyData(ToExternal(*value), data, dataSize);
    });
}

LSTATUS RegSetValueEx(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data,
                      DWORD dataSize) {
    // Null data is allowed only with a size of zero, which stores an empty value.
    if (!data && dataSize)
        return ERROR_INVALID_PARAMETER;
    std::string wanted = NameToInternal(name);
    std::string bytes = ToInternal(type, data, dataSize);
    return WithKey(key, KEY_SET_VALUE, true, [&](HiveKey& node, bool& changed) -> LONG {
        if (HiveValue* value = node.FindValue(wanted)) {
            // Writing an identical type and payload leaves `changed` false, so the hive is not
            // marked modified.
            if (value->type != type || value->data != bytes) {
                value->type = type;
                value->data = std::move(bytes);
                changed = true;
            }
        } else {
            // New values are appended, so RegEnumValue indexes follow the order in which values
            // were first added.
            node.values.push_back(HiveValue{std::move(wanted), type, std::move(bytes)});
            changed = true;
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS RegDeleteValue(HKEY key, const char* name) {
    std::string wanted = NameToInternal(name);
    return WithKey(key, KEY_SET_VALUE, true, [&](HiveKey& node, bool& changed) -> LONG {
        if (!node.RemoveValue(wanted))
            return ERROR_FILE_NOT_FOUND;
        changed = true;
        return ERROR_SUCCESS;
    });
}

namespace {

// Deletes `subKey` below the key of `handle`; with `tree` its sub-keys go too, without it a
// key that has sub-keys is refused. An empty `subKey` names the handle's own key.
LSTATUS DeleteKey(HKEY handle, const char* subKey, bool tree) {
    OpenKey key;
    LSTATUS r = Resolve(handle, &key);
    if (r != ERROR_SUCCESS)
        return r;
    std::vector<std::string> parts;
    r = SplitPath(subKey, &parts);
    if (r != ERROR_SUCCESS)
        return r;
    // The target is the handle's path followed by the sub-path; an empty subKey targets the
    // handle's own key.
    std::vector<std::string> target = key.path;
    target.insert(target.end(), parts.begin(), parts.end());
    return WithHive(key.hive, true, [&](HiveKey& root, bool& changed) -> LONG {
        // The handle's own key is checked first, so a vanished handle gives ERROR_KEY_DELETED and
        // a missing sub-key gives ERROR_FILE_NOT_FOUND.
        if (!Navigate(root, key.path))
            return ERROR_KEY_DELETED;
        HiveKey* node = Navigate(root, target);
        if (!node)
            return ERROR_FILE_NOT_FOUND;
        if (tree && parts.empty()) {
            // RegDeleteTree(key, nullptr): empty the key but keep it.
            changed = !node->subKeys.empty() || !node->values.empty();
            node->subKeys.clear();
            node->values.clear();
            return ERROR_SUCCESS;
        }
        if (target.empty())
            return ERROR_ACCESS_DENIED;  // a root cannot be deleted
        if (!tree && !node->subKeys.empty())
            return ERROR_ACCESS_DENIED;
        // Target ["Software", "App"] gives parent ["Software"], from which "App" is removed. The
        // parent exists because the target was just found below it.
        std::vector<std::string> parentPath(target.begin(), target.end() - 1);
        Navigate(root, parentPath)->RemoveSubKey(target.back());
        changed = true;
        return ERROR_SUCCESS;
    });
}

}  // namespace

LSTATUS RegDeleteKey(HKEY key, const char* subKey) {
    return DeleteKey(key, subKey, false);
}

LSTATUS RegDeleteTree(HKEY key, const char* subKey) {
    return DeleteKey(key, subKey, true);
}

LSTATUS RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* nameSize) {
    return WithKey(key, KEY_ENUMERATE_SUB_KEYS, false, [&](HiveKey& node, bool&) -> LONG {
        // The index follows the iteration order of subKeys and costs a linear advance each call.
        // An index is meaningful only while the sub-keys stay unchanged between calls.
        if (index >= node.subKeys.size())
            return ERROR_NO_MORE_ITEMS;
        auto it = node.subKeys.begin();
        std::advance(it, index);
        return CopyName(NameToExternal(it->second->name), name, nameSize);
    });
}

LSTATUS RegEnumValue(HKEY key, DWORD index, char* name, DWORD* nameSize, DWORD*, DWORD* type,
                     BYTE* data, DWORD* dataSize) {
    return WithKey(key, KEY_QUERY_VALUE, false, [&](HiveKey& node, bool&) -> LONG {
        if (index >= node.values.size())
            return ERROR_NO_MORE_ITEMS;
        const HiveValue& value = node.values[index];
        // The name is copied first. If its buffer is too small, type and data are left untouched.
        LSTATUS r = CopyName(NameToExternal(value.name), name, nameSize);
        if (r != ERROR_SUCCESS)
            return r;
        if (type)
            *type = value.type;
        return CopyData(ToExternal(value), data, dataSize);
    });
}

LSTATUS RegQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLen, DWORD* values,
                        DWORD* maxValueNameLen, DWORD* maxValueLen) {
    // Only KEY_QUERY_VALUE is needed, even for the sub-key figures. Reported lengths exclude any
    // terminator.
    return WithKey(key, KEY_QUERY_VALUE, false, [&](HiveKey& node, bool&) -> LONG {
        DWORD longestKey = 0, longestName = 0, longestData = 0;
        for (const auto& [folded, sub] : node.subKeys) {
            longestKey = std::max(longestKey, NameLength(sub->name));
        }
        for (const HiveValue& value : node.values) {
            longestName = std::max(longestName, NameLength(value.name));
            longestData = std::max(longestData, DataLength(value));
        }
        if (subKeys)
            *subKeys = static_cast<DWORD>(node.subKeys.size());
        if (maxSubKeyLen)
            *maxSubKeyLen = longestKey;
        if (values)
            *values = static_cast<DWORD>(node.values.size());
        if (maxValueNameLen)
            *maxValueNameLen = longestName;
        if (maxValueLen)
            *maxValueLen = longestData;
        return ERROR_SUCCESS;
    });
}

// --- RegKey ---

RegKey& RegKey::operator=(RegKey&& other) noexcept {
    // The self-check keeps Close from freeing the handle that is about to be taken back.
    if (this != &other) {
        Close();
        key_ = other.Release();
    }
    return *this;
}

LSTATUS RegKey::Open(HKEY parent, std::string_view subKey, REGSAM access) {
    // The old handle is closed first. On failure key_ stays null, because RegOpenKeyEx clears its
    // result.
    Close();
    return RegOpenKeyEx(parent, std::string(subKey).c_str(), 0, access, &key_);
}

LSTATUS RegKey::Create(HKEY parent, std::string_view subKey, REGSAM access, DWORD* disposition) {
    Close();
    return RegCreateKeyEx(parent, std::string(subKey).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          access, nullptr, &key_, disposition);
}

void RegKey::Close() {
    if (key_)
        RegCloseKey(key_);
    // Nulled even for a predefined root, which RegCloseKey leaves open.
    key_ = nullptr;
}

// Gives up ownership without closing; the caller must close the returned handle.
HKEY RegKey::Release() {
    HKEY key = key_;
    key_ = nullptr;
    return key;
}

// Unlike RegQueryValueEx, there is no buffer size: the whole ANSI-converted payload is returned.
LSTATUS RegKey::QueryRaw(std::string_view name, DWORD* type, std::string* data) const {
    std::string wanted = NameToInternal(std::string(name).c_str());
    return WithKey(key_, KEY_QUERY_VALUE, false, [&](HiveKey& node, bool&) -> LONG {
        const HiveValue* value = node.FindValue(wanted);
        if (!value)
            return ERROR_FILE_NOT_FOUND;
        if (type)
            *type = value->type;
        if (data)
            *data = ToExternal(*value);
        return ERROR_SUCCESS;
    });
}

LSTATUS RegKey::QueryString(std::string_view name, std::string* value) const {
    DWORD type = 0;
    std::string data;
    LSTATUS r = QueryRaw(name, &type, &data);
    if (r != ERROR_SUCCESS)
        return r;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_UNSUPPORTED_TYPE;
    *value = data.substr(0, data.find('\0'));
    return ERROR_SUCCESS;
}

LSTATUS RegKey::QueryMultiString(std::string_view name, std::vector<std::string>* values) const {
    DWORD type = 0;
    std::string data;
    LSTATUS r = QueryRaw(name, &type, &data);
    if (r != ERROR_SUCCESS)
        return r;
    if (type != REG_MULTI_SZ)
        return ERROR_UNSUPPORTED_TYPE;
    // The output is cleared only after the type check, so on error the caller's vector is
    // unchanged.
    values->clear();
    size_t pos = 0;
    while (pos < data.size()) {
        size_t zero = data.find('\0', pos);
        // Parsing stops at the first empty string, so "a\0b\0\0" yields ["a", "b"] and a lone "\0"
        // yields nothing. Data without a final NUL still yields its last piece.
        if (zero == pos)
            break;  // the closing empty string
        values->push_back(data.substr(pos, zero - pos));
        if (zero == std::string::npos)
            break;
        pos = zero + 1;
    }
    return ERROR_SUCCESS;
}

// A number stored with its own type or as raw bytes of exactly its size.
template <typename T>
static LSTATUS QueryNumber(const RegKey& key, std::string_view name, DWORD numberType, T* value) {
    DWORD type = 0;
    std::string data;
    LSTATUS r = key.QueryRaw(name, &type, &data);
    if (r != ERROR_SUCCESS)
        return r;
    // Raw REG_BINARY data of exactly sizeof(T) bytes is accepted too. An 8-byte value read through
    // QueryDword fails with ERROR_INVALID_DATA.
    if ((type != numberType && type != REG_BINARY) || data.size() != sizeof(T))
        return ERROR_INVALID_DATA;
    // The bytes are copied in native order, matching SetDword and SetQword.
    std::memcpy(value, data.data(), sizeof(T));
    return ERROR_SUCCESS;
}

LSTATUS RegKey::QueryDword(std::string_view name, DWORD* value) const {
    return QueryNumber(*this, name, REG_DWORD, value);
}

LSTATUS RegKey::QueryQword(std::string_view name, QWORD* value) const {
    return QueryNumber(*this, name, REG_QWORD, value);
}

LSTATUS RegKey::SetRaw(std::string_view name, DWORD type, std::string_view data) {
    // This goes through RegSetValueEx, so string types are converted from ANSI and need
    // KEY_SET_VALUE on the handle.
    return RegSetValueEx(key_, std::string(name).c_str(), 0, type,
                         reinterpret_cast<const BYTE*>(data.data()),
                         static_cast<DWORD>(data.size()));
}

LSTATUS RegKey::SetString(std::string_view name, std::string_view value) {
    std::string data(value);
    // The terminator is stored with the value; QueryString removes it again.
    data.push_back('\0');
    return SetRaw(name, REG_SZ, data);
}

LSTATUS RegKey::SetExpandString(std::string_view name, std::string_view value) {
    std::string data(value);
    data.push_back('\0');
    return SetRaw(name, REG_EXPAND_SZ, data);
}

// Each string gets a NUL, plus one closing NUL: ["a", "b"] becomes "a\0b\0\0" and an empty list a
// single "\0". An empty string in the list would end it early when read back.
LSTATUS RegKey::SetMultiString(std::string_view name, const std::vector<std::string>& values) {
    std::string data;
    for (const std::string& v : values) {
        data += v;
        data.push_back('\0');
    }
    data.push_back('\0');
    return SetRaw(name, REG_MULTI_SZ, data);
}

LSTATUS RegKey::SetDword(std::string_view name, DWORD value) {
    // Stores the four bytes of the value in memory order.
    return SetRaw(name, REG_DWORD, std::string_view(reinterpret_cast<const char*>(&value), 4));
}

LSTATUS RegKey::SetQword(std::string_view name, QWORD value) {
    return SetRaw(name, REG_QWORD, std::string_view(reinterpret_cast<const char*>(&value), 8));
}

LSTATUS RegKey::SetBinary(std::string_view name, std::string_view bytes) {
    return SetRaw(name, REG_BINARY, bytes);
}

LSTATUS RegKey::DeleteValue(std::string_view name) {
    return RegDeleteValue(key_, std::string(name).c_str());
}

LSTATUS RegKey::EnumSubKeys(std::vector<std::string>* names) const {
    // Cleared before the lookup, so a failed call leaves the vector empty.
    names->clear();
    return WithKey(key_, KEY_ENUMERATE_SUB_KEYS, false, [&](HiveKey& node, bool&) -> LONG {
        for (const auto& [folded, sub] : node.subKeys) {
            names->push_back(NameToExternal(sub->name));
        }
        return ERROR_SUCCESS;
    });
}

LSTATUS RegKey::EnumValues(std::vector<RegValueData>* values) const {
    // Cleared before the lookup, as in EnumSubKeys, and filled in the node's value order with
    // names and string data converted to ANSI.
    values->clear();
    return WithKey(key_, KEY_QUERY_VALUE, false, [&](HiveKey& node, bool&) -> LONG {
        for (const HiveValue& value : node.values) {
            values->push_back(
                RegValueData{NameToExternal(value.name), value.type, ToExternal(value)});
        }
        return ERROR_SUCCESS;
    });
}

}  // namespace plat
