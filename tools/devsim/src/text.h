// Titles on the dictionary are bytes in the PC's ANSI code page (GB2312, i.e. code page 936,
// on the systems the product serves); the emulator converts them only to show them or to
// write its samples, through the platform layer's code pages.
#ifndef DEVSIM_TEXT_H
#define DEVSIM_TEXT_H

#include <string>
#include <string_view>

namespace devsim {

// The code page the sample titles are stored in, as a Simplified Chinese PC writes them.
inline constexpr unsigned kSampleCodePage = 936;

// UTF-8 text as the bytes of the sample code page.
std::string SampleText(std::string_view utf8);

// A device title for the terminal (plat::AnsiToTerminal): control characters as '?'.
std::string TitleForDisplay(std::string_view title);

}  // namespace devsim

#endif  // DEVSIM_TEXT_H
