// The main window's side of the ripping library: its start and restart with a work folder,
// its events, the CD view and store, the drive and bit-rate choice, and the ripping dialog
// the send flow runs. Everything here runs on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/main_window.h"
#include "base/oplog.h"
#include "ripfront/cd_view.h"
#include "ripfront/drive_choice.h"
#include "ripfront/play_list.h"
#include "ripfront/rip_library.h"
#include "ripfront/rip_state.h"
#include "ripfront/ripping_dialog.h"

namespace sonabrix {

inline constexpr const char* kFixedRipFolder = "Ripping2";
inline constexpr const char* kTempRipPrefix = "Rip";

class RipFrontEnd {
  public:
    struct StartResult {
        std::uint32_t code = 0;  // 0 started; else an error code (errors.h)
        bool noDrive = false;    // the library reports no CD drive
    };
    // What the front end asks of the rest of the program; each may stay empty.
    struct Hooks {
        std::function<std::string()> currentUser;
        // The media player's notice (0x800B), shown modally.
        std::function<void()> showPlayerNotice;
        // A send is starting on either medium: the notice waits.
        std::function<bool()> sendStarting;
        // After a failed rip: true when the player's library was changed and switching it
        // back worked (the outcome then names the library, 324).
        std::function<bool()> libraryChangedAndSwitched;
        // Restores the media player's settings from this run's backup (fatal restart).
        std::function<void()> restorePlayer;
        // The ripping dialog's progress (phase, done, total) as it shows it.
        CRippingDlg::ProgressObserver ripProgress;
    };

    RipFrontEnd(MainWindow& window, CQuorinLibLog& log, std::unique_ptr<RipLibrary> library,
                Hooks hooks = {});
    ~RipFrontEnd();

    RipState& State() { return state_; }
    CPlayList& PlayList() { return list_; }
    CdView& View() { return view_; }
    DriveChoice& Drives() { return drives_; }
    RipLibrary& Library() { return *library_; }

    int WmpGetVersion(int* major, int* minor, int* build, int* revision);
    // Chooses the work folder (a new "Rip....tmp" folder in `dataFolder`, else its empty
    // "Ripping2" folder) and starts the library; 0xE0010007 without a folder, 0xE0010008
    // without a drive, else the library's own code.
    StartResult StartRipLibrary(const std::string& dataFolder);
    // Stops and starts the library with the same folder. After a send a failed start ends
    // the program (boxes, player restore, main dialog ends with 0): false then.
    bool RestartRipLibrary(bool afterSend);
    void StopRipLibrary();

    // Messages 0x800A to 0x8015; true when `msg` is one of them.
    bool OnRipMessage(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam);
    // Timer 100.
    void OnPollTimer();
    // Commands 223, 224, 32782 and the title box's notifications; true when handled.
    bool OnCommand(int id, int code);
    // Track list 1000: a row's check box changed (LVN_ITEMCHANGED), or an in-place name edit
    // ended (LVN_ENDLABELEDIT: the name is stored and *result is 1, or 0 when it was refused
    // and the editor opens again). True when handled.
    bool OnNotify(int id, plat::NMHDR* header, plat::LRESULT* result = nullptr);
    // True when the selected drive holds a disc.
    bool DiscInDrive() { return view_.CdPresent(); }

    // Rips the ticked rows of list 1000 through dialog 289: kRipDone, kRipCancelled, kRipError,
    // kRipErrorOther, or kRipNoPlayer (nothing done, nothing to show). `ripping` stays set until
    // ShowRipOutcome.
    int RunRippingDialog();
    // The box for a result (295; 293 or 324) and the end of `ripping`.
    void ShowRipOutcome(int result);
    CRippingDlg* RunningDialog() { return runningDlg_; }

  private:
    void OnCdMediaChange(int drive);
    void OnPlayerNotice();
    bool StartLibrary(std::uint32_t* error);
    int CountDrives();

    MainWindow& window_;
    CQuorinLibLog& log_;
    std::unique_ptr<RipLibrary> library_;
    Hooks hooks_;
    RipState state_;
    CPlayList list_;
    CdView view_;
    DriveChoice drives_;
    CRippingDlg* runningDlg_ = nullptr;
    bool noticeUp_ = false;
};

}  // namespace sonabrix
