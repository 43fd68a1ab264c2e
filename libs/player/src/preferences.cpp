/*
 * Reads the user's ripping preferences from a registry key and builds the base file name of each
 * ripped track. Registry strings are in the ANSI code page and are converted to UTF-8 before use
 * as paths or names. The file-detail text is a ';'-separated list in which only entries starting
 * with '*' choose name fields. TrackFileBaseName turns that list into name parts, makes each part
 * file-name safe, joins them and trims the result.
 */
#include "player/preferences.h"

#include <cstdlib>

#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "sheet_lexer.h"

namespace player {

namespace {

// Pairs each field name as written in the file-detail text with its enum value. kFieldNames is
// searched case-insensitively.
struct FieldName {
    const char* name;
    FileNameField field;
};

constexpr FieldName kFieldNames[] = {
    {"TrackNumber", FileNameField::kTrackNumber},
    {"SongTitle", FileNameField::kSongTitle},
    {"Artist", FileNameField::kArtist},
    {"Album", FileNameField::kAlbum},
    {"Genre", FileNameField::kGenre},
    {"Bitrate", FileNameField::kBitrate},
};

// When HOME is unset or empty, the default is an empty path, not a relative "Music".
std::filesystem::path DefaultRecordPath() {
    const char* home = std::getenv("HOME");
    return home && *home ? std::filesystem::path(home) / "Music" : std::filesystem::path();
}

// A registry path: "X:\..." goes through the platform's drive folders, anything else is a
// Linux path whose backslashes are separators.
std::filesystem::path RecordPathFromRegistry(const std::string& ansi) {
    std::string utf8 = plat::AnsiToUtf8(ansi);
    // A drive letter followed by ':' ("D:\Rips") is mapped through the platform. Anything else is
    // only converted to forward slashes.
    if (utf8.size() >= 2 && std::isalpha(static_cast<unsigned char>(utf8[0])) && utf8[1] == ':') {
        return plat::MapWindowsPath(utf8);
    }
    for (char& c : utf8) {
        if (c == '\\') {
            c = '/';
        }
    }
    return std::filesystem::path(utf8);
}

// Keeps a name component harmless: no separators or characters a file name cannot hold.
std::string SafeNamePart(std::string_view utf8) {
    std::string out;
    for (char c : utf8) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Each rejected byte becomes one '_', so "AC/DC" becomes "AC_DC". Bytes from 0x80 up pass
        // through, which keeps multi-byte UTF-8 characters whole.
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' ||
            c == '"' || c == '<' || c == '>' || c == '|') {
            out.push_back('_');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

Preferences ReadPreferences() {
    Preferences p;
    p.recordPath = DefaultRecordPath();
    // If the key cannot be opened, every preference keeps its default. Each value below is read on
    // its own, so one missing value does not stop the rest.
    plat::RegKey key;
    if (key.Open(plat::HKEY_CURRENT_USER, kPreferencesKey) != plat::ERROR_SUCCESS) {
        return p;
    }
    std::string text;
    // An empty stored path keeps the default instead of becoming an empty record path.
    if (key.QueryString(kPrefRecordPath, &text) == plat::ERROR_SUCCESS && !text.empty()) {
        p.recordPath = RecordPathFromRegistry(text);
    }
    plat::DWORD value = 0;
    if (key.QueryDword(kPrefRecordMode, &value) == plat::ERROR_SUCCESS) {
        p.recordMode = static_cast<int>(value);
    }
    if (key.QueryString(kPrefRecordFileDetail, &text) == plat::ERROR_SUCCESS && !text.empty()) {
        p.fileDetail = text;
    }
    if (key.QueryDword(kPrefAutoEject, &value) == plat::ERROR_SUCCESS) {
        // Any non-zero value turns auto-eject on.
        p.autoEject = value != 0;
    }
    return p;
}

std::vector<FileNameField> MarkedFileNameFields(std::string_view fileDetail) {
    std::vector<FileNameField> fields;
    // Example: "*Artist;Album;*SongTitle;" yields kArtist then kSongTitle. Album is unmarked, and
    // the trailing ';' leaves an empty item that is skipped. Order and duplicates are kept as
    // written, and unknown names are dropped.
    while (!fileDetail.empty()) {
        const size_t semi = fileDetail.find(';');
        std::string_view item = fileDetail.substr(0, semi);
        fileDetail =
            semi == std::string_view::npos ? std::string_view() : fileDetail.substr(semi + 1);
        if (item.empty() || item[0] != '*') {
            continue;
        }
        item.remove_prefix(1);
        for (const FieldName& f : kFieldNames) {
            if (internal::EqualsNoCase(item, f.name)) {
                fields.push_back(f.field);
            }
        }
    }
    return fields;
}

std::string TrackFileBaseName(std::string_view fileDetail, const TrackNaming& track) {
    std::vector<FileNameField> fields = MarkedFileNameFields(fileDetail);
    // With no marked field, the track number alone names the file.
    if (fields.empty()) {
        fields.push_back(FileNameField::kTrackNumber);
    }
    std::string name;
    for (FileNameField f : fields) {
        std::string part;
        switch (f) {
            case FileNameField::kTrackNumber: {
                char buf[8];
                std::snprintf(buf, sizeof buf, "%02d", track.trackNumber);
                part = buf;
                break;
            }
            case FileNameField::kSongTitle:
                part = plat::AnsiToUtf8(track.title);
                break;
            case FileNameField::kArtist:
                part = plat::AnsiToUtf8(track.artist);
                break;
            case FileNameField::kAlbum:
                part = plat::AnsiToUtf8(track.album);
                break;
            case FileNameField::kGenre:
                break;  // discs carry no genre here
            case FileNameField::kBitrate:
                part = "1411";
                break;  // CD audio, kbit/s
        }
        part = SafeNamePart(part);
        // Empty parts, such as the genre or a blank title, are skipped, so no doubled or trailing
        // separators appear.
        if (part.empty()) {
            continue;
        }
        if (!name.empty()) {
            name.push_back(' ');
        }
        name += part;
    }
    size_t lead = 0;
    // Leading dots and spaces are removed so the name cannot start a hidden file or read as "." or
    // "..".
    while (lead < name.size() && (name[lead] == '.' || name[lead] == ' ')) {
        ++lead;
    }
    name.erase(0, lead);
    // File names are limited to 255 bytes; leave room for the extension and a temporary
    // suffix, and never cut a UTF-8 character in two.
    if (name.size() > 200) {
        size_t cut = 200;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. Backing up to the lead byte drops
        // that whole character. For example, a 3-byte character at bytes 199 to 201 is cut at 199.
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
            --cut;
        }
        name.resize(cut);
    }
    // Trailing spaces are trimmed after the cut, because the cut can land just after a separator.
    while (!name.empty() && name.back() == ' ') {
        name.pop_back();
    }
    // When every part was empty or stripped away, the two-digit track number is used, so the name
    // is never empty.
    if (name.empty()) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "%02d", track.trackNumber);
        name = buf;
    }
    return name;
}

}  // namespace player
