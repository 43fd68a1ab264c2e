// Code pages: the ANSI code page of the system's texts, UTF-16 and UTF-8, and the Shift-JIS
// text of the operation log.
//
// The ANSI code page is 936 (Simplified Chinese, GBK) unless the environment variable
// SONABRIX_ACP names another Windows code page number (932, 949, 950, 1252...); an unknown
// number falls back to 936. Conversions never fail: what the target cannot hold is replaced
// as Windows does without its strict flags - a character the code page lacks becomes '?'
// (and *usedDefaultChar is set), a byte sequence that is not valid in the source becomes
// U+FFFD. Best-fit mappings (Windows turning an accented letter into its base letter) are
// not made. All functions are thread-safe.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace plat {

inline constexpr unsigned CP_ACP = 0;  // "the ANSI code page" wherever a code page is taken
inline constexpr unsigned CP_UTF8 = 65001;
inline constexpr unsigned kShiftJisCodePage = 932;
inline constexpr unsigned kDefaultAnsiCodePage = 936;

// The ANSI code page number in effect (read from SONABRIX_ACP on every call).
unsigned GetACP();

// True when the code page can be converted here (CP_ACP and CP_UTF8 included).
bool IsValidCodePage(unsigned codePage);

// True when `byte` starts a two-byte character in the ANSI code page (code pages 932, 936,
// 949, 950 and 1361 have lead bytes; single-byte code pages have none).
bool IsDBCSLeadByte(BYTE byte);
bool IsDBCSLeadByteEx(unsigned codePage, BYTE byte);

// Text in `codePage` (CP_ACP for the ANSI code page) to UTF-16 and back.
std::u16string CodePageToUtf16(unsigned codePage, std::string_view text);
std::string Utf16ToCodePage(unsigned codePage, std::u16string_view text,
                            bool* usedDefaultChar = nullptr);

std::u16string AnsiToUtf16(std::string_view ansi);
std::string Utf16ToAnsi(std::u16string_view text, bool* usedDefaultChar = nullptr);
std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8, bool* usedDefaultChar = nullptr);
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view text);

// UTF-8 to Shift-JIS (code page 932, whatever the ANSI code page is), for the log's texts.
std::string Utf8ToShiftJis(std::string_view utf8, bool* usedDefaultChar = nullptr);

}  // namespace plat
