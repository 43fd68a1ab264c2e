// The parts of the program that the main dialog starts and stops, seen through small
// interfaces: the media player backup and restore, the player's network service guard, the
// ripping library's start, the CD information store, the CD drive selection and the device
// session. Each part's module implements its interface; the main dialog only calls them in
// its start-up and shut-down order and routes messages to them.
#pragma once

#include <cstdint>
#include <string>

#include "base/settings.h"
#include "platform/dialog.h"
#include "platform/messages.h"

namespace sonabrix {

// Backup and restore of the media player's registry settings and data folder. Folder texts
// are ANSI path texts (app_paths.h).
class PlayerBackup {
  public:
    enum Mode { kRestore = 1, kBackup = 2 };
    virtual ~PlayerBackup() = default;
    // The greatest name (plain text order) of the folders in `dataFolder` whose names begin
    // with "WMP_BACK" (ignoring case); empty when there is none.
    virtual std::string FindLeftoverBackup(const std::string& dataFolder) = 0;
    // A new backup folder path: "WMP_BACK_" and twelve digits of the local time.
    virtual std::string NewBackupFolderName(const std::string& dataFolder) = 0;
    // The media player's data folder.
    virtual std::string PlayerDataFolder() = 0;
    // Runs a backup (first = folder to copy, second = backup folder to make) or a restore
    // (first = backup folder, second = folder to copy into; the backup folder is deleted when
    // the restore succeeds), with the two registry exports when `registry` is set. Returns 0
    // or an error code (errors.h).
    virtual std::uint32_t RunBackupRestore(plat::HWND owner, Mode mode, bool registry,
                                           const std::string& first, const std::string& second) = 0;
    // Deletes a backup folder without asking. 0 or an error code.
    virtual std::uint32_t DeleteFolder(const std::string& path) = 0;
    // After a failed rip: true when the user changed the player's library during the rip and
    // switching it aside again into `backupFolder` (this run's backup) worked.
    virtual bool LibraryChangedAndSwitchedAgain(const std::string& backupFolder) {
        return false;
    }
};

// Keeps the media player's network sharing service stopped while the program runs.
class NetworkServiceGuard {
  public:
    virtual ~NetworkServiceGuard() = default;
    // Stops the service; the first call records the state it had.
    virtual void StopNetworkService() = 0;
    // Returns the service to the recorded state (nothing when none was recorded), waiting at
    // most `waitMs` for it to get there.
    virtual void RestoreNetworkService(plat::DWORD waitMs) = 0;
};

// The start of the ripping library.
class RippingStart {
  public:
    struct Result {
        std::uint32_t code = 0;  // 0 when started, else an error code (errors.h)
        bool noDrive = false;    // the failure was the absence of any CD drive
    };
    virtual ~RippingStart() = default;
    // The installed media player's version as the ripping library reads it. 0 on success.
    virtual int WmpGetVersion(int* major, int* minor, int* build, int* revision) = 0;
    // Makes the rip work folder, initialises the library and counts the CD drives.
    virtual Result Init(plat::HWND owner, const std::string& dataFolder) = 0;
    virtual void Deinit() = 0;
    // The rip work folder (path text, ending in a separator) once Init made it; else empty.
    virtual std::string RipWorkFolder() const = 0;
};

// The per-disc store of edited CD titles and track names, and the CD in the drive.
class CdInfoStore {
  public:
    virtual ~CdInfoStore() = default;
    // Prepares the store folders under `dataFolder`; false when the store is unusable.
    virtual bool InitStore(const std::string& dataFolder) = 0;
    // Writes the edits of the current disc.
    virtual void SaveEdits() = 0;
    // The 5-second poll of the drive (timer 100).
    virtual void OnPollTimer() = 0;
};

// The CD drive the program rips from.
class DriveSelection {
  public:
    virtual ~DriveSelection() = default;
    // Selects the drive stored in the settings ("RipDrive", "Drive"), else the first one.
    virtual void SelectDriveFromSettings() = 0;
};

// The ripping events, the drive, bit-rate and CD commands, and the title box, as the main
// dialog routes them.
class RippingRouter {
  public:
    virtual ~RippingRouter() = default;
    // Messages 0x800A to 0x8015 of the ripping library; true when `msg` is one of them.
    virtual bool OnRipMessage(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) = 0;
    // Commands 223, 224, 32782 and the notifications of title box 1089; true when handled.
    virtual bool OnRipCommand(int id, int code) = 0;
    // Notifications of track list 1000 (a track ticked or unticked, a track name edited; the
    // answer goes in *result); true when handled.
    virtual bool OnRipNotify(int id, plat::NMHDR* header, plat::LRESULT* result) = 0;
    // True when the selected drive holds a disc.
    virtual bool DiscInDrive() = 0;
};

// Sending a CD, deleting titles and formatting the card, as the main dialog routes them.
class TransferRouter {
  public:
    virtual ~TransferRouter() = default;
    // Commands 1019 and 1020 (">>"), 1021 and 1022 ("<<") and menu command 32780; true when
    // `id` is one of them.
    virtual bool OnTransferCommand(int id) = 0;
};

// The link to the dictionary.
class DeviceSession {
  public:
    virtual ~DeviceSession() = default;
    // The transport record and the time-out table for the device library, read once at
    // start-up.
    virtual void Configure(const TransportSettings& transport,
                           const OperationTimeouts& timeouts) = 0;
    // Start-up end: no request outstanding, not connected.
    virtual void ResetIdle() = 0;
    // The Connect command (button 1025): connects, or disconnects a connected device.
    virtual void OnConnectCommand() = 0;
    // The user closes the program while the link is up: disconnect, then end the program
    // (each of the two close commands has its own exit flag).
    enum class ExitBy { CloseButton, SystemMenu };
    virtual void DisconnectAndExit(ExitBy by) = 0;
    // Completion message DOPS_MESSAGE of the device library.
    virtual void OnDeviceCompletion(plat::WPARAM wParam, plat::LPARAM lParam) = 0;
    // WM_POWERBROADCAST and WM_WTSSESSION_CHANGE.
    virtual plat::LRESULT OnPowerBroadcast(plat::WPARAM event, plat::LPARAM data) = 0;
    virtual plat::LRESULT OnSessionChange(plat::WPARAM event, plat::LPARAM sessionId) = 0;
    // The desktop ends the program (SIGTERM, SIGINT): the device is released at once, without
    // the disconnect handshake, so the close command that follows ends the program. A request
    // in flight completes as failed for whoever waits for it.
    virtual void ReleaseDevice() {}
};

}  // namespace sonabrix
