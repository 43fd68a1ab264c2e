/*
 * Prepares text for the terminal and reads text back from it. Output first loses its control
 * characters in WithoutControls, then iconv converts it from UTF-8 to the locale's codeset; input
 * is converted from that codeset to UTF-8. ANSI text takes the same paths by way of the codepage
 * conversions to and from UTF-8. When TerminalCodeset reports null, every conversion is skipped
 * and the bytes pass as they are.
 */
#include "platform/terminal.h"

#include <iconv.h>
#include <langinfo.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "iconv_handle.h"
#include "platform/codepage.h"

namespace plat {
namespace {

// The locale's character set, or null when it takes UTF-8 as it is.
const char* TerminalCodeset() {
    const char* codeset = nl_langinfo(CODESET);
    // The ASCII codeset name of the C locale is treated like UTF-8, so a bare locale passes UTF-8
    // bytes through instead of turning every non-ASCII character into '?'.
    if (!codeset || !*codeset || strcasecmp(codeset, "UTF-8") == 0 ||
        strcasecmp(codeset, "UTF8") == 0 || std::strcmp(codeset, "ANSI_X3.4-1968") == 0)
        return nullptr;
    return codeset;
}

// Bytes of the UTF-8 sequence that starts with `lead` (1 for a stray byte).
std::size_t SequenceLength(unsigned char lead) {
    // Continuation bytes 0x80..0xBF fall to the last case and count as one byte, so a skip always
    // moves forward.
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

// `text` through iconv. `lenient`: a character the target lacks becomes '?' and the rest goes
// on; otherwise the first such character fails the whole conversion.
std::optional<std::string> Convert(const char* to, const char* from, std::string_view text,
                                   bool lenient) {
    detail::IconvHandle cd(to, from);
    if (!cd.Valid())
        return std::nullopt;
    // iconv advances a non-const char pointer, so the view is first copied into a writable string.
    std::string source(text), out;
    char* in = source.data();
    std::size_t inLeft = source.size();
    char buffer[256];
    while (inLeft > 0) {
        char* dst = buffer;
        std::size_t dstLeft = sizeof buffer;
        std::size_t rc = iconv(cd.Get(), &in, &inLeft, &dst, &dstLeft);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        // E2BIG only means the 256-byte buffer filled up; its bytes are already appended, and the
        // loop goes round again with an empty buffer.
        if (rc == static_cast<std::size_t>(-1) && errno != E2BIG) {
            if (!lenient)
                return std::nullopt;
            out += '?';
            // The min stops a sequence cut short at the end of the input from skipping past it; a
            // lead byte 0xE4 with one byte left skips 1, not 3.
            std::size_t skip = std::min(SequenceLength(static_cast<unsigned char>(*in)), inLeft);
            in += skip;
            inLeft -= skip;
        }
    }
    return out;
}

}  // namespace

std::string WithoutControls(std::string_view utf8, LineBreaks lineBreaks) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Example: a, tab, b, ESC, "[0m" becomes "a?b?[0m"; a newline survives only with kKeep.
        if (c == '\n' && lineBreaks == LineBreaks::kKeep) {
            out += '\n';
        } else if (c < 0x20 || c == 0x7F) {
            out += '?';
        } else if (c == 0xC2 && i + 1 < utf8.size() &&
                   static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) {
            out += '?';  // U+0080..U+009F, among them the one-character CSI
            // Skips the second byte of the pair, so the two-byte character yields one '?'.
            ++i;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Utf8ToTerminal(std::string_view utf8, LineBreaks lineBreaks) {
    // Filtering comes before conversion, so every '?' it adds is ASCII and converts in any
    // codeset.
    std::string safe = WithoutControls(utf8, lineBreaks);
    const char* codeset = TerminalCodeset();
    if (!codeset)
        return safe;
    return Convert(codeset, "UTF-8", safe, true).value_or(safe);
}

std::string AnsiToTerminal(std::string_view ansi, LineBreaks lineBreaks) {
    return Utf8ToTerminal(AnsiToUtf8(ansi), lineBreaks);
}

std::string TerminalToUtf8(std::string_view text) {
    const char* codeset = TerminalCodeset();
    if (!codeset)
        return std::string(text);
    // Strict mode: one character the codeset cannot map returns the whole input unchanged, rather
    // than a partly converted string.
    return Convert("UTF-8", codeset, text, false).value_or(std::string(text));
}

std::string TerminalToAnsi(std::string_view text) {
    return Utf8ToAnsi(TerminalToUtf8(text));
}

}  // namespace plat
