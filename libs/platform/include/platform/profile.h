// Private profile (INI) files with the Windows calls' semantics.
//
// Reading: section and key names compare without regard to case and with surrounding blanks
// trimmed; the first section of a name and within it the first key of a name count; the
// value has its surrounding blanks removed and, when it is enclosed in matching double or
// single quotes, the quotes too. A file that starts with a UTF-16 or UTF-8 byte-order mark is
// read as such (texts are converted to and from the ANSI code page); any other file is ANSI,
// and its bytes are used as they are.
//
// Writing replaces the file atomically, changing only the lines concerned: a new key goes
// after the last line of its section, a new section at the end of the file; the file's own
// line ending (CR LF for a new file) and encoding are kept. Concurrent writers from several
// processes are serialised with a lock on the file.
//
// File names: nullptr means "win.ini"; a name without any slash or backslash is looked up in
// the Windows folder (folders.h); a name with a drive letter or a backslash (and no leading
// '/') is a Windows-style path (MapWindowsPath); anything else is a Linux path.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace plat {

// Copies into `buffer` (`size` bytes, zero-terminated) and returns the number of bytes copied
// without the terminator:
//  - section and key given: the value, or `defaultValue` (trailing blanks removed; nullptr is
//    "") when the key is missing, has no '=' or `key` is ""; a value longer than size - 1 is
//    cut to size - 1 bytes (never inside a two-byte character);
//  - `key` nullptr: the section's key names, each zero-terminated, with a second zero at the
//    end (returns the length without that last zero); the default value when the section has
//    no keys or does not exist;
//  - `section` nullptr: the names of all sections, the same way.
// A list that does not fit with room to spare is cut: its last name is shortened so that
// the list and its two zeros end the buffer, and size - 2 is returned (size - 3 when a
// two-byte character would otherwise be split). Returns 0 for `size` 0 or `buffer` nullptr.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              char* buffer, DWORD size, const char* fileName);

// The value as a number: optional blanks and sign, then decimal digits, or 0x/0o/0b and hex,
// octal or binary digits, up to the first other character, modulo 2^32 (so "-1" gives
// 0xFFFFFFFF). `defaultValue` when the section or key is missing or the value is empty.
unsigned GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                              const char* fileName);

// Sets `key` in `section` to `value`, creating the file and the section as needed. `value`
// nullptr deletes the key, `key` nullptr deletes the whole section (both succeed when there
// is nothing to delete). Leading blanks of the value are not written. False when `section`
// is nullptr, when a name or value contains a line break (it would forge further lines), or
// when the file cannot be written.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName);

// The complete lists, without the buffer limits of GetPrivateProfileString.
std::vector<std::string> GetPrivateProfileSectionNames(const char* fileName);
std::vector<std::string> GetPrivateProfileKeyNames(const char* section, const char* fileName);

// A profile file's bytes held in memory, read and changed by the rules of the calls above (the
// file calls are these over the file's bytes): for text that is not in a file, and to read
// one file many times over without opening it each time.
class ProfileText {
  public:
    explicit ProfileText(std::string_view bytes);
    ~ProfileText();
    ProfileText(ProfileText&&) noexcept;
    ProfileText& operator=(ProfileText&&) noexcept;

    DWORD GetString(const char* section, const char* key, const char* defaultValue,
                    char* buffer, DWORD size) const;
    unsigned GetInt(const char* section, const char* key, int defaultValue) const;
    // As WritePrivateProfileString; false only for the refused arguments.
    bool WriteString(const char* section, const char* key, const char* value);
    std::vector<std::string> SectionNames() const;
    std::vector<std::string> KeyNames(const char* section) const;
    // The bytes a file would hold now (its encoding and line breaks kept).
    std::string Bytes() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace plat
