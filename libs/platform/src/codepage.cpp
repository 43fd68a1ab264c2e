/*
 * Converts text between UTF-8, UTF-16 and numbered code pages, using iconv for everything except
 * UTF-8 and pure-ASCII text. A code page number is first resolved (CP_ACP becomes the value GetACP
 * reads from the environment), then mapped to an iconv encoding name, and every code-page
 * conversion goes to or from UTF-16LE. Converters are cached per thread and reset before each use,
 * while the probe for code-page support is cached for the whole process under a mutex.
 * Unconvertible input never fails a call: it becomes U+FFFD towards UTF-16 or '?' towards a code
 * page, with an optional flag reporting the latter.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "iconv_handle.h"

namespace plat {
namespace {

using detail::IconvHandle;

// AppendUnit and BytesToU16 write and read char16_t in native byte order while iconv is told the
// little-endian form, so the two only agree on a little-endian build.
static_assert(std::endian::native == std::endian::little,
              "the UTF-16 conversions below name the little-endian form");
constexpr const char* kUtf16Name = "UTF-16LE";
constexpr char16_t kReplacement = 0xFFFD;
constexpr char kAnsiDefaultChar = '?';

// iconv descriptors are not thread-safe; each thread keeps its own, opened once.
iconv_t CachedIconv(const std::string& to, const std::string& from) {
    // Keyed by the (target, source) iconv names. A handle that failed to open stays in the map, so
    // a failed pair is not retried on this thread.
    thread_local std::map<std::pair<std::string, std::string>, IconvHandle> cache;
    auto key = std::make_pair(to, from);
    auto it = cache.find(key);
    if (it == cache.end()) {
        it = cache
                 .emplace(std::piecewise_construct, std::forward_as_tuple(key),
                          std::forward_as_tuple(to.c_str(), from.c_str()))
                 .first;
    }
    // Same sentinel iconv_open uses for failure; callers compare against it.
    if (!it->second.Valid())
        return reinterpret_cast<iconv_t>(-1);
    // A previous conversion may have stopped mid-sequence or in a shift state, so every caller
    // starts from the initial state.
    iconv(it->second.Get(), nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    return it->second.Get();
}

// Maps a code page number to an iconv name: a few fixed names, 28591-28606 to ISO-8859-N (28592
// gives ISO-8859-2), and anything else to CP plus the number (1252 gives CP1252).
std::string IconvName(unsigned codePage) {
    switch (codePage) {
        case CP_UTF8:
            return "UTF-8";
        case 1361:
            return "JOHAB";
        case 20127:
            return "ASCII";
        case 20932:
        case 51932:
            return "EUC-JP";
        case 51936:
            return "EUC-CN";
        case 51949:
            return "EUC-KR";
        case 50220:
        case 50221:
        case 50222:
            return "ISO-2022-JP";
        case 54936:
            return "GB18030";
        case 10000:
            return "MACINTOSH";
        case 20866:
            return "KOI8-R";
        case 21866:
            return "KOI8-U";
        default:
            break;
    }
    if (codePage >= 28591 && codePage <= 28606) {
        return "ISO-8859-" + std::to_string(codePage - 28590);
    }
    return "CP" + std::to_string(codePage);
}

// Probes by opening a converter from the code page to UTF-16LE; the answer, false included, is
// remembered for the process, so each code page is probed at most once. Only that direction is
// checked.
bool CodePageSupported(unsigned codePage) {
    static std::mutex mutex;
    static std::map<unsigned, bool> known;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = known.find(codePage);
    if (it != known.end())
        return it->second;
    IconvHandle probe(kUtf16Name, IconvName(codePage).c_str());
    known[codePage] = probe.Valid();
    return probe.Valid();
}

// CP_ACP is replaced on every call, so a changed environment setting takes effect on the next
// conversion.
unsigned Resolve(unsigned codePage) {
    return codePage == CP_ACP ? GetACP() : codePage;
}

// Code pages whose bytes 0x00-0x7F are ASCII in every position, so pure ASCII text needs no
// conversion (the common case of names and numbers).
bool AsciiCompatible(unsigned codePage) {
    return codePage == CP_UTF8 || codePage == 874 || codePage == 932 || codePage == 936 ||
           codePage == 949 || codePage == 950 || codePage == 1361 || codePage == 54936 ||
           codePage == 20127 || (codePage >= 1250 && codePage <= 1258) ||
           (codePage >= 28591 && codePage <= 28606);
}

// Runs iconv over `in`, appending to `out`. `onInvalid` is called with the unconvertible
// input at the failure point and returns how many input bytes to skip; it appends its own
// replacement to `out`.
template <typename OnInvalid>
void Convert(iconv_t cd, std::string_view in, std::string& out, OnInvalid onInvalid) {
    char* inp = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    // Scratch buffer reused on every pass: whatever a call produced is appended to `out` right
    // away, so the buffer only has to hold one chunk.
    std::string buffer(in.size() * 2 + 16, '\0');
    for (;;) {
        char* outp = buffer.data();
        size_t outLeft = buffer.size();
        // An empty `in` goes straight to a flush-only call.
        size_t r = inLeft ? iconv(cd, &inp, &inLeft, &outp, &outLeft)
                          : iconv(cd, nullptr, nullptr, &outp, &outLeft);
        // errno is saved before the append, which may allocate and change it.
        int err = errno;
        out.append(buffer.data(), buffer.size() - outLeft);
        if (r != static_cast<size_t>(-1)) {
            if (inLeft == 0) {
                // Flush a stateful encoding's return to its initial shift state.
                outp = buffer.data();
                outLeft = buffer.size();
                iconv(cd, nullptr, nullptr, &outp, &outLeft);
                out.append(buffer.data(), buffer.size() - outLeft);
                return;
            }
            continue;
        }
        // Output full. If this pass produced nothing, the next piece cannot fit and the buffer
        // doubles. Otherwise the produced part is already appended and the next pass continues
        // into the emptied buffer.
        if (err == E2BIG) {
            if (buffer.size() - outLeft == 0)
                buffer.resize(buffer.size() * 2);
            continue;
        }
        // EINVAL means the input ends inside an incomplete sequence, any other error an invalid
        // one. The callback's return is clamped, so returning size_t(-1) drops all remaining
        // input.
        size_t skip = onInvalid(std::string_view(inp, inLeft), err == EINVAL, out);
        if (skip > inLeft)
            skip = inLeft;
        inp += skip;
        inLeft -= skip;
        // The callback consumed the rest of the input: flush any shift state and stop.
        if (inLeft == 0) {
            outp = buffer.data();
            outLeft = buffer.size();
            iconv(cd, nullptr, nullptr, &outp, &outLeft);
            out.append(buffer.data(), buffer.size() - outLeft);
            return;
        }
    }
}

// Low byte first, the UTF-16LE order.
void AppendUnit(std::string& out, char16_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
}

// An odd trailing byte is dropped.
std::u16string BytesToU16(const std::string& bytes) {
    std::u16string result(bytes.size() / 2, u'\0');
    std::memcpy(result.data(), bytes.data(), result.size() * 2);
    return result;
}

bool IsAscii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Encodes one code point in one to four bytes; 0xE9 becomes C3 A9. Its only caller here passes
// values up to 0x10FFFF.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

}  // namespace

// Reads the ANSI code page from an environment variable as a decimal number. Unset, empty,
// non-numeric, zero, above 65535, or not openable by iconv all give kDefaultAnsiCodePage.
unsigned GetACP() {
    const char* value = std::getenv("SONABRIX_ACP");
    if (!value || !*value)
        return kDefaultAnsiCodePage;
    // Byte-wise scanners ask for every byte, and the setting rarely changes.
    thread_local std::string lastText;
    thread_local unsigned lastCodePage = kDefaultAnsiCodePage;
    // The cache is keyed on the variable's text, so a changed value is noticed on the next call.
    if (lastText == value)
        return lastCodePage;
    char* end = nullptr;
    // `end` must reach the terminator, so text such as "1252x" is rejected.
    unsigned long number = std::strtoul(value, &end, 10);
    unsigned codePage = kDefaultAnsiCodePage;
    if (*end == '\0' && number != 0 && number <= 65535 &&
        CodePageSupported(static_cast<unsigned>(number))) {
        codePage = static_cast<unsigned>(number);
    }
    lastText = value;
    lastCodePage = codePage;
    return codePage;
}

// CP_ACP and CP_UTF8 are accepted without probing iconv.
bool IsValidCodePage(unsigned codePage) {
    return codePage == CP_ACP || codePage == CP_UTF8 || CodePageSupported(codePage);
}

// Lead-byte ranges of the double-byte code pages known here; any other code page, UTF-8 included,
// reports no lead bytes.
bool IsDBCSLeadByteEx(unsigned codePage, BYTE byte) {
    switch (Resolve(codePage)) {
        case 932:
            return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
        case 936:
        case 949:
        case 950:
            return byte >= 0x81 && byte <= 0xFE;
        case 1361:
            return (byte >= 0x84 && byte <= 0xD3) || (byte >= 0xD8 && byte <= 0xDE) ||
                   (byte >= 0xE0 && byte <= 0xF9);
        default:
            return false;
    }
}

bool IsDBCSLeadByte(BYTE byte) {
    return IsDBCSLeadByteEx(CP_ACP, byte);
}

// Decodes strictly. Each byte that cannot start a sequence (0x80-0xC1, 0xF5-0xFF) gives one
// U+FFFD. Overlong forms, surrogates and values past U+10FFFF are rejected. reserve(size) suffices
// because every byte yields at most one UTF-16 unit on average.
std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    size_t i = 0;
    while (i < utf8.size()) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        int extra = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3, cp = c & 0x07, min = 0x10000;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        int taken = 0;
        // Stops at the first non-continuation byte or at the end; that byte is left to be decoded
        // as a new lead.
        while (taken < extra && i + 1 + taken < utf8.size()) {
            unsigned char t = static_cast<unsigned char>(utf8[i + 1 + taken]);
            if ((t & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (t & 0x3F);
            ++taken;
        }
        // Example: E0 80 80 decodes to 0, below the 0x800 minimum for three bytes, so it yields
        // one U+FFFD covering three bytes. A truncated E2 82 at the end of input yields one U+FFFD
        // for two bytes.
        if (taken < extra || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            // A broken sequence: one replacement for the lead byte and its valid tail.
            out.push_back(kReplacement);
            i += 1 + taken;
            continue;
        }
        // Supplementary code points become a surrogate pair: U+1F600 minus 0x10000 is 0xF600,
        // giving 0xD83D then 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += 1 + extra;
    }
    return out;
}

// A high surrogate followed by a low one becomes one four-byte sequence, and any unpaired
// surrogate becomes U+FFFD (EF BF BD). No unit yields more than three bytes, hence the
// reservation.
std::string Utf16ToUtf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) +
                          (static_cast<char32_t>(text[i + 1]) - 0xDC00);
            AppendUtf8(out, cp);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, c);
        }
    }
    return out;
}

// A code page iconv cannot open yields one U+FFFD per input byte.
std::u16string CodePageToUtf16(unsigned codePage, std::string_view text) {
    codePage = Resolve(codePage);
    if (codePage == CP_UTF8)
        return Utf8ToUtf16(text);
    if (AsciiCompatible(codePage) && IsAscii(text)) {
        return std::u16string(text.begin(), text.end());
    }
    iconv_t cd = CachedIconv(kUtf16Name, IconvName(codePage));
    if (cd == reinterpret_cast<iconv_t>(-1))
        return std::u16string(text.size(), kReplacement);
    std::string bytes;
    // One U+FFFD per invalid byte, skipping just that byte. An incomplete sequence at the end
    // becomes one U+FFFD and ends the input.
    Convert(cd, text, bytes, [](std::string_view, bool incomplete, std::string& out) {
        AppendUnit(out, kReplacement);
        return incomplete ? static_cast<size_t>(-1) : size_t{1};
    });
    return BytesToU16(bytes);
}

// *usedDefaultChar is cleared first, so paths that replace nothing leave it false.
std::string Utf16ToCodePage(unsigned codePage, std::u16string_view text, bool* usedDefaultChar) {
    if (usedDefaultChar)
        *usedDefaultChar = false;
    codePage = Resolve(codePage);
    if (codePage == CP_UTF8)
        return Utf16ToUtf8(text);
    // Any unit at or above 0x80 rules out the byte-copy fast path.
    bool ascii = true;
    for (char16_t c : text) {
        if (c >= 0x80) {
            ascii = false;
            break;
        }
    }
    if (ascii && AsciiCompatible(codePage)) {
        return std::string(text.begin(), text.end());
    }
    iconv_t cd = CachedIconv(IconvName(codePage), kUtf16Name);
    // A code page iconv cannot open yields one '?' per UTF-16 unit.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        if (usedDefaultChar && !text.empty())
            *usedDefaultChar = true;
        return std::string(text.size(), kAnsiDefaultChar);
    }
    std::string out;
    bool replaced = false;
    // The UTF-16 text is handed to iconv as its raw bytes, two per unit.
    std::string_view bytes(reinterpret_cast<const char*>(text.data()), text.size() * 2);
    Convert(cd, bytes, out, [&](std::string_view rest, bool, std::string& o) {
        replaced = true;
        o.push_back(kAnsiDefaultChar);
        // A whole surrogate pair counts as one character, so it gives one '?' and skips four
        // bytes; anything else skips one unit.
        if (rest.size() >= 4) {
            char16_t first, second;
            std::memcpy(&first, rest.data(), 2);
            std::memcpy(&second, rest.data() + 2, 2);
            if (IsHighSurrogate(first) && IsLowSurrogate(second))
                return size_t{4};
        }
        return size_t{2};
    });
    if (usedDefaultChar)
        *usedDefaultChar = replaced;
    return out;
}

std::u16string AnsiToUtf16(std::string_view ansi) {
    return CodePageToUtf16(CP_ACP, ansi);
}

std::string Utf16ToAnsi(std::u16string_view text, bool* usedDefaultChar) {
    return Utf16ToCodePage(CP_ACP, text, usedDefaultChar);
}

// Pure ASCII is returned unchanged when the ANSI code page keeps ASCII as is; everything else goes
// through UTF-16.
std::string AnsiToUtf8(std::string_view ansi) {
    if (IsAscii(ansi) && AsciiCompatible(GetACP()))
        return std::string(ansi);
    return Utf16ToUtf8(AnsiToUtf16(ansi));
}

std::string Utf8ToAnsi(std::string_view utf8, bool* usedDefaultChar) {
    if (IsAscii(utf8) && AsciiCompatible(GetACP())) {
        if (usedDefaultChar)
            *usedDefaultChar = false;
        return std::string(utf8);
    }
    return Utf16ToAnsi(Utf8ToUtf16(utf8), usedDefaultChar);
}

// Uses the fixed kShiftJisCodePage, not the environment-selected ANSI code page.
std::string Utf8ToShiftJis(std::string_view utf8, bool* usedDefaultChar) {
    return Utf16ToCodePage(kShiftJisCodePage, Utf8ToUtf16(utf8), usedDefaultChar);
}

}  // namespace plat
