// Titles on the dictionary are bytes in the PC's ANSI code page (GB2312, i.e. CP936, on the
// systems the product serves); the emulator converts only to show them or to write samples.
#ifndef DEVSIM_TEXT_H
#define DEVSIM_TEXT_H

#include <optional>
#include <string>
#include <string_view>

namespace devsim {

inline constexpr const char* kDeviceCodePage = "CP936";

// iconv conversion of the whole text; nullopt when a byte sequence has no counterpart.
std::optional<std::string> ConvertText(std::string_view text, const char* from, const char* to);

// A device title for the terminal: UTF-8 when it converts, else Printable().
std::string TitleForDisplay(std::string_view title);

}  // namespace devsim

#endif  // DEVSIM_TEXT_H
