/*
 * Reads and writes the application's INI-style settings, either from a file through the
 * private-profile calls or from text already in memory. It also reads a few machine-wide values
 * from the registry. Section, key and value texts are cut to a byte limit and escaped on the way
 * in, then unescaped on the way out, so brackets, semicolons and equals signs in user text are
 * replaced before they reach the file. Each public reader wraps its file or text in a
 * SettingsSource and passes it to one shared implementation, so both kinds of reader behave alike.
 * Per-user data lives in sections named user, colon, suffix.
 */
#include "base/settings.h"

#include <cstring>

#include "base/app_paths.h"
#include "base/text_cut.h"
#include "platform/codepage.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace sonabrix {
namespace {

constexpr const char* kDicPrefix = "SendToDic";
constexpr const char* kSdPrefix = "SendToSd";

// Private-profile calls take the file's Linux path, so that a Linux install folder is never
// read as a Windows-style name.
std::string ProfileFile(const std::string& file) {
    return HostPath(file).string();
}

std::string Escaped(const char* text) {
    // The text is cut to kSettingTextLimit bytes on a whole-character boundary before escaping, so
    // a two-byte character is never split.
    return EscapeSettingText(ByteCut(text, kSettingTextLimit));
}

// The content name of a transfer entry key of that kind, or empty when the key is not one.
std::string ContentNameOfKey(std::string_view key, SendToKind kind) {
    std::string_view prefix = kind == SendToKind::Dic ? kDicPrefix : kSdPrefix;
    if (!StartsWithNoCase(key, prefix))
        return {};
    // Takes at most five characters after a prefix matched without case, so "sendtodicAB123" gives
    // "AB123". Callers still check the result with IsContentName.
    return std::string(key.substr(prefix.size(), 5));
}

}  // namespace

// Each byte is replaced by one byte, so the length never changes. Callers can therefore copy the
// result back over the original buffer.
std::string EscapeSettingText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        switch (c) {
            case '[':
                c = '<';
                break;
            case ']':
                c = '>';
                break;
            case ';':
                c = '|';
                break;
            case '=':
                c = '*';
                break;
            default:
                break;
        }
    }
    return out;
}

std::string UnescapeSettingText(std::string_view text) {
    std::string out(text);
    bool trail = false;
    for (char& c : out) {
        bool isTrail = trail;
        // A byte that follows a lead byte is a second byte and cannot start a character itself, so
        // the flag alternates through each two-byte pair.
        trail = !isTrail && plat::IsDBCSLeadByte(static_cast<plat::BYTE>(c));
        switch (c) {
            case '<':
                c = '[';
                break;
            case '>':
                c = ']';
                break;
            case '|':
                // A second byte 0x7C was never escaped (only ";" is); turning it into ";"
                // would break its character.
                if (!isTrail)
                    c = ';';
                break;
            case '*':
                c = '=';
                break;
            default:
                break;
        }
    }
    return out;
}

std::string SettingsPath() {
    return JoinPath(InstallFolder(), kSettingsFileName);
}

// For example, user "u1" and suffix "X" give "u1:X".
std::string UserSection(std::string_view user, std::string_view suffix) {
    std::string s(user);
    s += ':';
    s += suffix;
    return s;
}

bool SettingsFileExists(const std::string& file) {
    std::filesystem::path p = HostPath(file);
    std::error_code ec;
    // Returns false for an empty path, a missing path or a folder. A file-system error counts as
    // missing.
    return !p.empty() && std::filesystem::exists(p, ec) && !std::filesystem::is_directory(p, ec);
}

namespace {

// Where settings are read from: the file (read again at each lookup, as the profile calls do)
// or its bytes in memory.
class SettingsSource {
  public:
    virtual ~SettingsSource() = default;
    virtual bool Exists() const = 0;
    virtual plat::DWORD Get(const char* section, const char* key, const char* defaultValue,
                            char* buffer, plat::DWORD size) const = 0;
    virtual unsigned GetInt(const char* section, const char* key, int defaultValue) const = 0;
};

// Holds the caller's file name by reference, so the source must not outlive that string. The
// public readers build one as a temporary for a single call.
class FileSource final : public SettingsSource {
  public:
    explicit FileSource(const std::string& file) : file_(file), path_(ProfileFile(file)) {}
    bool Exists() const override { return SettingsFileExists(file_); }
    plat::DWORD Get(const char* section, const char* key, const char* defaultValue, char* buffer,
                    plat::DWORD size) const override {
        return plat::GetPrivateProfileString(section, key, defaultValue, buffer, size,
                                             path_.c_str());
    }
    unsigned GetInt(const char* section, const char* key, int defaultValue) const override {
        return plat::GetPrivateProfileInt(section, key, defaultValue, path_.c_str());
    }

  private:
    const std::string& file_;
    std::string path_;
};

class TextSource final : public SettingsSource {
  public:
    explicit TextSource(const plat::ProfileText& text) : text_(text) {}
    // Always reports the text as existing, so every lookup goes straight to the in-memory text.
    bool Exists() const override { return true; }
    plat::DWORD Get(const char* section, const char* key, const char* defaultValue, char* buffer,
                    plat::DWORD size) const override {
        return text_.GetString(section, key, defaultValue, buffer, size);
    }
    unsigned GetInt(const char* section, const char* key, int defaultValue) const override {
        return text_.GetInt(section, key, defaultValue);
    }

  private:
    const plat::ProfileText& text_;
};

plat::DWORD ReadSettingFrom(const SettingsSource& source, const char* section, const char* key,
                            const char* defaultValue, char* buffer, plat::DWORD size) {
    // A null or zero-sized buffer reads nothing and returns 0.
    if (!buffer || size == 0)
        return 0;
    // Both first bytes are zeroed, so an early return leaves an empty string. It also leaves an
    // empty key list, which ends in two zeros.
    buffer[0] = '\0';
    if (size > 1)
        buffer[1] = '\0';
    if (!section || !source.Exists())
        return 0;
    std::string s = Escaped(section);
    std::string k = key ? Escaped(key) : std::string();
    // A null key asks for the section's key names instead of a value. A null default is passed on
    // as empty text.
    plat::DWORD n = source.Get(s.c_str(), key ? k.c_str() : nullptr,
                               defaultValue ? defaultValue : "", buffer, size);
    // A key list holds zero-separated names ending in two zeros; unescape all of it.
    std::size_t span = key ? n : std::min<std::size_t>(n + 1, size);
    std::string plain = UnescapeSettingText(std::string_view(buffer, span));
    // Unescaping keeps the length, so this overwrites exactly the bytes just read.
    std::memcpy(buffer, plain.data(), plain.size());
    return n;
}

int ReadSettingIntFrom(const SettingsSource& source, const char* section, const char* key,
                       int defaultValue) {
    // A null section or key, or a missing source, gives back the default unchanged.
    if (!section || !key || !source.Exists())
        return defaultValue;
    return static_cast<int>(
        source.GetInt(Escaped(section).c_str(), Escaped(key).c_str(), defaultValue));
}

std::string ReadSettingTextFrom(const SettingsSource& source, const std::string& section,
                                const std::string& key, const std::string& defaultValue) {
    char buffer[kSettingValueBuffer];
    plat::DWORD n = ReadSettingFrom(source, section.c_str(), key.c_str(), defaultValue.c_str(),
                                    buffer, sizeof buffer);
    // The text ends at the count the source reported, not at the first zero byte.
    return std::string(buffer, n);
}

std::vector<std::string> ReadSettingKeysFrom(const SettingsSource& source,
                                             const std::string& section) {
    std::vector<char> buffer(kSettingListBuffer);
    plat::DWORD n = ReadSettingFrom(source, section.c_str(), nullptr, "", buffer.data(),
                                    static_cast<plat::DWORD>(buffer.size()));
    std::vector<std::string> keys;
    // Walks the zero-separated names. An empty name marks the end of the list, and n bounds the
    // walk.
    for (std::size_t i = 0; i < n;) {
        std::size_t len = std::strlen(buffer.data() + i);
        if (len == 0)
            break;
        keys.emplace_back(buffer.data() + i, len);
        i += len + 1;
    }
    return keys;
}

std::vector<SendToEntry> ReadSendToEntriesFrom(const SettingsSource& source,
                                               const std::string& user, SendToKind kind) {
    std::vector<SendToEntry> entries;
    std::string section = UserSection(user, kSuffixSettings);
    for (const std::string& key : ReadSettingKeysFrom(source, section)) {
        // Keeps at most kMaxSendToEntries entries; later keys are ignored in the order the source
        // lists them.
        if (entries.size() >= kMaxSendToEntries)
            break;
        std::string name = ContentNameOfKey(key, kind);
        // Skips keys of the other kind, and keys whose five characters are not a content name.
        if (!IsContentName(name))
            continue;
        std::string value = ReadSettingTextFrom(source, section, key, "");
        // Sd entries also need their value to be a content name. Dic entries accept any value.
        if (kind == SendToKind::Sd && !IsContentName(value))
            continue;
        entries.push_back({name, value});
    }
    return entries;
}

}  // namespace

plat::DWORD ReadSetting(const char* section, const char* key, const char* defaultValue,
                        char* buffer, plat::DWORD size, const std::string& file) {
    return ReadSettingFrom(FileSource(file), section, key, defaultValue, buffer, size);
}
plat::DWORD ReadSetting(const char* section, const char* key, const char* defaultValue,
                        char* buffer, plat::DWORD size, const plat::ProfileText& text) {
    return ReadSettingFrom(TextSource(text), section, key, defaultValue, buffer, size);
}

int ReadSettingInt(const char* section, const char* key, int defaultValue,
                   const std::string& file) {
    return ReadSettingIntFrom(FileSource(file), section, key, defaultValue);
}
int ReadSettingInt(const char* section, const char* key, int defaultValue,
                   const plat::ProfileText& text) {
    return ReadSettingIntFrom(TextSource(text), section, key, defaultValue);
}

bool WriteSetting(const char* section, const char* key, const char* value,
                  const std::string& file) {
    // A null section or a missing file writes nothing and returns false. A null key or value is
    // passed on as null rather than escaped.
    if (!section || !SettingsFileExists(file))
        return false;
    std::string s = Escaped(section);
    std::string k = key ? Escaped(key) : std::string();
    std::string v = value ? Escaped(value) : std::string();
    return plat::WritePrivateProfileString(s.c_str(), key ? k.c_str() : nullptr,
                                           value ? v.c_str() : nullptr, ProfileFile(file).c_str());
}

std::string ReadSettingText(const std::string& section, const std::string& key,
                            const std::string& defaultValue, const std::string& file) {
    return ReadSettingTextFrom(FileSource(file), section, key, defaultValue);
}
std::string ReadSettingText(const std::string& section, const std::string& key,
                            const std::string& defaultValue, const plat::ProfileText& text) {
    return ReadSettingTextFrom(TextSource(text), section, key, defaultValue);
}

std::vector<std::string> ReadSettingKeys(const std::string& section, const std::string& file) {
    return ReadSettingKeysFrom(FileSource(file), section);
}
std::vector<std::string> ReadSettingKeys(const std::string& section,
                                         const plat::ProfileText& text) {
    return ReadSettingKeysFrom(TextSource(text), section);
}

// Accepts exactly two ASCII letters followed by three digits. "AB123" passes, while "A1234" and
// "AB12" fail.
bool IsContentName(std::string_view text) {
    if (text.size() != 5)
        return false;
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return letter(text[0]) && letter(text[1]) && digit(text[2]) && digit(text[3]) && digit(text[4]);
}

std::vector<SendToEntry> ReadSendToEntries(const std::string& user, SendToKind kind,
                                           const std::string& file) {
    return ReadSendToEntriesFrom(FileSource(file), user, kind);
}
std::vector<SendToEntry> ReadSendToEntries(const std::string& user, SendToKind kind,
                                           const plat::ProfileText& text) {
    return ReadSendToEntriesFrom(TextSource(text), user, kind);
}

bool RemoveSendToEntry(const std::string& user, SendToKind kind, const std::string& contentName,
                       const std::string& value, const std::string& file) {
    std::string section = UserSection(user, kSuffixSettings);
    std::vector<std::string> keys = ReadSettingKeys(section, file);
    // A section with no keys holds nothing to remove, so this counts as success.
    if (keys.empty())
        return true;
    for (const std::string& key : keys) {
        std::string name = ContentNameOfKey(key, kind);
        if (name.empty())
            continue;
        // Removes the first key whose name matches without case, or whose value equals the given
        // one, by writing a null value. Returns false when no key matches.
        if (EqualsNoCase(name, contentName) || ReadSettingText(section, key, "", file) == value)
            return WriteSetting(section.c_str(), key.c_str(), nullptr, file);
    }
    return false;
}

bool RenameUserSections(const std::string& oldName, const std::string& newName,
                        const std::string& file) {
    // Each section's keys are copied to the new name before the old section is deleted. A failed
    // write therefore stops with that suffix's old section still present.
    for (const char* suffix : {kSuffixContents, kSuffixSettings, kSuffixBitRate}) {
        std::string from = UserSection(oldName, suffix);
        std::string to = UserSection(newName, suffix);
        std::vector<std::string> keys = ReadSettingKeys(from, file);
        for (const std::string& key : keys) {
            std::string value = ReadSettingText(from, key, "", file);
            if (!WriteSetting(to.c_str(), key.c_str(), value.c_str(), file))
                return false;
        }
        if (!WriteSetting(from.c_str(), nullptr, nullptr, file))
            return false;
    }
    // The user's entry in the users section moves last: its value is copied under the new name,
    // then the old name is removed.
    std::string marker = ReadSettingText(kUsersSection, oldName, "", file);
    if (!WriteSetting(kUsersSection, newName.c_str(), marker.c_str(), file))
        return false;
    return WriteSetting(kUsersSection, oldName.c_str(), nullptr, file);
}

void ReadTransportSettings(TransportSettings* settings, OperationTimeouts* timeouts) {
    // Timeouts always go back to their defaults; only the transport settings come from the
    // registry.
    if (timeouts)
        *timeouts = OperationTimeouts{};
    if (!settings)
        return;
    const char* names[] = {"pktIoTimeout", "pktRetry",       "pktRetryDelay",  "obexPacketTimeout",
                           "obexRetry",    "obexRetryDelay", "obexPktNumRetry"};
    plat::DWORD values[7] = {};
    for (int i = 0; i < 7; ++i) {
        // Opened, queried and closed once per value, as the settings may change meanwhile.
        plat::HKEY key = nullptr;
        if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, kRetryKey, 0, plat::KEY_QUERY_VALUE,
                               &key) != plat::ERROR_SUCCESS) {
            *settings = TransportSettings{};
            return;
        }
        plat::DWORD type = 0;
        plat::DWORD size = sizeof(plat::DWORD);
        plat::DWORD value = 0;
        plat::LSTATUS rc = plat::RegQueryValueEx(key, names[i], nullptr, &type,
                                                 reinterpret_cast<plat::BYTE*>(&value), &size);
        plat::RegCloseKey(key);
        // A failed query, a size other than four bytes, or a type other than DWORD or binary
        // discards every value already read. All settings are then left at their defaults.
        if (rc != plat::ERROR_SUCCESS || size != sizeof(plat::DWORD) ||
            (type != plat::REG_DWORD && type != plat::REG_BINARY)) {
            *settings = TransportSettings{};
            return;
        }
        values[i] = value;
    }
    settings->pktIoTimeout = values[0];
    // Retry counts keep only the low byte, so 0x105 becomes 5.
    settings->pktRetry = static_cast<plat::BYTE>(values[1] & 0xFF);
    settings->pktRetryDelay = values[2];
    settings->obexPacketTimeout = values[3];
    settings->obexRetry = static_cast<plat::BYTE>(values[4] & 0xFF);
    settings->obexRetryDelay = values[5];
    settings->obexPktNumRetry = static_cast<plat::BYTE>(values[6] & 0xFF);
}

bool ReadInstallFolder(std::string* folder) {
    plat::HKEY key = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, kAppPathsKey, 0, plat::KEY_QUERY_VALUE,
                           &key) != plat::ERROR_SUCCESS)
        return false;
    char buffer[256] = {};
    // One byte less than the buffer is offered, so the text stays zero-terminated even when the
    // registry value fills the space.
    plat::DWORD size = sizeof buffer - 1;
    plat::DWORD type = 0;
    plat::LSTATUS rc = plat::RegQueryValueEx(key, kAppPathsValue, nullptr, &type,
                                             reinterpret_cast<plat::BYTE*>(buffer), &size);
    plat::RegCloseKey(key);
    if (rc != plat::ERROR_SUCCESS)
        return false;
    std::string text(buffer, strnlen(buffer, size));
    // A bare drive root such as "C:\" is cut to "C:". Any other text is kept unchanged.
    if (text.size() == 3 && text.compare(1, 2, ":\\") == 0)
        text.resize(2);
    // folder may be null when only the key's presence matters.
    if (folder)
        *folder = text;
    return true;
}

// Writes the fields in order, little-endian, with four bytes for each DWORD and one for each
// count, 19 bytes in all. A pktIoTimeout of 0x01020304 becomes 04 03 02 01.
TransportRecord PackTransportSettings(const TransportSettings& t) {
    TransportRecord record{};
    std::size_t at = 0;
    auto put32 = [&](plat::DWORD v) {
        for (int i = 0; i < 4; ++i)
            record[at++] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    auto put8 = [&](plat::BYTE v) { record[at++] = v; };
    put32(t.pktIoTimeout);
    put8(t.pktRetry);
    put32(t.pktRetryDelay);
    put32(t.obexPacketTimeout);
    put8(t.obexRetry);
    put32(t.obexRetryDelay);
    put8(t.obexPktNumRetry);
    return record;
}

// Opens the key for query only and closes it at once. Any failure to open counts as absent.
bool RegistryKeyExists(const char* key) {
    plat::HKEY h = nullptr;
    if (plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, key, 0, plat::KEY_QUERY_VALUE, &h) !=
        plat::ERROR_SUCCESS)
        return false;
    plat::RegCloseKey(h);
    return true;
}

bool IsPlainFile(const std::string& path) {
    std::filesystem::path p = HostPath(path);
    // An empty path is rejected before the platform is asked.
    return !p.empty() && plat::IsPlainFile(p);
}

}  // namespace sonabrix
