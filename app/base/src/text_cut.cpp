/*
 * Cuts text made of one- and two-byte characters at whole-character boundaries, and compares texts
 * while ignoring ASCII case.
 */
#include "base/text_cut.h"

namespace sonabrix {
namespace {

// The longest whole-character prefix of at most `limit` bytes, and where its last character
// starts.
struct Prefix {
    std::size_t length = 0;
    std::size_t lastStart = 0;
};

Prefix WholePrefix(std::string_view text, std::size_t limit) {
    Prefix p;
    std::size_t i = 0;
    while (i < text.size()) {
        // A lead byte counts as a two-byte character. A lead byte at the very end, with no second
        // byte, is left out.
        std::size_t width = IsCutLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
        if (i + width > limit || i + width > text.size())
            break;
        p.lastStart = i;
        i += width;
        p.length = i;
    }
    return p;
}

}  // namespace

std::string ByteCut(std::string_view text, std::size_t n) {
    if (text.size() <= n)
        return std::string(text);
    return std::string(text.substr(0, WholePrefix(text, n).length));
}

std::string DisplayCut(std::string_view text, std::size_t n) {
    if (text.size() <= n)
        return std::string(text);
    Prefix p = WholePrefix(text, n);
    // Drops the last whole character that fits and adds "~", so the result stays within n bytes
    // when n is at least one. For example, "abcdef" with n of 4 fits "abcd", whose last character
    // starts at 3, giving "abc~".
    std::string out(text.substr(0, p.length == 0 ? 0 : p.lastStart));
    out += '~';
    return out;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    // Only A to Z are folded. All other bytes, including second bytes of two-byte characters, must
    // match exactly.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (lower(text[i]) != lower(prefix[i]))
            return false;
    }
    return true;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

}  // namespace sonabrix
