/*
 * Reads and writes Windows-style INI profile files, as well as profile text held in memory. A
 * Document keeps the file as working text: the ANSI bytes, or UTF-8 for a file with a byte-order
 * mark, UTF-16 included. It splits that text into Line records with byte offsets and indexes the
 * first section and first key of each folded name. Reads load a fresh Document and answer through
 * GetString and GetInt. Writes lock the file, load it from the locked descriptor, change the text
 * with Edit, which reparses, and replace the file atomically; ProfileText runs the same routines
 * on a Document kept in memory.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <unordered_map>

#include "file_util.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/win_error.h"
#include "text_fold.h"

namespace plat {
namespace {

namespace fs = std::filesystem;
using detail::UniqueFd;

// Load records which encoding it found, so that Encode writes the file back with the same mark and
// byte order.
enum class Encoding { Ansi, Utf8Bom, Utf16Le, Utf16Be };

constexpr size_t npos = std::string::npos;

// Counts tab through carriage return, space and the 0x1A byte as blanks when trimming.
bool IsBlank(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 0x09 && u <= 0x0D) || u == 0x1A || u == 0x20;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

// A break in a section, key or value would split the line and change the file's structure, so
// writes refuse one; a null pointer counts as having no break.
bool HasLineBreak(const char* s) {
    return s && std::strpbrk(s, "\r\n") != nullptr;
}

// The largest prefix length <= max that does not end inside a two-byte ANSI character.
size_t SafeCut(std::string_view ansi, size_t max) {
    // Example: with max 3 and the bytes 'a', a lead byte, its trail byte, 'b', the result is 3;
    // with max 2 it is 1, because taking the pair would pass the limit. A lead byte as the very
    // last byte counts as one.
    size_t i = 0;
    while (i < ansi.size()) {
        size_t step = (IsDBCSLeadByte(static_cast<BYTE>(ansi[i])) && i + 1 < ansi.size()) ? 2 : 1;
        if (i + step > max)
            break;
        i += step;
    }
    return i;
}

// Where a profile file name points; *inWindowsFolder tells a bare name (the Windows folder
// always exists on Windows, so a write there creates it here).
fs::path ResolveProfilePath(const char* fileName, bool* inWindowsFolder = nullptr) {
    // A null file name means win.ini. An absolute POSIX path is kept, and a name with a drive
    // letter or a backslash goes through MapWindowsPath. A bare name lands in the Windows
    // directory, and any other relative path stays as given.
    std::string_view name = fileName ? fileName : "win.ini";
    if (inWindowsFolder)
        *inWindowsFolder = false;
    if (!name.empty() && name[0] == '/')
        return fs::path(name);
    bool drive = name.size() >= 2 && name[1] == ':';
    if (drive || name.find('\\') != npos)
        return MapWindowsPath(name);
    if (name.find('/') == npos) {
        if (inWindowsFolder)
            *inWindowsFolder = true;
        return GetWindowsDirectory() / fs::path(name);
    }
    return fs::path(name);
}

struct Line {
    size_t start = 0;  // first byte of the line
    size_t end = 0;    // end of its content, before the line break
    size_t next = 0;   // first byte of the following line
    // A line is a section header, a key line, or neither (blank); a key line need not contain '='.
    bool section = false;
    bool key = false;
    // A key line without '=' has a name and no value, and lookups treat it as absent.
    bool hasValue = false;
    std::string name;   // trimmed section or key name
    std::string value;  // trimmed value
};

// One profile file in its working text: the ANSI bytes as they are, or UTF-8 for a file that
// carries a byte-order mark.
class Document {
  public:
    Encoding encoding = Encoding::Ansi;
    // Every Line offset points into text, so any change to text must be followed by Reparse before
    // the lines or lookups are used again.
    std::string text;
    std::vector<Line> lines;

    // Taken from GetACP when the Document is made; Step uses it to spot lead bytes.
    unsigned codePage = GetACP();  // for two-byte characters of an ANSI file

    bool Unicode() const { return encoding != Encoding::Ansi; }

    // With a UTF-8 mark, the mark is dropped and the rest kept. With a UTF-16 mark, byte pairs are
    // converted and an odd last byte is dropped, so 5 bytes after the mark give 2 units. Any other
    // bytes are kept as ANSI, and the text is parsed at the end.
    void Load(std::string_view bytes) {
        if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
            encoding = Encoding::Utf8Bom;
            text = bytes.substr(3);
        } else if (bytes.size() >= 2 &&
                   (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")) {
            bool little = bytes[0] == '\xFF';
            encoding = little ? Encoding::Utf16Le : Encoding::Utf16Be;
            std::u16string units((bytes.size() - 2) / 2, u'\0');
            for (size_t i = 0; i < units.size(); ++i) {
                auto b0 = static_cast<unsigned char>(bytes[2 + 2 * i]);
                auto b1 = static_cast<unsigned char>(bytes[3 + 2 * i]);
                units[i] = static_cast<char16_t>(little ? (b0 | (b1 << 8)) : ((b0 << 8) | b1));
            }
            text = Utf16ToUtf8(units);
        } else {
            encoding = Encoding::Ansi;
            text = bytes;
        }
        Parse();
    }

    // The inverse of Load: it puts the mark back and, for UTF-16, writes each unit in the file's
    // own byte order.
    std::string Encode() const {
        switch (encoding) {
            case Encoding::Ansi:
                return text;
            case Encoding::Utf8Bom:
                return "\xEF\xBB\xBF" + text;
            case Encoding::Utf16Le:
            case Encoding::Utf16Be: {
                bool little = encoding == Encoding::Utf16Le;
                std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
                for (char16_t u : Utf8ToUtf16(text)) {
                    char lo = static_cast<char>(u & 0xFF), hi = static_cast<char>(u >> 8);
                    out.push_back(little ? lo : hi);
                    out.push_back(little ? hi : lo);
                }
                return out;
            }
        }
        return text;
    }

    // Caller's ANSI text to working text and back.
    std::string ToWorking(std::string_view ansi) const {
        // For a Unicode file, caller text is converted so it compares directly with the UTF-8
        // working text.
        return Unicode() ? AnsiToUtf8(ansi) : std::string(ansi);
    }
    std::string ToAnsi(const std::string& working) const {
        return Unicode() ? Utf8ToAnsi(working) : working;
    }
    // The folded form is the key of both lookup maps, so name matching follows FoldUtf8 or
    // FoldAnsi rather than byte equality.
    std::u16string Fold(std::string_view working) const {
        return Unicode() ? detail::FoldUtf8(working) : detail::FoldAnsi(working);
    }

    // Index of the header line of the first section called `name` (working text), or npos.
    size_t FindSection(std::string_view name) const {
        // The name is trimmed before folding, to match the trimmed names that Classify stores.
        auto it = firstSection_.find(Fold(Trim(name)));
        return it == firstSection_.end() ? npos : it->second;
    }

    // Index of the first line after the section that starts at `header`.
    size_t SectionEnd(size_t header) const {
        // A section runs up to the next header line or to the end of the text.
        size_t i = header + 1;
        while (i < lines.size() && !lines[i].section)
            ++i;
        return i;
    }

    // Index of the first key line called `name` in the section that starts at `header`, or npos.
    size_t FindKey(size_t header, std::string_view name) const {
        auto it = firstKey_.find(KeyIndexName(header, Fold(Trim(name))));
        return it == firstKey_.end() ? npos : it->second;
    }

    // Empty names, as from "[]", are left out.
    std::vector<std::string> SectionNames() const {
        std::vector<std::string> names;
        for (const Line& line : lines) {
            if (line.section && !line.name.empty())
                names.push_back(ToAnsi(line.name));
        }
        return names;
    }

    // Keys with an '=', without comments and nameless entries.
    std::vector<std::string> KeyNames(size_t header) const {
        std::vector<std::string> names;
        if (header == npos)
            return names;
        const size_t end = SectionEnd(header);
        for (size_t i = header + 1; i < end; ++i) {
            const Line& line = lines[i];
            // Lines without '=' and names starting with ';' are not listed.
            if (line.key && line.hasValue && !line.name.empty() && line.name[0] != ';') {
                names.push_back(ToAnsi(line.name));
            }
        }
        return names;
    }

    // After a change of `text`.
    void Reparse() { Parse(); }

    // New lines take the file's first break style; "\r\n" is used when the file has none. A lone
    // "\r" counts as a style of its own.
    std::string LineBreak() const {
        size_t pos = text.find_first_of("\r\n");
        if (pos == npos)
            return "\r\n";
        if (text[pos] == '\r')
            return pos + 1 < text.size() && text[pos + 1] == '\n' ? "\r\n" : "\r";
        return "\n";
    }

  private:
    // Both maps hold line indices, so Index rebuilds them after every Parse.
    std::unordered_map<std::u16string, size_t> firstSection_;
    std::unordered_map<std::u16string, size_t> firstKey_;

    // The scan steps over two-byte ANSI characters, whose second byte may look like ']'.
    size_t Step(size_t i, size_t end) const {
        // In an ANSI file the trail byte of a two-byte character is skipped, so it is never taken
        // for ']' or '='. UTF-8 needs no such step, because every byte of a multibyte character is
        // 0x80 or above.
        if (!Unicode() && IsDBCSLeadByteEx(codePage, static_cast<BYTE>(text[i])) && i + 1 < end)
            return 2;
        return 1;
    }

    // A key's name in firstKey_: its section's header index, then its folded name.
    static std::u16string KeyIndexName(size_t header, std::u16string folded) {
        // Example: header 5 appends the units 5, 0, 0, 0. The fixed four-unit suffix covers a
        // 64-bit index, so keys from different sections never collide.
        for (int shift = 0; shift < 64; shift += 16)
            folded.push_back(static_cast<char16_t>((header >> shift) & 0xFFFF));
        return folded;
    }

    // The first section of each folded name and the first key of each folded name within its
    // section, so that a lookup does not fold every line of the file again.
    void Index() {
        // emplace keeps the first entry, so a repeated section or key name resolves to its first
        // occurrence. Key lines before any section are not indexed.
        firstSection_.clear();
        firstKey_.clear();
        size_t header = npos;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].section) {
                header = i;
                firstSection_.emplace(Fold(lines[i].name), i);
            } else if (lines[i].key && header != npos) {
                firstKey_.emplace(KeyIndexName(header, Fold(lines[i].name)), i);
            }
        }
    }

    // Breaks are "\r\n", "\r" or "\n", and "\n\r" counts as two breaks. Text that ends with a
    // break gives no empty last line, and empty text gives no lines.
    void Parse() {
        lines.clear();
        size_t pos = 0;
        while (pos < text.size()) {
            Line line;
            line.start = pos;
            size_t end = pos;
            while (end < text.size() && text[end] != '\r' && text[end] != '\n')
                ++end;
            line.end = end;
            size_t next = end;
            if (next < text.size() && text[next] == '\r')
                ++next;
            if (next < text.size() && text[next] == '\n' && (next == end || text[end] == '\r')) {
                ++next;
            }
            line.next = next;
            Classify(line);
            lines.push_back(std::move(line));
            pos = next;
        }
        Index();
    }

    // A trimmed line that starts with '[' and has a ']' later is a header named by the trimmed
    // text up to the last ']', so "[ a ] x]" gives "a ] x". A '[' with no ']' falls through to a
    // key line. A key splits at its first '=', so "k = v = w" gives name "k" and value "v = w".
    void Classify(Line& line) const {
        size_t b = line.start, e = line.end;
        while (b < e && IsBlank(text[b]))
            ++b;
        while (e > b && IsBlank(text[e - 1]))
            --e;
        // A blank line is neither section nor key.
        if (b == e)
            return;
        if (text[b] == '[') {
            size_t close = npos;
            for (size_t i = b; i < e; i += Step(i, e)) {
                if (text[i] == ']')
                    close = i;
            }
            if (close != npos) {
                line.section = true;
                line.name = std::string(Trim(std::string_view(text).substr(b + 1, close - b - 1)));
                return;
            }
        }
        line.key = true;
        size_t eq = npos;
        for (size_t i = b; i < e; i += Step(i, e)) {
            if (text[i] == '=') {
                eq = i;
                break;
            }
        }
        std::string_view content = std::string_view(text).substr(b, e - b);
        if (eq == npos) {
            line.name = std::string(content);
            return;
        }
        line.hasValue = true;
        line.name = std::string(Trim(content.substr(0, eq - b)));
        line.value = std::string(Trim(content.substr(eq - b + 1)));
    }
};

// Only matching outer quotes are removed: 'a' gives a, while a value opening with ' and closing
// with " stays as it is.
std::string StripQuotes(std::string value) {
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

// Cuts at size-1 bytes without splitting a two-byte character and returns the bytes copied, not
// counting the terminator. Callers ensure size >= 1.
DWORD CopyValue(const std::string& value, char* buffer, DWORD size) {
    size_t n = value.size() < size ? value.size() : SafeCut(value, size - 1);
    std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return static_cast<DWORD>(n);
}

// Writes the names as a NUL-separated list closed by an extra NUL and returns the length without
// that last NUL. With size 10 and "ab","cd" it writes ab\0cd\0\0 and returns 6. With size 5 it
// cuts to ab\0 plus two NULs and returns 3. An empty list writes one NUL and returns 0.
DWORD CopyList(const std::vector<std::string>& names, char* buffer, DWORD size) {
    std::string all;
    for (const std::string& name : names) {
        all += name;
        all.push_back('\0');
    }
    if (all.empty()) {
        buffer[0] = '\0';
        return 0;
    }
    if (size >= 2 && all.size() <= size - 2) {
        std::memcpy(buffer, all.data(), all.size());
        buffer[all.size()] = '\0';
        return static_cast<DWORD>(all.size());
    }
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    size_t n = SafeCut(all, size - 2);
    std::memcpy(buffer, all.data(), n);
    buffer[n] = '\0';
    buffer[n + 1] = '\0';
    return static_cast<DWORD>(n);
}

// Reads without taking the lock that writers hold.
Document Read(const fs::path& path) {
    Document doc;
    std::string bytes;
    detail::ReadWholeFile(path, &bytes);  // a missing file reads as an empty one
    doc.Load(bytes);
    return doc;
}

// Holds the exclusive lock on a profile file while it is read, changed and replaced. The
// lock is on the file itself; a writer that locked a file another writer has meanwhile
// replaced notices it and locks the new one.
class LockedFile {
  public:
    // Opens read-only and waits for the exclusive lock. If the path meanwhile names a different
    // file (device or inode differ), the lock is on a replaced file and the loop reopens. After
    // 100 such rounds it gives up with ERROR_SHARING_VIOLATION. create adds O_CREAT for writes
    // that add a value.
    DWORD Open(const fs::path& path, bool create) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            fd_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | (create ? O_CREAT : 0), 0666));
            if (!fd_.Valid())
                return errno == ENOENT ? ERROR_FILE_NOT_FOUND : WinErrorFromErrno(errno);
            while (::flock(fd_.Get(), LOCK_EX) != 0) {
                if (errno != EINTR)
                    return WinErrorFromErrno(errno);
            }
            struct stat locked {
            }, current{};
            if (::fstat(fd_.Get(), &locked) == 0 && ::stat(path.c_str(), &current) == 0 &&
                locked.st_dev == current.st_dev && locked.st_ino == current.st_ino) {
                return ERROR_SUCCESS;
            }
        }
        return ERROR_SHARING_VIOLATION;
    }
    int Fd() const { return fd_.Get(); }

  private:
    UniqueFd fd_;  // closing it releases the lock
};

// A null section lists the section names. A null key lists the section's keys, or copies the
// default when there are none. An empty key, or a missing section or key, copies the default. The
// result counts the bytes written without the terminator.
DWORD GetString(const Document& doc, const char* section, const char* key,
                const char* defaultValue, char* buffer, DWORD size) {
    if (!buffer || size == 0)
        return 0;
    // Trailing spaces come off the default before its quotes, so "'x' " gives x.
    std::string fallback = defaultValue ? defaultValue : "";
    while (!fallback.empty() && fallback.back() == ' ')
        fallback.pop_back();
    fallback = StripQuotes(fallback);

    if (!section)
        return CopyList(doc.SectionNames(), buffer, size);
    size_t header = doc.FindSection(doc.ToWorking(section));
    if (!key) {
        std::vector<std::string> keys = doc.KeyNames(header);
        return keys.empty() ? CopyValue(fallback, buffer, size) : CopyList(keys, buffer, size);
    }
    if (*key && header != npos) {
        size_t line = doc.FindKey(header, doc.ToWorking(key));
        // A key line without '=' counts as absent.
        if (line != npos && doc.lines[line].hasValue) {
            return CopyValue(doc.ToAnsi(StripQuotes(doc.lines[line].value)), buffer, size);
        }
    }
    return CopyValue(fallback, buffer, size);
}

// Skips leading blanks, then takes an optional sign, a 0x, 0o or 0b prefix, and digits up to the
// first one invalid in that base; overflow wraps. For example, "0x1A" gives 26, "12abc" gives 12
// because 'a' is no decimal digit, and "-5" gives 0u - 5.
unsigned GetInt(const Document& doc, const char* section, const char* key, int defaultValue) {
    if (!section || !key)
        return static_cast<unsigned>(defaultValue);
    char text[30];  // the size Windows reads a number into
    // A missing key and an empty value both give 0 bytes here, so both fall back to defaultValue.
    if (GetString(doc, section, key, "", text, sizeof text) == 0) {
        return static_cast<unsigned>(defaultValue);
    }
    const char* p = text;
    while (*p && static_cast<unsigned char>(*p) <= ' ')
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16, p += 2;
    } else if (p[0] == '0' && (p[1] == 'o' || p[1] == 'O')) {
        base = 8, p += 2;
    } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        base = 2, p += 2;
    }
    unsigned result = 0;
    for (;; ++p) {
        unsigned digit;
        if (*p >= '0' && *p <= '9') {
            digit = static_cast<unsigned>(*p - '0');
        } else if (*p >= 'a' && *p <= 'f') {
            digit = static_cast<unsigned>(*p - 'a' + 10);
        } else if (*p >= 'A' && *p <= 'F') {
            digit = static_cast<unsigned>(*p - 'A' + 10);
        } else {
            break;
        }
        if (digit >= base)
            break;
        result = result * base + digit;
    }
    return negative ? 0u - result : result;
}

// Changes `doc` as WritePrivateProfileString changes its file (arguments checked by the
// caller). False when nothing changes: nothing to delete, or the value is already there.
bool Edit(Document& doc, const char* section, const char* key, const char* value) {
    // A null key deletes the first section of that name, and a null value deletes the first key of
    // that name. Otherwise the value is replaced in place, or a key line is inserted into the
    // section, or a new section is appended.
    std::string& text = doc.text;
    size_t header = doc.FindSection(doc.ToWorking(section));

    // Deletion covers the header and everything up to the next header, comment lines included;
    // later sections with the same name stay.
    if (!key) {
        if (header == npos)
            return false;
        size_t after = doc.SectionEnd(header);
        size_t to = after < doc.lines.size() ? doc.lines[after].start : text.size();
        text.erase(doc.lines[header].start, to - doc.lines[header].start);
    } else if (!value) {
        // The whole line goes, its break included.
        size_t line = header == npos ? npos : doc.FindKey(header, doc.ToWorking(key));
        if (line == npos)
            return false;
        text.erase(doc.lines[line].start, doc.lines[line].next - doc.lines[line].start);
    } else {
        // Leading blanks of the value are dropped and trailing ones kept.
        std::string_view newValue = value;
        while (!newValue.empty() && IsBlank(newValue.front()))
            newValue.remove_prefix(1);
        std::string workingValue = doc.ToWorking(newValue);
        std::string workingKey = doc.ToWorking(Trim(key));
        std::string eol = doc.LineBreak();
        size_t line = header == npos ? npos : doc.FindKey(header, workingKey);
        if (line != npos) {
            const Line& found = doc.lines[line];
            if (found.hasValue && found.value == workingValue)
                return false;  // unchanged
            // Keeps the existing spelling of the key name and the line break, replacing only the
            // content.
            text.replace(found.start, found.end - found.start, found.name + "=" + workingValue);
        } else if (header != npos) {
            // After the last non-blank line of the section.
            size_t last = header;
            const size_t end = doc.SectionEnd(header);
            // Any key line, comment lines included, moves the anchor, so blank lines at the
            // section's end stay after the new key. With no key lines the new key goes right after
            // the header.
            for (size_t i = header + 1; i < end; ++i) {
                if (doc.lines[i].key)
                    last = i;
            }
            const Line& anchor = doc.lines[last];
            std::string insert = workingKey + "=" + workingValue + eol;
            if (anchor.next == anchor.end)
                insert = eol + insert;  // last line had no break
            text.insert(anchor.next, insert);
        } else {
            // A new section goes at the end, after a break if the text lacks a final one.
            if (!text.empty() && text.back() != '\n' && text.back() != '\r')
                text += eol;
            text += "[" + doc.ToWorking(Trim(section)) + "]" + eol;
            text += workingKey + "=" + workingValue + eol;
        }
    }
    // The edit has made the offsets and indexes stale.
    doc.Reparse();
    return true;
}

}  // namespace

// Reads the resolved file afresh on each call; a missing file acts as empty, so the default comes
// back.
DWORD GetPrivateProfileString(const char* section, const char* key, const char* defaultValue,
                              char* buffer, DWORD size, const char* fileName) {
    if (!buffer || size == 0)
        return 0;
    return GetString(Read(ResolveProfilePath(fileName)), section, key, defaultValue, buffer,
                     size);
}

// Both section and key are required; otherwise the default is returned without reading the file.
unsigned GetPrivateProfileInt(const char* section, const char* key, int defaultValue,
                              const char* fileName) {
    if (!section || !key)
        return static_cast<unsigned>(defaultValue);
    return GetInt(Read(ResolveProfilePath(fileName)), section, key, defaultValue);
}

// Returns true also when nothing needed to change or there was nothing to delete.
bool WritePrivateProfileString(const char* section, const char* key, const char* value,
                               const char* fileName) {
    if (!section || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value)) {
        return false;
    }
    bool inWindowsFolder = false;
    fs::path path = ResolveProfilePath(fileName, &inWindowsFolder);
    bool adding = key && value;
    // A bare name resolves into the Windows folder, which may not exist yet; only a write that
    // adds a value creates it.
    if (adding && inWindowsFolder)
        detail::CreateDirectories(path.parent_path());
    LockedFile file;
    // Only an adding write creates the file, so a delete on a missing file ends here with success.
    DWORD opened = file.Open(path, adding);
    if (opened == ERROR_FILE_NOT_FOUND && !adding)
        return true;  // nothing to delete
    if (opened != ERROR_SUCCESS)
        return false;

    std::string bytes;
    // Reading through the locked descriptor makes the edit start from exactly the file that is
    // locked.
    if (detail::ReadWholeFd(file.Fd(), &bytes) != ERROR_SUCCESS)
        return false;
    Document doc;
    doc.Load(bytes);
    if (!Edit(doc, section, key, value))
        return true;  // nothing to delete, or unchanged
    // The lock is still held here, so no other writer reads between this read and the replacement.
    // Writers waiting on the old file find that the path now names another file and lock that one
    // instead.
    return detail::WriteFileAtomically(path, doc.Encode()) == ERROR_SUCCESS;
}

std::vector<std::string> GetPrivateProfileSectionNames(const char* fileName) {
    return Read(ResolveProfilePath(fileName)).SectionNames();
}

std::vector<std::string> GetPrivateProfileKeyNames(const char* section, const char* fileName) {
    if (!section)
        return {};
    Document doc = Read(ResolveProfilePath(fileName));
    return doc.KeyNames(doc.FindSection(doc.ToWorking(section)));
}

struct ProfileText::Impl {
    Document doc;
};

// Loads bytes in any encoding Load knows; ProfileText never touches the file system.
ProfileText::ProfileText(std::string_view bytes) : impl_(std::make_unique<Impl>()) {
    impl_->doc.Load(bytes);
}
ProfileText::~ProfileText() = default;
ProfileText::ProfileText(ProfileText&&) noexcept = default;
ProfileText& ProfileText::operator=(ProfileText&&) noexcept = default;

DWORD ProfileText::GetString(const char* section, const char* key, const char* defaultValue,
                             char* buffer, DWORD size) const {
    return plat::GetString(impl_->doc, section, key, defaultValue, buffer, size);
}

unsigned ProfileText::GetInt(const char* section, const char* key, int defaultValue) const {
    return plat::GetInt(impl_->doc, section, key, defaultValue);
}

// Applies the same argument checks as WritePrivateProfileString, and returns true even when Edit
// changes nothing.
bool ProfileText::WriteString(const char* section, const char* key, const char* value) {
    if (!section || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value))
        return false;
    Edit(impl_->doc, section, key, value);
    return true;
}

std::vector<std::string> ProfileText::SectionNames() const {
    return impl_->doc.SectionNames();
}

std::vector<std::string> ProfileText::KeyNames(const char* section) const {
    if (!section)
        return {};
    const Document& doc = impl_->doc;
    return doc.KeyNames(doc.FindSection(doc.ToWorking(section)));
}

// Gives the text with its edits, in its original encoding and mark.
std::string ProfileText::Bytes() const {
    return impl_->doc.Encode();
}

}  // namespace plat
