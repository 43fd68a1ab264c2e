#include "text.h"

#include "platform/codepage.h"

namespace devsim {

std::string SampleText(std::string_view utf8) {
    return plat::Utf16ToCodePage(kSampleCodePage, plat::Utf8ToUtf16(utf8));
}

std::string TitleForDisplay(std::string_view title) {
    std::string out = plat::AnsiToUtf8(title);
    // Control bytes would move the terminal's cursor; a title never holds one.
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '?';
    }
    return out;
}

}  // namespace devsim
