// The program's string table: every user-visible text, the registry key names and the
// format strings, by number.
//
// Texts are kept as UTF-8 in the source and handed out in the ANSI code page (codepage.h),
// which is what every text of the program is in (GB2312/GBK on the target systems).
#pragma once

#include <string>
#include <vector>

namespace sonabrix::res {

// The program's title (strings 159 and 167 both hold it).
inline constexpr int IDS_APP_TITLE = 167;

// LoadString: the text of string `id` in the ANSI code page; empty when there is no such
// string (use HasString to tell an empty string from a missing one).
std::string LoadString(int id);

// The same text as UTF-8 (for views that draw UTF-8, and for tests); nullptr when absent.
const char* StringUtf8(int id);

bool HasString(int id);

// Every string number in increasing order.
std::vector<int> StringIds();

}  // namespace sonabrix::res
