// Cuts of multi-byte ANSI text that never split a two-byte character (a lead byte is any
// byte 0x81 to 0xF7; it takes the byte after it along), and comparisons of names that ignore
// the case of ASCII letters (file, folder, key and prefix names).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sonabrix {

// True for a byte that starts a two-byte character in these cuts.
constexpr bool IsCutLeadByte(unsigned char byte) {
    return byte >= 0x81 && byte <= 0xF7;
}

// The text when it has at most `n` bytes; otherwise its longest prefix of whole characters
// that fits in `n` bytes. Nothing is appended.
std::string ByteCut(std::string_view text, std::size_t n);

// The text when it has at most `n` bytes; otherwise the whole characters up to byte `n`
// without the last of them, followed by "~" (so at most `n` bytes). Lists show titles and
// track names with DisplayCut(text, 36).
std::string DisplayCut(std::string_view text, std::size_t n);

// True when `text` begins with `prefix`, ASCII letters compared without regard to case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// True when both are equal, ASCII letters compared without regard to case.
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace sonabrix
