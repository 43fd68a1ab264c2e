/*
 * Upper-cases text one UTF-16 unit at a time so names compare without regard to case. UTF-8 and
 * ANSI input are first widened to UTF-16, and pure-ASCII UTF-8 takes a shortcut.
 */
#include "text_fold.h"

#include "platform/codepage.h"

namespace plat::detail {

char16_t UpperCaseUnit(char16_t c) {
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 0x20) : c;
    // U+00F7 sits inside the Latin-1 lower-case run but has no case, so it is left out; for
    // example, 0xE9 maps to 0xC9.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7)
        return static_cast<char16_t>(c - 0x20);
    if (c == 0xFF)
        return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        // Latin Extended-A pairs upper/lower case on even/odd units, with the run from U+0139
        // to U+0148 and from U+0179 to U+017E shifted by one.
        if (c == 0x131)
            return u'I';
        if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x17F)
            return c;
        bool shifted = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
        // Example: U+0101 is odd outside the shifted runs, so it becomes U+0100; U+013A is even
        // inside a shifted run, so it becomes U+0139.
        bool lower = shifted ? (c % 2 == 0) : (c % 2 == 1);
        return lower ? static_cast<char16_t>(c - 1) : c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2)
        return static_cast<char16_t>(c - 0x20);
    if (c == 0x3C2)
        return 0x3A3;
    if (c >= 0x430 && c <= 0x44F)
        return static_cast<char16_t>(c - 0x20);
    // The second Cyrillic block maps 0x450..0x45F onto 0x400..0x40F.
    if (c >= 0x450 && c <= 0x45F)
        return static_cast<char16_t>(c - 0x50);
    if (c >= 0xFF41 && c <= 0xFF5A)
        return static_cast<char16_t>(c - 0x20);
    return c;
}

std::u16string FoldUtf16(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out)
        c = UpperCaseUnit(c);
    return out;
}

std::u16string FoldUtf8(std::string_view utf8) {
    bool ascii = true;
    for (char c : utf8) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    }
    // Every byte is below 0x80, so each UTF-8 byte is one UTF-16 unit and no decoding is needed.
    if (ascii) {
        std::u16string out(utf8.size(), u'\0');
        for (size_t i = 0; i < utf8.size(); ++i) {
            out[i] = UpperCaseUnit(static_cast<char16_t>(utf8[i]));
        }
        return out;
    }
    return FoldUtf16(Utf8ToUtf16(utf8));
}

std::u16string FoldAnsi(std::string_view ansi) {
    return FoldUtf16(AnsiToUtf16(ansi));
}

bool EqualsIgnoreCaseUtf8(std::string_view a, std::string_view b) {
    // Byte-equal strings are equal without folding; otherwise both sides are folded, so strings of
    // different byte lengths can still match.
    if (a.size() == b.size()) {
        bool same = true;
        for (size_t i = 0; i < a.size() && same; ++i)
            same = a[i] == b[i];
        if (same)
            return true;
    }
    return FoldUtf8(a) == FoldUtf8(b);
}

}  // namespace plat::detail
