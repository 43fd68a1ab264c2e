/*
 * Turns a path's native byte string into UTF-16 by walking it one UTF-8 sequence at a time.
 * Utf8Sequence checks and decodes the sequence at a position. PathToUtf16 appends the decoded code
 * point as one unit or as a surrogate pair, or, when the check fails, maps the single offending
 * byte to a lone low surrogate and moves on by one byte.
 */
#include "file_names.h"

#include <cstdint>

namespace tavik {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8Sequence(const std::string& s, size_t i, uint32_t* code) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    const uint8_t b0 = byte(i);
    size_t n;
    uint32_t c;
    if (b0 < 0x80) {
        *code = b0;
        return 1;
    } else if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        c = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        c = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        c = b0 & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the string is invalid, so only its lead byte gets escaped
    // and the scan resumes at the next byte.
    if (i + n > s.size())
        return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not valid UTF-8.
    if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) ||
        (c >= 0xD800 && c <= 0xDFFF)) {
        return 0;
    }
    *code = c;
    return n;
}

}  // namespace

std::u16string PathToUtf16(const std::filesystem::path& path) {
    const std::string& s = path.native();
    std::u16string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        uint32_t c;
        const size_t n = Utf8Sequence(s, i, &c);
        if (n == 0) {
            // Only bytes of 0x80 and above can fail the check, so the escape lies in
            // U+DC80..U+DCFF; for example, byte 0xFF becomes U+DCFF.
            out.push_back(static_cast<char16_t>(0xDC00 + static_cast<uint8_t>(s[i])));
            ++i;
            continue;
        }
        // Example: U+1F600 leaves 0xF600 after the subtraction, giving the pair 0xD83D, 0xDE00.
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i += n;
    }
    return out;
}

}  // namespace tavik
