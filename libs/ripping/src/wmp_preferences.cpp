/*
 * Writes a fixed set of media player values under HKEY_CURRENT_USER. WritePlayerPreferences first
 * makes sure the record path survives a round trip through the ANSI code page. It then walks its
 * table in order. For each entry, Key opens or creates the registry key, Read fetches the current
 * value, and Matches compares type and contents. A value is written only when missing or
 * different, and is then read back through the same two helpers. The first entry that cannot be
 * opened, written or confirmed stops the walk and is reported by name; earlier entries stay
 * written.
 */
#include "wmp_preferences.h"

#include <cstring>
#include <vector>

#include "platform/codepage.h"
#include "platform/registry.h"

namespace tavik {
namespace {

constexpr const char* kPreferencesKey = "Software\\Microsoft\\MediaPlayer\\Preferences\\";
constexpr const char* kSkinsKey = "Software\\Microsoft\\MediaPlayer\\Player\\Skins";

// isText selects which of number or text is used; the other field is ignored.
struct Preference {
    const char* key;
    const char* name;
    bool isText;
    uint32_t number;
    std::string text;
};

class Key {
  public:
    // RegCreateKeyEx opens an existing key or creates it. On failure ok_ stays false, and the
    // destructor leaves the null handle alone.
    explicit Key(const char* path) {
        ok_ = plat::RegCreateKeyEx(plat::HKEY_CURRENT_USER, path, 0, nullptr,
                                   plat::REG_OPTION_NON_VOLATILE, plat::KEY_ALL_ACCESS, nullptr,
                                   &key_, nullptr) == plat::ERROR_SUCCESS;
    }
    ~Key() {
        if (ok_)
            plat::RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    bool ok() const { return ok_; }
    plat::HKEY get() const { return key_; }

  private:
    plat::HKEY key_ = nullptr;
    bool ok_ = false;
};

// The value's type and bytes; false when it is missing or unreadable.
bool Read(plat::HKEY key, const char* name, plat::DWORD* type, std::vector<plat::BYTE>* data) {
    // The first call passes no buffer and learns only the size; the second fills a buffer of that
    // size.
    plat::DWORD size = 0;
    if (plat::RegQueryValueEx(key, name, nullptr, type, nullptr, &size) != plat::ERROR_SUCCESS)
        return false;
    data->assign(size, 0);
    // The size check also rejects a value that shrank between the two calls.
    return plat::RegQueryValueEx(key, name, nullptr, type, data->data(), &size) ==
               plat::ERROR_SUCCESS &&
           size == data->size();
}

bool Matches(const Preference& p, plat::DWORD type, const std::vector<plat::BYTE>& data) {
    if (p.isText) {
        if (type != plat::REG_SZ && type != plat::REG_EXPAND_SZ)
            return false;
        std::string stored(data.begin(), data.end());
        // Stored strings usually end in one or more NULs; stripping them lets "abc\0" match "abc".
        while (!stored.empty() && stored.back() == '\0')
            stored.pop_back();
        return stored == p.text;
    }
    uint32_t v;
    // A numeric preference matches only a REG_DWORD of exactly four bytes.
    if (type != plat::REG_DWORD || data.size() != sizeof v)
        return false;
    std::memcpy(&v, data.data(), sizeof v);
    return v == p.number;
}

}  // namespace

bool WritePlayerPreferences(uint32_t recordMode, const std::string& fileDetail,
                            const std::filesystem::path& recordPath, std::string* failed) {
    // The record path goes to the registry in the ANSI code page; a folder name that code page
    // cannot spell would send the rips elsewhere.
    bool lossy = false;
    const std::string path = plat::Utf8ToAnsi(recordPath.string(), &lossy);
    // Rejects both a reported loss and a conversion that maps a character to a different one, e.g.
    // a substituted letter that reads back changed.
    if (lossy || plat::AnsiToUtf8(path) != recordPath.string()) {
        if (failed)
            *failed = "CDRecordPath";
        return false;
    }
    // Table order is write order.
    const Preference table[] = {
        {kPreferencesKey, "AcceptedPrivacyStatement", false, 1, {}},
        {kPreferencesKey, "AutoCopyCD", false, 0, {}},
        {kPreferencesKey, "AutoCopyCDInRipTabOnly", false, 0, {}},
        {kPreferencesKey, "AutoEjectCD", false, 0, {}},
        {kPreferencesKey, "AutoMetadataUpdate", false, 0, {}},
        {kPreferencesKey, "AutoOrganize", false, 0, {}},
        {kPreferencesKey, "AutoRename", false, 0, {}},
        {kPreferencesKey, "CDAutoPlay", false, 0, {}},
        {kPreferencesKey, "CDRecordDRM", false, 0, {}},
        {kPreferencesKey, "CDRecordFileDetail", true, 0, fileDetail},
        {kPreferencesKey, "CDRecordMode", false, recordMode, {}},
        {kPreferencesKey, "CDRecordMP3", false, 0, {}},
        {kPreferencesKey, "CDRecordPath", true, 0, path},
        {kPreferencesKey, "DeleteRemovesFromComputer", false, 0, {}},
        {kPreferencesKey, "ForceOnline", false, 1, {}},
        {kPreferencesKey, "MetadataRetrieval", false, 1, {}},
        {kPreferencesKey, "SearchAddPreviouslyDeleted", false, 0, {}},
        {kPreferencesKey, "SearchMinAudio", false, 1, {}},
        {kPreferencesKey, "SearchMinVideo", false, 1, {}},
        {kPreferencesKey, "SearchOnlyMyPersonalFolder", false, 1, {}},
        {kPreferencesKey, "TrackFoldersUseRipDir", false, 1, {}},
        {kPreferencesKey, "TrackFoldersDirectories", false, 0, {}},
        {kSkinsKey, "LastViewModeVTen", false, 0, {}},
    };
    for (const Preference& p : table) {
        auto fail = [&] {
            if (failed)
                *failed = p.name;
            return false;
        };
        // Opened per entry and closed at the end of that iteration, including on an early return.
        Key key(p.key);
        if (!key.ok())
            return fail();
        plat::DWORD type = 0;
        std::vector<plat::BYTE> data;
        // A value that already matches is left untouched, so an unchanged registry sees no writes.
        if (Read(key.get(), p.name, &type, &data) && Matches(p, type, data))
            continue;
        plat::LSTATUS rc;
        if (p.isText) {
            // The size includes the terminating NUL, e.g. "abc" is written as 4 bytes.
            rc = plat::RegSetValueEx(key.get(), p.name, 0, plat::REG_SZ,
                                     reinterpret_cast<const plat::BYTE*>(p.text.c_str()),
                                     static_cast<plat::DWORD>(p.text.size() + 1));
        } else {
            // Writes the four bytes of the uint32 as they lie in memory.
            rc = plat::RegSetValueEx(key.get(), p.name, 0, plat::REG_DWORD,
                                     reinterpret_cast<const plat::BYTE*>(&p.number),
                                     sizeof p.number);
        }
        // Read back through Matches, so a write that returns success but stores anything else
        // still fails.
        if (rc != plat::ERROR_SUCCESS || !Read(key.get(), p.name, &type, &data) ||
            !Matches(p, type, data)) {
            return fail();
        }
    }
    return true;
}

}  // namespace tavik
