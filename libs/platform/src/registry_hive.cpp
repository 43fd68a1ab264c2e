/*
 * Converts a hive tree to and from its line-based text form, and gives keys their case-insensitive
 * lookups. SerializeHive writes the header line, then SerializeKey walks the tree depth first: one
 * bracketed path line per key, followed by its value lines, each formatted by AppendData.
 * ParseHive reads the same lines back. A bracketed line finds or makes every key along its path
 * and becomes the current key, and each later value line is parsed by ParseData into that key. The
 * escape helpers come in writer and reader pairs, so each name, text and byte string reads back as
 * it was written.
 */
#include "registry_hive.h"

#include <cstdio>
#include <cstring>

#include "platform/registry.h"
#include "text_fold.h"

namespace plat::detail {
namespace {

// First line of every hive text. ParseHive rejects a text whose first line differs after only a
// trailing CR is removed.
constexpr std::string_view kMagic = "Sonabrix registry hive 1";
constexpr char kHex[] = "0123456789abcdef";

// Writes one byte as two lower-case hex digits, high nibble first; 0x3C gives "3c".
void AppendHexByte(std::string& out, unsigned char b) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
}

// Returns the value 0..15 of one hex digit in either case, or -1 for any other character; every
// caller treats -1 as a syntax error.
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Escapes one key name for a bracketed path line as %XX with upper-case digits. '%' itself is
// escaped, so a literal "%41" in a name reads back as "%41" and not as "A". Non-ASCII UTF-8 bytes
// are copied unchanged.
std::string EscapePathComponent(std::string_view name) {
    std::string out;
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        // A backslash can only come from a hand-edited "%5C"; kept escaped, it stays one name.
        if (c == '%' || c == '\\' || c < 0x20 || c == 0x7F) {
            out.push_back('%');
            out.push_back("0123456789ABCDEF"[c >> 4]);
            out.push_back("0123456789ABCDEF"[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

// Undoes EscapePathComponent and accepts digits of either case. A '%' without two hex digits after
// it fails, so "ab%4" and "%zz" are rejected rather than copied.
bool UnescapePathComponent(std::string_view text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out->push_back(text[i]);
            continue;
        }
        // Both digits must lie inside the text: for "%4" of size 2, i + 2 == 2 fails.
        if (i + 2 >= text.size())
            return false;
        int hi = HexValue(text[i + 1]);
        int lo = HexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
        // Skips the two digits; the loop's ++i then moves past the escape.
        i += 2;
    }
    return true;
}

// Writes text between double quotes with backslash escapes. Control bytes without a short form,
// and DEL, become \xHH, while bytes 0x80 and above stay raw so UTF-8 stays readable. ReadQuoted
// reads every form written here.
void AppendQuoted(std::string& out, std::string_view text) {
    out.push_back('"');
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\x";
                    AppendHexByte(out, c);
                } else {
                    out.push_back(ch);
                }
        }
    }
    out.push_back('"');
}

// Reads a quoted text at text[*pos] (which must be '"'), leaving *pos after the closing quote.
bool ReadQuoted(std::string_view text, size_t* pos, std::string* out) {
    out->clear();
    size_t i = *pos;
    if (i >= text.size() || text[i] != '"')
        return false;
    ++i;
    while (i < text.size()) {
        char c = text[i];
        if (c == '"') {
            *pos = i + 1;
            return true;
        }
        if (c != '\\') {
            out->push_back(c);
            ++i;
            continue;
        }
        // A backslash as the last character has no escape letter after it.
        if (i + 1 >= text.size())
            return false;
        char e = text[i + 1];
        i += 2;
        switch (e) {
            case '\\':
                out->push_back('\\');
                break;
            case '"':
                out->push_back('"');
                break;
            case 'n':
                out->push_back('\n');
                break;
            case 'r':
                out->push_back('\r');
                break;
            case 't':
                out->push_back('\t');
                break;
            case 'x': {
                // After i += 2, i points at the first hex digit, so both i and i + 1 must be
                // inside the text.
                if (i + 1 >= text.size())
                    return false;
                int hi = HexValue(text[i]);
                int lo = HexValue(text[i + 1]);
                if (hi < 0 || lo < 0)
                    return false;
                out->push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    // Reached when the text ends without a closing quote.
    return false;
}

// Lays out REG_MULTI_SZ data as each item followed by one zero, then one more zero ending the
// list. {"a","b"} gives "a\0b\0\0", and an empty list gives "\0".
std::string SerializeMulti(const std::vector<std::string>& items) {
    std::string data;
    for (const std::string& s : items) {
        data += s;
        data.push_back('\0');
    }
    data.push_back('\0');
    return data;
}

// Splits REG_MULTI_SZ data when it is exactly what SerializeMulti makes of some list.
bool SplitMulti(std::string_view data, std::vector<std::string>* items) {
    items->clear();
    if (data.empty() || data.back() != '\0')
        return false;
    // Drops the list's final zero; what remains must be items that each end with a zero.
    std::string_view body = data.substr(0, data.size() - 1);
    while (!body.empty()) {
        size_t zero = body.find('\0');
        // A last item without its own zero fails. For example "a\0b\0" has body "a\0b", so "b" has
        // no zero and the data falls back to the hex(N) form.
        if (zero == std::string_view::npos)
            return false;
        items->emplace_back(body.substr(0, zero));
        body.remove_prefix(zero + 1);
    }
    return SerializeMulti(*items) == data;
}

// Uses a type's readable form only when the bytes round-trip exactly. Text types need the
// terminating zero, which is dropped here and added back by ParseQuotedText; numbers need exactly
// 4 or 8 bytes. A REG_SZ without its zero or a 3-byte REG_DWORD falls through to hex(N) with the
// type in decimal, or to hex: for REG_BINARY.
void AppendData(std::string& out, const HiveValue& value) {
    const std::string& d = value.data;
    bool terminated = !d.empty() && d.back() == '\0';
    std::vector<std::string> items;
    if (value.type == REG_SZ && terminated) {
        AppendQuoted(out, std::string_view(d).substr(0, d.size() - 1));
    } else if (value.type == REG_EXPAND_SZ && terminated) {
        out += "expand:";
        AppendQuoted(out, std::string_view(d).substr(0, d.size() - 1));
    } else if (value.type == REG_MULTI_SZ && SplitMulti(d, &items)) {
        out += "multi:";
        for (size_t i = 0; i < items.size(); ++i) {
            if (i)
                out.push_back(',');
            AppendQuoted(out, items[i]);
        }
    } else if (value.type == REG_DWORD && d.size() == 4) {
        // Assembles the little-endian bytes from the last one down: bytes e8 03 00 00 give 0x3e8,
        // written "dword:000003e8".
        DWORD v = 0;
        for (int i = 3; i >= 0; --i)
            v = (v << 8) | static_cast<unsigned char>(d[i]);
        char buf[16];
        std::snprintf(buf, sizeof buf, "dword:%08x", static_cast<unsigned>(v));
        out += buf;
    } else if (value.type == REG_QWORD && d.size() == 8) {
        out += "qword:";
        // QWORD bytes are written most significant first, matching ParseHexNumber, which stores
        // them back reversed.
        for (int i = 7; i >= 0; --i)
            AppendHexByte(out, static_cast<unsigned char>(d[i]));
    } else {
        if (value.type == REG_BINARY) {
            out += "hex:";
        } else {
            out += "hex(" + std::to_string(value.type) + "):";
        }
        for (size_t i = 0; i < d.size(); ++i) {
            if (i)
                out.push_back(',');
            AppendHexByte(out, static_cast<unsigned char>(d[i]));
        }
    }
}

// Reads exactly width*2 hex digits, most significant first, and stores them as width little-endian
// bytes; "000003e8" with width 4 yields e8 03 00 00. A wrong digit count fails, so "dword:3e8" is
// rejected.
bool ParseHexNumber(std::string_view digits, size_t width, std::string* littleEndian) {
    if (digits.size() != width * 2)
        return false;
    littleEndian->assign(width, '\0');
    for (size_t i = 0; i < width; ++i) {
        int hi = HexValue(digits[i * 2]);
        int lo = HexValue(digits[i * 2 + 1]);
        if (hi < 0 || lo < 0)
            return false;
        (*littleEndian)[width - 1 - i] = static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// Reads comma-separated two-digit bytes with no spaces and no trailing comma. An empty text is
// zero bytes, so "hex:" is valid, while "aa,b" and "aa," fail.
bool ParseHexBytes(std::string_view text, std::string* out) {
    out->clear();
    if (text.empty())
        return true;
    size_t i = 0;
    for (;;) {
        if (i + 2 > text.size())
            return false;
        int hi = HexValue(text[i]);
        int lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        out->push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        if (i == text.size())
            return true;
        if (text[i] != ',')
            return false;
        ++i;
    }
}

// The quoted text must fill the rest of the line. The stored data gets back the terminating zero
// that AppendData removed.
bool ParseQuotedText(std::string_view text, std::string* out) {
    size_t pos = 0;
    if (!ReadQuoted(text, &pos, out) || pos != text.size())
        return false;
    out->push_back('\0');
    return true;
}

// Chooses the data form by its prefix up to the first ':'. A leading '"' means plain REG_SZ and is
// checked first, because the quoted text itself may contain a colon.
bool ParseData(std::string_view text, HiveValue* value) {
    if (!text.empty() && text[0] == '"') {
        value->type = REG_SZ;
        return ParseQuotedText(text, &value->data);
    }
    size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return false;
    std::string_view kind = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);
    if (kind == "expand") {
        value->type = REG_EXPAND_SZ;
        return ParseQuotedText(rest, &value->data);
    }
    if (kind == "multi") {
        value->type = REG_MULTI_SZ;
        std::vector<std::string> items;
        size_t pos = 0;
        // Items are quoted texts separated by single commas. "multi:" alone is an empty list,
        // while a trailing comma fails at the check below.
        while (pos < rest.size()) {
            std::string item;
            if (!ReadQuoted(rest, &pos, &item))
                return false;
            items.push_back(std::move(item));
            if (pos == rest.size())
                break;
            if (rest[pos] != ',')
                return false;
            ++pos;
            if (pos == rest.size())
                return false;
        }
        value->data = SerializeMulti(items);
        return true;
    }
    if (kind == "dword") {
        value->type = REG_DWORD;
        return ParseHexNumber(rest, 4, &value->data);
    }
    if (kind == "qword") {
        value->type = REG_QWORD;
        return ParseHexNumber(rest, 8, &value->data);
    }
    if (kind == "hex") {
        value->type = REG_BINARY;
        return ParseHexBytes(rest, &value->data);
    }
    // N is 1 to 10 decimal digits, accumulated in 64 bits and then checked against the 32-bit
    // range, so "hex(4294967296)" fails without overflowing.
    if (kind.size() > 5 && kind.substr(0, 4) == "hex(" && kind.back() == ')') {
        std::string_view number = kind.substr(4, kind.size() - 5);
        if (number.empty() || number.size() > 10)
            return false;
        unsigned long long type = 0;
        for (char c : number) {
            if (c < '0' || c > '9')
                return false;
            type = type * 10 + static_cast<unsigned>(c - '0');
        }
        if (type > 0xFFFFFFFFull)
            return false;
        value->type = static_cast<DWORD>(type);
        return ParseHexBytes(rest, &value->data);
    }
    return false;
}

// Writes one key, then its sub-keys recursively in the map's order of folded names. Every non-root
// key gets a path line even without values, so empty keys survive a save and load; the root gets
// "[]" only when it has values. Sub-key paths join escaped names with backslashes and have no
// leading backslash below the root.
void SerializeKey(const HiveKey& key, const std::string& path, bool isRoot, std::string& out) {
    if (!isRoot || !key.values.empty()) {
        out += "\n[" + path + "]\n";
        for (const HiveValue& v : key.values) {
            // An empty name is the default value and is written as @.
            if (v.name.empty()) {
                out.push_back('@');
            } else {
                AppendQuoted(out, v.name);
            }
            out.push_back('=');
            AppendData(out, v);
            out.push_back('\n');
        }
    }
    for (const auto& [folded, sub] : key.subKeys) {
        std::string subPath = EscapePathComponent(sub->name);
        SerializeKey(*sub, isRoot ? subPath : path + "\\" + subPath, false, out);
    }
}

}  // namespace

bool IsStringType(DWORD type) {
    return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// Looks up by the folded name, so names that differ only in case find the same key.
HiveKey* HiveKey::FindSubKey(std::string_view utf8Name) const {
    auto it = subKeys.find(FoldUtf8(utf8Name));
    return it == subKeys.end() ? nullptr : it->second.get();
}

// try_emplace makes a map slot only when the folded name is new. The name as first given is kept,
// so adding "Foo" after "FOO" returns the "FOO" key unchanged.
HiveKey* HiveKey::AddSubKey(std::string_view utf8Name, bool* created) {
    auto [it, inserted] = subKeys.try_emplace(FoldUtf8(utf8Name));
    if (inserted) {
        it->second = std::make_unique<HiveKey>();
        it->second->name = std::string(utf8Name);
    }
    if (created)
        *created = inserted;
    return it->second.get();
}

// Erasing the map entry destroys the sub-key and its whole subtree through the unique_ptr.
bool HiveKey::RemoveSubKey(std::string_view utf8Name) {
    return subKeys.erase(FoldUtf8(utf8Name)) > 0;
}

// Linear scan with a case-insensitive comparison that returns the first match; lookups never
// reorder values.
HiveValue* HiveKey::FindValue(std::string_view utf8Name) {
    for (HiveValue& v : values) {
        if (EqualsIgnoreCaseUtf8(v.name, utf8Name))
            return &v;
    }
    return nullptr;
}

const HiveValue* HiveKey::FindValue(std::string_view utf8Name) const {
    return const_cast<HiveKey*>(this)->FindValue(utf8Name);
}

// Removes the first value whose name matches case-insensitively, keeping the order of the rest.
bool HiveKey::RemoveValue(std::string_view utf8Name) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (EqualsIgnoreCaseUtf8(it->name, utf8Name)) {
            values.erase(it);
            return true;
        }
    }
    return false;
}

// The second line is a comment naming the root; ParseHive skips it like any ';' line.
std::string SerializeHive(const HiveKey& root, std::string_view rootName) {
    std::string out(kMagic);
    out += "\n; ";
    out += rootName;
    out += " - written by the Sonabrix platform layer; edit only while no Sonabrix program runs\n";
    SerializeKey(root, "", true, out);
    return out;
}

// Works line by line. The first line must be the header; after it, blank and ';' lines are
// skipped, key lines set the current key, and value lines add or replace a value there. Line
// numbers count from 1 and include the header.
bool ParseHive(std::string_view text, HiveKey* root, size_t* errorLine) {
    root->values.clear();
    root->subKeys.clear();
    root->name.clear();
    size_t lineNo = 0;
    HiveKey* current = nullptr;
    bool sawMagic = false;
    // On failure the partial tree is discarded, so the caller never sees half a hive; errorLine
    // gets the number of the line being read.
    auto fail = [&]() {
        if (errorLine)
            *errorLine = lineNo;
        root->values.clear();
        root->subKeys.clear();
        return false;
    };
    // The header is only required once a line is read; a text with no lines leaves the tree empty
    // and succeeds.
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // With no further '\n' this line is the last one; a final newline leaves text empty, so no
        // extra blank line is counted.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNo;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!sawMagic) {
            if (line != kMagic)
                return fail();
            sawMagic = true;
            continue;
        }
        // Trailing blanks are trimmed only after the header check. Leading blanks are kept, so an
        // indented key or comment line fails as a value line.
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        if (line.empty() || line[0] == ';')
            continue;
        if (line[0] == '[') {
            if (line.size() < 2 || line.back() != ']')
                return fail();
            std::string_view path = line.substr(1, line.size() - 2);
            // Each key line starts again from the root, so path lines may come in any order and a
            // key may appear twice. AddSubKey makes any keys missing along the way.
            current = root;
            while (!path.empty()) {
                size_t sep = path.find('\\');
                std::string name;
                // An empty component, from two backslashes in a row or a leading one, is an error;
                // a trailing backslash is caught below.
                if (!UnescapePathComponent(path.substr(0, sep), &name) || name.empty()) {
                    return fail();
                }
                current = current->AddSubKey(name);
                if (sep == std::string_view::npos)
                    break;
                path.remove_prefix(sep + 1);
                if (path.empty())
                    return fail();
            }
            continue;
        }
        // A value line before any key line has no key to go into.
        if (!current)
            return fail();
        HiveValue value;
        size_t pos = 0;
        if (line[0] == '@') {
            pos = 1;
        } else if (!ReadQuoted(line, &pos, &value.name)) {
            return fail();
        }
        if (pos >= line.size() || line[pos] != '=')
            return fail();
        if (!ParseData(line.substr(pos + 1), &value))
            return fail();
        // A name repeated within one key replaces the earlier value in place, so the last line
        // wins and the first position is kept.
        if (HiveValue* existing = current->FindValue(value.name)) {
            *existing = std::move(value);
        } else {
            current->values.push_back(std::move(value));
        }
    }
    return true;
}

}  // namespace plat::detail
