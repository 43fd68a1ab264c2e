// The rules of user names. Names are ANSI text: at most 16 bytes, no leading or trailing
// blanks (ASCII characters up to space, and the code page's full-width space), not empty,
// none of the characters \ " | * ? > < : / . and different from every other user's name even
// when letter case is ignored.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace sonabrix {

inline constexpr std::size_t kUserNameMaxBytes = 16;
inline constexpr std::size_t kUserNameMaxChars = 16;  // what the name box takes
inline constexpr std::size_t kMaxUsers = 99;          // 100 and more make the list unusable

// The name without leading and trailing blanks.
std::string StripUserName(std::string_view name);

// True when the name contains one of the forbidden characters (two-byte characters are whole
// characters, whatever their second byte is).
bool HasForbiddenUserNameChar(std::string_view name);

// Compares two names ignoring the case of ASCII letters (not inside two-byte characters).
bool SameUserName(std::string_view a, std::string_view b);

// True when the name holds a control character (a byte below 0x20, or DEL): the name box
// never gives one, but a command line or a script can, and such a name breaks the settings
// file's lines or hides in listings.
bool HasControlCharacter(std::string_view name);

// What the tools say when they refuse such a name (UTF-8).
inline constexpr const char kControlCharacterRefusal[] =
    "a user name cannot hold control characters (such as TAB, a line break or DEL)";

// Checks a stripped name against the rules and the names in `others`, in the order the name
// box reports them: 201 too long, 202 forbidden character or empty, 175 taken. Returns the
// string number of the message, or 0 when the name is acceptable.
int CheckUserName(std::string_view stripped, const std::vector<std::string>& others);

// The number of characters of an ANSI text (a two-byte character counts once).
std::size_t AnsiCharCount(std::string_view text);
// The first `n` characters of an ANSI text.
std::string AnsiFirstChars(std::string_view text, std::size_t n);

}  // namespace sonabrix
