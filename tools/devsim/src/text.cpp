/*
 * Converts titles between UTF-8, the sample code page and the terminal, delegating each conversion
 * to the platform layer.
 */
#include "text.h"

#include "platform/codepage.h"
#include "platform/terminal.h"

namespace devsim {

std::string SampleText(std::string_view utf8) {
    return plat::Utf16ToCodePage(kSampleCodePage, plat::Utf8ToUtf16(utf8));
}

std::string TitleForDisplay(std::string_view title) {
    return plat::AnsiToTerminal(title);
}

}  // namespace devsim
