// The in-memory tree of one registry hive and its text form.
//
// The text form, one hive per file (UTF-8, lines end with LF; CR LF is read too):
//
//   Sonabrix registry hive 1
//   ; comment lines and blank lines are ignored
//   [SOFTWARE\Norva\Sonabrix\V1.00\Retry]
//   "pktIoTimeout"=dword:000003e8
//   @="default value"
//
// A key line names the full path below the root ("[]" is the root itself); in a path, '%', a
// backslash inside a name, control characters and DEL are written as %XX. A value line is
// "name"=data or @=data (the default value); names and texts escape \\ \" \n \r \t and other
// control bytes as \xHH. Data forms: "text" (REG_SZ), expand:"text" (REG_EXPAND_SZ), multi:"a","b"
// (REG_MULTI_SZ), dword:8 hex digits (REG_DWORD of 4 bytes), qword:16 hex digits (REG_QWORD of 8
// bytes), hex:aa,bb (REG_BINARY) and hex(N):aa,bb for type N in decimal - the form every value
// takes whose bytes do not fit its type's readable form. A text form stands for the text followed
// by one terminating zero, as programs normally store it.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace plat::detail {

// True for the types whose data the ANSI calls convert (REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ).
bool IsStringType(DWORD type);

struct HiveValue {
    std::string name;  // UTF-8; "" is the default value
    DWORD type = 0;
    std::string data;  // string types: UTF-8 bytes (terminators included); others: raw bytes
};

struct HiveKey {
    std::string name;                                            // UTF-8, as created
    std::vector<HiveValue> values;                               // in the order they were first set
    std::map<std::u16string, std::unique_ptr<HiveKey>> subKeys;  // by upper-cased name

    HiveKey* FindSubKey(std::string_view utf8Name) const;
    // Adds a sub-key (or returns the existing one of that name) and reports if it was new.
    HiveKey* AddSubKey(std::string_view utf8Name, bool* created = nullptr);
    bool RemoveSubKey(std::string_view utf8Name);
    HiveValue* FindValue(std::string_view utf8Name);
    const HiveValue* FindValue(std::string_view utf8Name) const;
    bool RemoveValue(std::string_view utf8Name);
};

std::string SerializeHive(const HiveKey& root, std::string_view rootName);

// Parses a hive text into *root (emptied first). An empty text is an empty hive. On a syntax
// error returns false with the line number in *errorLine.
bool ParseHive(std::string_view text, HiveKey* root, size_t* errorLine = nullptr);

}  // namespace plat::detail
