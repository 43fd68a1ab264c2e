// Case-insensitive comparison of names the way Windows compares registry keys, profile
// sections and file names: both sides upper-cased character by character (not byte by byte,
// so the trail byte of a two-byte ANSI character is never mistaken for a letter).
#pragma once

#include <string>
#include <string_view>

namespace plat::detail {

// Upper case of one UTF-16 unit for ASCII, Latin-1, Latin Extended-A, Greek, Cyrillic and the
// full-width Latin letters; other units are returned unchanged.
char16_t UpperCaseUnit(char16_t c);

std::u16string FoldUtf16(std::u16string_view text);
std::u16string FoldUtf8(std::string_view utf8);
std::u16string FoldAnsi(std::string_view ansi);

bool EqualsIgnoreCaseUtf8(std::string_view a, std::string_view b);

}  // namespace plat::detail
