// What the player guard tests share: a fresh environment per case with the headless UI port
// and the program's dialog templates, the player's data folder and registry keys, and helpers
// to look at folders and keys.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/player_env.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/ui_port.h"
#include "player_guard/library_switch.h"
#include "res/dialogs.h"
#include "testsupport/temp_env.h"

namespace sonabrix::testing {

namespace fs = std::filesystem;

// Reads the file's bytes unchanged; a missing file gives an empty string, since the iterators of a
// failed stream compare equal at once.
inline std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Creates any missing parent folders first, then replaces the whole file, with binary mode keeping
// the bytes as given.
inline void WriteFile(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

// Every file below `folder` with its content, by relative path; folders as "<dir>".
inline std::map<std::string, std::string> Tree(const fs::path& folder) {
    std::map<std::string, std::string> out;
    std::error_code ec;
    // The error_code form turns a missing folder into an empty map and ends the walk at the first
    // failing step instead of throwing.
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        // Relative paths let trees under two different roots compare entry by entry.
        std::string rel = fs::relative(it->path(), folder).string();
        // The marker keeps empty folders in the map, so a folder that appears or vanishes also
        // changes the result.
        out[rel] = it->is_directory() ? "<dir>" : ReadFile(it->path());
    }
    return out;
}

// Every value of the player's two keys, by "key|name".
inline std::map<std::string, std::string> PlayerValues() {
    std::map<std::string, std::string> out;
    for (const char* path : {"Software\\Microsoft\\MediaPlayer\\Preferences",
                             "Software\\Microsoft\\MediaPlayer\\Player\\Skins"}) {
        plat::RegKey key;
        // A key that cannot be opened adds nothing, so a missing key and an empty key look the
        // same here.
        if (key.Open(plat::HKEY_CURRENT_USER, path) != plat::ERROR_SUCCESS)
            continue;
        std::vector<plat::RegValueData> values;
        key.EnumValues(&values);
        // The type goes before the bytes, so a value whose type changed but whose bytes did not
        // still differs.
        for (const auto& v : values)
            out[std::string(path) + "|" + v.name] = std::to_string(v.type) + ":" + v.data;
    }
    return out;
}

// Reports version 12 and a player that is never running, so a test varies only the Windows class.
class FakePlayer : public PlayerEnvironment {
  public:
    int windowsClass = kWindows7;
    int PlayerMajorVersion() const override { return 12; }
    bool IsPlayerRunning() const override { return false; }
    int WindowsClass() const override { return windowsClass; }
};

// A switch that records its calls and answers as told.
class FakeSwitch : public LibrarySwitch {
  public:
    bool changeResult = true;
    bool restoreResult = true;
    // Every call in order, as "check ", "change " or "restore " plus the folder, so tests can
    // count and order them.
    std::vector<std::string> calls;
    bool LibraryCheck(const std::string& folder) override {
        calls.push_back("check " + folder);
        // Always answers true; a test that needs another answer overrides this and calls it to
        // keep the record.
        return true;
    }
    bool LibraryChange(const std::string& folder) override {
        calls.push_back("change " + folder);
        return changeResult;
    }
    bool LibraryRestore(const std::string& folder) override {
        calls.push_back("restore " + folder);
        return restoreResult;
    }
};

class GuardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Runs before the folder lookups below, so appData_ and the paths under it belong to this
        // case's scratch environment.
        testsupport::UseEnvironmentRoot(testsupport::ScratchDir("guard"));
        // Kept in ui_ so a test can script dialogs as they open and count the dialogs opened.
        ui_ = std::make_shared<plat::HeadlessUi>();
        plat::InstallUiPort(ui_);
        res::InstallDialogTemplates();
        appData_ = plat::LocalAppDataFolder();
        player_ = appData_ / "Microsoft" / "Media Player";
        data_ = appData_ / "Sonabrix";
        // Only the program's folder is made here; the player's folder exists once MakePlayerState
        // writes into it.
        fs::create_directories(data_);
    }
    // Unhooks the port so nothing in later cases reaches this case's HeadlessUi.
    void TearDown() override { plat::InstallUiPort(nullptr); }

    // The player's data folder and settings as a user has them.
    void MakePlayerState() {
        // Files at three depths, so copies and comparisons of the folder must recurse.
        WriteFile(player_ / "CurrentDatabase_372.wmdb", "library");
        WriteFile(player_ / "Art Cache" / "LocalMLS" / "cover.jpg", "cover");
        WriteFile(player_ / "Sync Playlists" / "a.wpl", "playlist");
        // String, DWORD and binary values in the preferences key and one string under skins: the
        // two keys PlayerValues reads.
        plat::RegKey prefs, skins;
        prefs.Create(plat::HKEY_CURRENT_USER, "Software\\Microsoft\\MediaPlayer\\Preferences");
        prefs.SetString("RecordPath", "C:\\Users\\me\\Music");
        prefs.SetDword("RecordMode", 1);
        prefs.SetBinary("Layout", "\x01\x02\x03");
        skins.Create(plat::HKEY_CURRENT_USER, "Software\\Microsoft\\MediaPlayer\\Player\\Skins");
        skins.SetString("LastViewModeVTen", "2");
    }

    // What a rip does to them.
    void ChangePlayerState() {
        // Needs MakePlayerState first, since the preferences key is opened, not created; it
        // rewrites two files, leaves the cover, changes two values and adds a third, so a restore
        // must both undo and remove.
        WriteFile(player_ / "CurrentDatabase_372.wmdb", "library with ripped tracks");
        WriteFile(player_ / "Sync Playlists" / "a.wpl", "changed");
        plat::RegKey prefs;
        prefs.Open(plat::HKEY_CURRENT_USER, "Software\\Microsoft\\MediaPlayer\\Preferences",
                   plat::KEY_ALL_ACCESS);
        prefs.SetString("RecordPath", "C:\\Sonabrix\\Ripping2");
        prefs.SetDword("RecordMode", 3);
        prefs.SetDword("AddedByRip", 1);
    }

    std::string Text(const fs::path& p) const { return p.string(); }

    std::shared_ptr<plat::HeadlessUi> ui_;
    fs::path appData_;
    fs::path player_;
    fs::path data_;
};

}  // namespace sonabrix::testing
