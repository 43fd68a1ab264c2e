// Backup and restore of the media player's settings and data folder, and the plain folder
// backup the send flow uses to move a ripped album out of the way and back.
//
// A backup folder "WMP_BACK_yyMMddHHmmss" in the data folder holds "WMP_REG.BAK" and
// "SKIN_REG.BAK" (the player's preference and skin keys, reg_export_import.h), "WMP_BAK_DB"
// (a copy of the player's data folder) and, written last, the mark "WMP_BAK_END": a folder
// without the mark is what a backup cut short left (the program was killed, the machine went
// down) and is never restored over the settings; its restore only puts back the library that
// was switched aside into it, and deletes it. A plain folder backup (registry off) is the copy
// itself with the same mark beside its files; the mark is not copied back.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "base/parts.h"
#include "platform/dialog.h"
#include "player_guard/library_switch.h"

namespace sonabrix {

inline constexpr const char* kBackupPrefix = "WMP_BACK";
inline constexpr const char* kPlayerRegFile = "WMP_REG.BAK";
inline constexpr const char* kSkinRegFile = "SKIN_REG.BAK";
inline constexpr const char* kPlayerDataCopy = "WMP_BAK_DB";
inline constexpr const char* kBackupCompleteMark = "WMP_BAK_END";
inline constexpr const char* kPlayerPrefsKey = "Software\\Microsoft\\MediaPlayer\\Preferences";
inline constexpr const char* kPlayerSkinsKey = "Software\\Microsoft\\MediaPlayer\\Player\\Skins";

// The greatest name (plain text order) of the folders in `dataFolder` whose names begin with
// "WMP_BACK" (ignoring case); empty when there is none. Every folder counts, however many.
std::string FindLeftoverBackup(const std::string& dataFolder);
// `dataFolder` + "WMP_BACK_" + twelve digits of the local time (yyMMddHHmmss).
std::string NewBackupFolderName(const std::string& dataFolder);
// Local application data + "Microsoft/Media Player"; empty when that folder is unknown.
std::string PlayerDataFolder();
// Deletes a backup folder without asking: 0, kErrRestoreNoFolderToDelete when it does not
// exist, kErrRestoreDeleteFailed when it cannot be deleted. The completion mark goes first,
// so a delete cut short never leaves a folder that looks like a whole backup.
std::uint32_t DeleteFolder(const std::string& path);

// Dialog 288: runs one backup or restore on its worker thread, shows its progress, and
// closes itself 100 ms after the worker is done. Enter, Escape, Ctrl+Break and the close box
// are ignored; the cancel button is hidden.
class CBackupRestoreDlg : public plat::Dialog {
  public:
    explicit CBackupRestoreDlg(LibrarySwitch& librarySwitch);
    ~CBackupRestoreDlg() override;

    // mode PlayerBackup::kBackup: `first` is the folder to copy, `second` the backup folder to
    // make; kRestore: `first` is the backup folder, `second` the folder to copy into.
    void SetParameters(PlayerBackup::Mode mode, bool registry, std::string first,
                       std::string second);
    // 0, or the code of the step that failed (errors.h).
    std::uint32_t ErrorCode() const;
    // What the cancel button does: the copy stops before its next entry.
    void RequestCancel();
    // Runs the dialog modally and returns the error code. When the dialog cannot be shown the
    // work is done all the same, without progress.
    std::uint32_t Run(plat::HWND owner);

    // Called on the worker before each entry is copied, with its source path (tests).
    void SetBeforeEntryHook(std::function<void(const std::filesystem::path&)> hook);

  protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    void OnClose() override {}
    bool PreTranslateMessage(plat::MSG& msg) override;
    plat::LRESULT WindowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override;

  private:
    struct Parameters {
        bool registry;
        std::string first;
        std::string second;
    };
    Parameters Snapshot() const;
    void Work();
    std::uint32_t Backup();
    std::uint32_t Restore();
    std::uint32_t Copy(const std::filesystem::path& source, const std::filesystem::path& target,
                       bool skipMark);
    void PostProgress(plat::UINT msg, plat::LPARAM value);
    bool Cancelled() const;

    LibrarySwitch& switch_;
    mutable std::mutex mutex_;  // guards the fields below up to the hook
    PlayerBackup::Mode mode_ = PlayerBackup::kBackup;
    bool registry_ = false;
    std::string first_;
    std::string second_;
    std::uint32_t error_ = 0;
    bool cancel_ = false;
    bool done_ = false;
    plat::HWND window_ = nullptr;
    std::function<void(const std::filesystem::path&)> beforeEntry_;
    std::atomic<int> copied_{0};             // entries copied, for the progress bar
    std::atomic<bool> stepPending_{false};  // a progress report waits in the window's queue
    std::thread worker_;
};

// Shows dialog 288 for one backup or restore and returns its error code.
std::uint32_t RunBackupRestore(plat::HWND owner, PlayerBackup::Mode mode, bool registry,
                               const std::string& first, const std::string& second,
                               LibrarySwitch& librarySwitch);

// The program's media player backup part. The backup of the player's data folder makes that
// folder first when the player has not made it yet.
class PlayerGuardBackup final : public PlayerBackup {
  public:
    explicit PlayerGuardBackup(const PlayerEnvironment& player) : switch_(player) {}

    std::string FindLeftoverBackup(const std::string& dataFolder) override;
    std::string NewBackupFolderName(const std::string& dataFolder) override;
    std::string PlayerDataFolder() override;
    std::uint32_t RunBackupRestore(plat::HWND owner, Mode mode, bool registry,
                                   const std::string& first, const std::string& second) override;
    std::uint32_t DeleteFolder(const std::string& path) override;
    bool LibraryChangedAndSwitchedAgain(const std::string& backupFolder) override;

  private:
    MlswitchLibrary switch_;
};

}  // namespace sonabrix
