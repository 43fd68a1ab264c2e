/*
 * Exports a registry key and its whole sub-key tree to a .reg-style text file, and imports such a
 * file back so each key ends up holding exactly the values listed for it. Export writes UTF-16LE
 * through Writer: a header line, then one bracketed section per key, depth first, with one value
 * line per value, each formatted by DataPart. Import reads the file as a profile (INI) text and
 * Parse turns each section into a Section of decoded values, using SplitValue, Decode and
 * HexToBytes. ImportSection then creates each key, sets the values and deletes any others.
 */
#include "player_guard/reg_export_import.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "base/text_cut.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/version.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;

// Header line of an exported file: the first form on an NT platform, the second otherwise.
constexpr const char* kHeaderNt = "Windows Registry Editor Version 5.00";
constexpr const char* kHeaderNonNt = "REGEDIT4";

// Asks first with the extended version structure; if that call fails, it retries with the basic
// one.
bool IsNtPlatform() {
    plat::OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (plat::GetVersionEx(&info))
        return info.dwPlatformId == plat::VER_PLATFORM_WIN32_NT;
    plat::OSVERSIONINFOA basic{};
    basic.dwOSVersionInfoSize = sizeof basic;
    // If both queries fail, the platform is taken to be NT.
    return !plat::GetVersionEx(&basic) || basic.dwPlatformId == plat::VER_PLATFORM_WIN32_NT;
}

// Types whose data are texts: their "hex(n)" bytes are the UTF-16LE form of the text.
bool IsTextType(plat::DWORD type) {
    return type == plat::REG_EXPAND_SZ || type == plat::REG_MULTI_SZ;
}

// Two lower-case hex digits per byte, joined by commas with no trailing comma: bytes 0x01 0xAB
// give "01,ab", and an empty input gives an empty string.
std::string HexBytes(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 3);
    char two[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(bytes[i]));
        if (i)
            out += ',';
        out += two;
    }
    return out;
}

// Low byte first: u'A' (0x0041) becomes the bytes 0x41 0x00.
std::string Utf16LeBytes(std::u16string_view text) {
    std::string out;
    out.reserve(text.size() * 2);
    for (char16_t u : text) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    }
    return out;
}

// Reads byte pairs low byte first; an odd last byte is dropped.
std::u16string FromUtf16LeBytes(std::string_view bytes) {
    std::u16string out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    return out;
}

// ANSI text with embedded zeros (a multi-string) to UTF-16 and back, zero by zero.
std::u16string AnsiBlockToUtf16(std::string_view ansi) {
    std::u16string out;
    std::size_t start = 0;
    while (true) {
        // When no zero is left, find returns npos, so zero - start is huge and substr takes the
        // rest. Example: "ab\0c" gives u"ab", u'\0', u"c". A trailing zero ends the output with
        // u'\0' followed by an empty converted piece.
        std::size_t zero = ansi.find('\0', start);
        out += plat::AnsiToUtf16(ansi.substr(start, zero - start));
        if (zero == std::string_view::npos)
            return out;
        out += u'\0';
        start = zero + 1;
    }
}

std::string Utf16BlockToAnsi(std::u16string_view text) {
    std::string out;
    std::size_t start = 0;
    while (true) {
        std::size_t zero = text.find(u'\0', start);
        out += plat::Utf16ToAnsi(text.substr(start, zero - start));
        if (zero == std::u16string_view::npos)
            return out;
        out += '\0';
        start = zero + 1;
    }
}

// The data part of a value line (ANSI).
std::string DataPart(const plat::RegValueData& v) {
    // Example results: a REG_SZ value C:\x gives "C:\\x"; a REG_BINARY value 01 ab gives
    // hex:01,ab; a REG_EXPAND_SZ value gives hex(2): followed by its UTF-16LE bytes.
    char number[16];
    switch (v.type) {
        case plat::REG_SZ: {
            // Only the text up to the first zero is written, and each backslash is doubled; Decode
            // halves the doubled backslashes again on import.
            std::string text = v.data.substr(0, v.data.find('\0'));
            std::string out = "\"";
            for (char c : text) {
                out += c;
                if (c == '\\')
                    out += '\\';
            }
            return out + "\"";
        }
        // Builds the number little-endian from up to four bytes, so shorter data leaves the high
        // bytes zero: bytes 01 02 give dword:00000201.
        case plat::REG_DWORD: {
            plat::DWORD n = 0;
            for (std::size_t i = 0; i < 4 && i < v.data.size(); ++i)
                n |= static_cast<plat::DWORD>(static_cast<unsigned char>(v.data[i])) << (8 * i);
            std::snprintf(number, sizeof number, "%08x", n);
            return std::string("dword:") + number;
        }
        case plat::REG_BINARY:
            return "hex:" + HexBytes(v.data);
        // Any other type is written as hex(n) with n in decimal. The two text types are first
        // widened from ANSI to UTF-16LE bytes, zeros included.
        default: {
            std::snprintf(number, sizeof number, "%u", v.type);
            std::string bytes =
                IsTextType(v.type) ? Utf16LeBytes(AnsiBlockToUtf16(v.data)) : v.data;
            return std::string("hex(") + number + "):" + HexBytes(bytes);
        }
    }
}

// Writes a UTF-16LE file: a byte order mark, then each line converted from ANSI. The truncating
// open means an existing file is replaced.
class Writer {
  public:
    explicit Writer(const fs::path& file) : out_(file, std::ios::binary | std::ios::trunc) {
        out_.write("\xFF\xFE", 2);
    }
    // One line of ANSI text, then LF.
    void Line(std::string_view ansi) {
        std::string bytes = Utf16LeBytes(plat::AnsiToUtf16(ansi));
        out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // The line feed as one UTF-16LE unit, 0x0A 0x00, with no carriage return.
        out_.write("\n\0", 2);
    }
    // Flushes before testing the stream, so a failed write of buffered data still shows up in the
    // result.
    bool Finish() {
        out_.flush();
        return static_cast<bool>(out_);
    }
    bool Good() const { return static_cast<bool>(out_); }

  private:
    std::ofstream out_;
};

// Each section is a blank line, the bracketed full key name, then one line per value. An empty
// value name is written as @.
void WriteSection(Writer& w, const std::string& fullName, const plat::RegKey& key) {
    w.Line("");
    w.Line("[" + fullName + "]");
    std::vector<plat::RegValueData> values;
    key.EnumValues(&values);
    for (const auto& v : values) {
        std::string name = v.name.empty() ? "@ = " : "\"" + v.name + "\" = ";
        w.Line(name + DataPart(v));
    }
}

// The sections of the sub-keys of `key` (named `fullName`), depth first.
void WalkSubKeys(Writer& w, const std::string& fullName, const plat::RegKey& key) {
    std::vector<std::string> subKeys;
    key.EnumSubKeys(&subKeys);
    for (const auto& name : subKeys) {
        plat::RegKey sub;
        // A sub-key that cannot be opened for reading is skipped together with everything below
        // it.
        if (sub.Open(key.Get(), name, plat::KEY_READ) != plat::ERROR_SUCCESS)
            continue;
        const std::string subName = fullName + "\\" + name;
        WriteSection(w, subName, sub);
        // Recursion goes on only when the key query succeeds and reports a count above zero.
        plat::DWORD count = 0;
        if (plat::RegQueryInfoKey(sub.Get(), &count, nullptr, nullptr, nullptr, nullptr) ==
                plat::ERROR_SUCCESS &&
            count > 0)
            WalkSubKeys(w, subName, sub);
    }
}

// The whole value of a profile key, however long.
std::string ProfileValue(const std::string& section, const std::string& key,
                         const plat::ProfileText& text) {
    // The reader returns the number of characters it copied. A result that leaves at least one
    // spare slot means the whole value fitted; otherwise the buffer grows fourfold (4096, 16384,
    // ...) and the value is read again.
    std::vector<char> buffer(4096);
    while (true) {
        plat::DWORD n = text.GetString(section.c_str(), key.c_str(), "", buffer.data(),
                                       static_cast<plat::DWORD>(buffer.size()));
        if (n + 1 < buffer.size())
            return std::string(buffer.data(), n);
        buffer.resize(buffer.size() * 4);
    }
}

// Trims spaces and tabs only; an all-blank input gives an empty view.
std::string_view TrimBlanks(std::string_view s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos)
        return {};
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// Strips the quotes only when both ends are quotes, so a lone " stays as it is.
std::string Unquoted(std::string_view s) {
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"')
        return std::string(s.substr(1, s.size() - 2));
    return std::string(s);
}

// Splits a profile line back into value name and data text. False for a line that is no
// value line of this form.
bool SplitValue(const std::string& key, const std::string& value, std::string* name,
                std::string* data) {
    // @ marks the default value, which has an empty name.
    if (key == "@") {
        name->clear();
        *data = value;
        return true;
    }
    if (key.size() >= 2 && key.front() == '"' && key.back() == '"') {
        *name = key.substr(1, key.size() - 2);
        *data = value;
        return true;
    }
    // A key that starts with a quote but does not end with one comes from a name holding an equals
    // sign. Any other unquoted key is not a value line.
    if (key.empty() || key.front() != '"')
        return false;
    // The name held an equals sign, where the profile reader split the line: the rest of the
    // name is the value up to its first quote, the data follows the next equals sign.
    std::size_t quote = value.find('"');
    if (quote == std::string::npos)
        return false;
    // Example: the reader gives key "a and value b"="x"; the first quote in the value is at 1 and
    // the equals sign after it is at 2, so the name is a=b and the data is x.
    std::size_t equals = value.find('=', quote + 1);
    if (equals == std::string::npos)
        return false;
    *name = key.substr(1) + "=" + value.substr(0, quote);
    *data = Unquoted(TrimBlanks(std::string_view(value).substr(equals + 1)));
    return true;
}

// Commas, blanks and backslash line continuations are removed first, then each pair of digits
// becomes one byte; an odd last digit is dropped.
std::string HexToBytes(std::string_view digits) {
    std::string clean;
    for (char c : digits) {
        if (c != ',' && c != ' ' && c != '\t' && c != '\\')
            clean += c;
    }
    std::string out;
    for (std::size_t i = 0; i + 1 < clean.size(); i += 2) {
        char two[3] = {clean[i], clean[i + 1], 0};
        out += static_cast<char>(std::strtoul(two, nullptr, 16));
    }
    return out;
}

// Decodes the data text of a value line into a type and the bytes to store (ANSI).
void Decode(std::string text, plat::DWORD* type, std::string* bytes) {
    // Halves doubled backslashes before anything else: C:\\x becomes C:\x. The loop steps past the
    // backslash it kept, so four backslashes become two.
    for (std::size_t at = 0; (at = text.find("\\\\", at)) != std::string::npos; ++at)
        text.erase(at, 1);
    // Text without a colon, or with a prefix that is neither dword nor contains hex, is a string.
    // For example, C:\x has the prefix C and is stored as REG_SZ.
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
        const std::string prefix = text.substr(0, colon);
        if (prefix == "dword") {
            // The hex number is stored as its four bytes in memory order.
            plat::DWORD n =
                static_cast<plat::DWORD>(std::strtoul(text.c_str() + colon + 1, nullptr, 16));
            *type = plat::REG_DWORD;
            bytes->assign(reinterpret_cast<const char*>(&n), 4);
            return;
        }
        // A bare hex prefix means REG_BINARY; hex(n) takes n in decimal as the type, so hex(7)
        // gives type 7.
        if (prefix.find("hex") != std::string::npos) {
            *type = plat::REG_BINARY;
            std::size_t open = prefix.find('(');
            if (prefix != "hex" && open != std::string::npos)
                *type = static_cast<plat::DWORD>(std::strtoul(prefix.c_str() + open + 1, nullptr,
                                                              10));
            *bytes = HexToBytes(std::string_view(text).substr(colon + 1));
            // Text types return to ANSI with their embedded zeros, which reverses what DataPart
            // did on export.
            if (IsTextType(*type))
                *bytes = Utf16BlockToAnsi(FromUtf16LeBytes(*bytes));
            return;
        }
    }
    *type = plat::REG_SZ;
    *bytes = text;
    *bytes += '\0';
}

// The root is the name before the first backslash. A section without a backslash, with an unknown
// root, or whose key cannot be created or opened is skipped. Sub-keys not named in the file are
// left alone.
void ImportSection(const CRegExportImport::Section& section) {
    const std::size_t slash = section.key.find('\\');
    if (slash == std::string::npos)
        return;
    plat::HKEY root = plat::RootKeyFromName(section.key.substr(0, slash));
    if (!root)
        return;
    plat::RegKey key;
    if (key.Create(root, section.key.substr(slash + 1), plat::KEY_ALL_ACCESS) !=
        plat::ERROR_SUCCESS)
        return;
    // Every value already in the key starts out on the stale list; whatever the file does not name
    // is deleted at the end.
    std::vector<plat::RegValueData> before;
    key.EnumValues(&before);
    std::vector<std::string> stale;
    for (auto& v : before)
        stale.push_back(std::move(v.name));
    for (const CRegExportImport::Value& v : section.values) {
        key.SetRaw(v.name, v.type, v.bytes);
        // Names are compared ignoring case, so a file value Foo keeps an existing FOO off the
        // delete list.
        std::erase_if(stale, [&](const std::string& s) { return EqualsNoCase(s, v.name); });
    }
    for (const std::string& name : stale)
        key.DeleteValue(name);
}

}  // namespace

bool CRegExportImport::Export(const std::string& rootName, const std::string& keyPath,
                              const fs::path& file) {
    Writer w(file);
    if (!w.Good())
        return false;
    // The header is written first, even when the root name is unknown; in that case the file holds
    // only the header.
    w.Line(IsNtPlatform() ? kHeaderNt : kHeaderNonNt);
    plat::HKEY root = plat::RootKeyFromName(rootName);
    plat::RegKey key;
    const std::string fullName = rootName + "\\" + keyPath;
    if (root && key.Open(root, keyPath, plat::KEY_READ) == plat::ERROR_SUCCESS) {
        WriteSection(w, fullName, key);
        WalkSubKeys(w, fullName, key);
    } else if (root) {
        // A key that does not exist yet is written as a key without values: the import then
        // takes away the values that were set after the export.
        w.Line("");
        w.Line("[" + fullName + "]");
    }
    // The result reflects only the file's stream state, not whether any key could be read.
    return w.Finish();
}

// Each profile section becomes a Section, even one with no usable lines. An empty section makes
// ImportSection delete every value of that key.
std::vector<CRegExportImport::Section> CRegExportImport::Parse(const plat::ProfileText& text) {
    std::vector<Section> sections;
    for (const std::string& name : text.SectionNames()) {
        Section section{name, {}};
        for (const std::string& k : text.KeyNames(name.c_str())) {
            Value v;
            std::string data;
            // Lines that SplitValue rejects are skipped; each kept line is read in full, whatever
            // its length.
            if (!SplitValue(k, ProfileValue(name, k, text), &v.name, &data))
                continue;
            Decode(std::move(data), &v.type, &v.bytes);
            section.values.push_back(std::move(v));
        }
        sections.push_back(std::move(section));
    }
    return sections;
}

// Returns false only when the file is missing, is not a regular file or cannot be read. A section
// that fails to import does not change the result.
bool CRegExportImport::Import(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec))
        return false;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return false;
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        return false;
    for (const Section& section : Parse(plat::ProfileText(bytes)))
        ImportSection(section);
    return true;
}

}  // namespace sonabrix
