// The settings file "Sonabrix_Cn.cfg" in the install folder, and the installation's registry
// keys and values.
//
// The settings file is a private profile file. Every section name, key and value passes
// through one substitution on its way in, so user text cannot break the file's syntax:
// "[" -> "<", "]" -> ">", ";" -> "|", "=" -> "*"; reading reverses it. Texts are ANSI. Every
// access first checks that the file exists as a file; when it does not, reads report the
// entry as absent and writes fail, without touching anything.
//
// Users: section "Users" has one key per user name. A user's own sections are named
// UserSection(user, "Settings" | "Contents" | "BitRate").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace plat {
class ProfileText;
}

namespace sonabrix {

inline constexpr const char* kSettingsFileName = "Sonabrix_Cn.cfg";
inline constexpr const char* kUsersSection = "Users";
inline constexpr const char* kSuffixSettings = "Settings";
inline constexpr const char* kSuffixContents = "Contents";
inline constexpr const char* kSuffixBitRate = "BitRate";
inline constexpr std::size_t kSettingValueBuffer = 260;  // a single value
inline constexpr std::size_t kSettingListBuffer = 4096;  // a list of key names
inline constexpr std::size_t kSettingTextLimit = 1023;   // bytes of one text before escaping

// Registry: the installation's keys under HKEY_LOCAL_MACHINE (string-table texts 168, 169,
// 180, 181).
inline constexpr const char* kProductKey = "SOFTWARE\\Norva\\Sonabrix\\V1.00";
inline constexpr const char* kTimeoutKey = "SOFTWARE\\Norva\\Sonabrix\\V1.00\\Timeout";
inline constexpr const char* kRetryKey = "SOFTWARE\\Norva\\Sonabrix\\V1.00\\Retry";
inline constexpr const char* kAppPathsKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Sonabrix_Cn.exe";
inline constexpr const char* kAppPathsValue = "Path";

// The substitution, both ways (a piece of text; zero bytes inside lists pass unchanged).
// Unescaping leaves the second byte of a two-byte character alone when it is "|", so such a
// character reads back as it was written.
std::string EscapeSettingText(std::string_view text);
std::string UnescapeSettingText(std::string_view text);

// installFolder + "\" + "Sonabrix_Cn.cfg" (JoinPath).
std::string SettingsPath();
// user + ":" + suffix.
std::string UserSection(std::string_view user, std::string_view suffix);

// True when `file` (a path text) names an existing file that is not a folder.
bool SettingsFileExists(const std::string& file);

// Reads a value (section and key given) or, with `key` null, the section's key names as a
// zero-separated list ending in two zeros. Copies at most size - 1 bytes into `buffer` and
// returns the count copied (0 when absent or when the file is missing). The result is
// unescaped; `defaultValue` is returned (unescaped too) when the entry is absent.
plat::DWORD ReadSetting(const char* section, const char* key, const char* defaultValue,
                        char* buffer, plat::DWORD size, const std::string& file);
// A number; `defaultValue` when absent or when the file is missing.
int ReadSettingInt(const char* section, const char* key, int defaultValue, const std::string& file);
// Writes a value; a null `value` removes the key, a null `key` the whole section. False when
// the file is missing or cannot be written.
bool WriteSetting(const char* section, const char* key, const char* value, const std::string& file);

// Convenience forms with the usual buffers (260 bytes for a value, 4096 for a list).
std::string ReadSettingText(const std::string& section, const std::string& key,
                            const std::string& defaultValue, const std::string& file);
std::vector<std::string> ReadSettingKeys(const std::string& section, const std::string& file);

// Transfer entries of a user's "Settings" section: "SendToDic" + content name (value: a CD
// title) and "SendToSd" + content name (value: a content name).
enum class SendToKind { Dic, Sd };
struct SendToEntry {
    std::string contentName;  // two letters and three digits, e.g. "CD001"
    std::string value;
};
inline constexpr std::size_t kMaxSendToEntries = 100;

// True for two ASCII letters followed by three ASCII digits.
bool IsContentName(std::string_view text);
// The entries of one kind in key order: well-formed names only ("SendToSd" values must be
// content names themselves), at most 100.
std::vector<SendToEntry> ReadSendToEntries(const std::string& user, SendToKind kind,
                                           const std::string& file);

// The reading calls above on a settings file's bytes held in memory (the file versions are
// these over the file's bytes, read at each call).
plat::DWORD ReadSetting(const char* section, const char* key, const char* defaultValue,
                        char* buffer, plat::DWORD size, const plat::ProfileText& text);
int ReadSettingInt(const char* section, const char* key, int defaultValue,
                   const plat::ProfileText& text);
std::string ReadSettingText(const std::string& section, const std::string& key,
                            const std::string& defaultValue, const plat::ProfileText& text);
std::vector<std::string> ReadSettingKeys(const std::string& section,
                                         const plat::ProfileText& text);
std::vector<SendToEntry> ReadSendToEntries(const std::string& user, SendToKind kind,
                                           const plat::ProfileText& text);

// Removes the first entry of that kind whose content name equals `contentName` (ignoring
// case) or whose value equals `value`. True when removed, or when the section has no keys
// (nothing to do); false when nothing matched or the write failed.
bool RemoveSendToEntry(const std::string& user, SendToKind kind, const std::string& contentName,
                       const std::string& value, const std::string& file);

// Moves a user: every key of the sections "Contents", "Settings" and "BitRate" (in this order)
// to the same section of `newName`, each old section removed once copied, and the user's key
// in "Users". Stops at the first failed write (what moved stays moved) and returns false.
bool RenameUserSections(const std::string& oldName, const std::string& newName,
                        const std::string& file);

// The transport settings: the seven values of the Retry key.
struct TransportSettings {
    plat::DWORD pktIoTimeout = 1000;       // packet I/O time-out, ms
    plat::BYTE pktRetry = 0xFF;            // packet retries
    plat::DWORD pktRetryDelay = 300;       // ms between packet retries
    plat::DWORD obexPacketTimeout = 3000;  // OBEX answer time-out, ms
    plat::BYTE obexRetry = 0xFF;           // OBEX resends after a time-out; 0xFF = no limit
    plat::DWORD obexRetryDelay = 0;        // ms before an OBEX resend
    plat::BYTE obexPktNumRetry = 3;        // OBEX resends after a transport error; 0xFF = no limit
};

// The record the device library takes: the seven values in this order, packed without gaps
// (4, 1, 4, 4, 1, 4, 1 bytes), numbers little-endian.
using TransportRecord = std::array<std::uint8_t, 19>;
TransportRecord PackTransportSettings(const TransportSettings& settings);

// The per-operation time-outs of the device library, in seconds (0 = none), fixed.
struct OperationTimeouts {
    std::int8_t connect = 127;
    std::int8_t disconnect = 127;
    std::int8_t put = 127;
    std::int8_t get = 127;
    std::int8_t setPath = 127;
    std::int8_t putAbort = 127;
    std::int8_t getAbort = 127;
    std::int8_t putCmdRemove = 0;
    std::int8_t putCmdSdFormat = 127;
    std::int8_t reserved = 0;
};
static_assert(sizeof(OperationTimeouts) == 10, "ten signed bytes");

// Reads the seven values of the Retry key (each a 4-byte number; one-byte fields take the low
// byte). When the key cannot be opened or any value is missing or not a 4-byte number, all
// seven take their defaults. Fills the fixed time-out table too.
void ReadTransportSettings(TransportSettings* settings, OperationTimeouts* timeouts);

// The install folder from the App Paths entry's "Path" value (at most 255 bytes); a bare drive
// root such as "D:\" is shortened to "D:". False when the key or value cannot be read.
bool ReadInstallFolder(std::string* folder);

// True when `key` opens under HKEY_LOCAL_MACHINE for reading.
bool RegistryKeyExists(const char* key);

// True when the path's attributes can be read and it is a plain file: not a folder (and, on
// Linux, not a device, pipe or socket either).
bool IsPlainFile(const std::string& path);

}  // namespace sonabrix
