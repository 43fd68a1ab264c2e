// Sending the CD in the drive to the dictionary (commands 1019 / 1020), deleting the selected
// titles of either list (1021 / 1022) and formatting the memory card (32780). The flows run on
// the main window's thread; the session controller calls back into them through SessionHooks
// (the capacity asked for by a send, the capacity refresh that continues a deletion run, the
// format the session runs once its card check is done).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "base/main_window.h"
#include "base/oplog.h"
#include "base/parts.h"
#include "ripfront/play_list.h"
#include "ripfront/rip_front_end.h"
#include "session/session_controller.h"
#include "session/session_hooks.h"
#include "transfer/back_dlg.h"
#include "transfer/send_dlg.h"

namespace sonabrix {

// How the last send ended.
enum class SendOutcome {
    None,             // no send ran
    Refused,          // a check before the device was asked stopped it (box shown)
    Declined,         // the user answered No
    CdChanged,        // the CD changed (301)
    NoRoom,           // too big for the free space (127)
    TooManyTitles,    // 100 CD folders in use (284)
    RipCancelled,     // 295
    RipFailed,        // 293 / 324, or the player could not report its version
    TransferStopped,  // cancelled, the playlist could not be written, or an NG step (195)
    Timeout,          // TimeoutProc
    DeviceNg,         // DisConnectProc
    NoAnswer,         // ObexErrorProc
    VerifyFailed,     // the dictionary's folder lacks a file that was sent
    Sent,             // 302
};

// The size a CD takes on the target: texts of the playlist and its entries, every ticked
// track's expected file rounded up to `blockSize`, and three blocks more.
std::uint64_t SendSizeEstimate(const CPlayList& list, const std::string& title, int bitRate,
                               std::uint32_t blockSize);
// True when `estimate` does not fit into `freeBytes`, in bytes, or in tenths of a megabyte as
// the two figures are shown (the estimate rounded to a tenth, the free space cut to one).
bool TooBigForFreeSpace(std::uint64_t estimate, std::uint64_t freeBytes);
// The PC-side content name "CD%03d" after the greatest "SendToDic..." / "SendToSd..." number
// of the user's settings; false when the file is missing or a number is 100 or more.
bool PcContentName(const std::string& user, const std::string& settingsFile, std::string* name);

struct TransferEnvironment {
    MainWindow& window;
    SessionController& session;
    RipFrontEnd& front;
    CQuorinLibLog& log;
    std::function<std::string()> currentUser;
    std::function<std::string()> settingsFile;
    // The rip-folder guard: the media player backup and this run's backup folder (either may
    // stay empty or answer nothing: no guard).
    std::function<PlayerBackup*()> backup;
    std::function<std::string()> playerBackupFolder;
};

class TransferFlows : public SessionHooks {
  public:
    explicit TransferFlows(TransferEnvironment env);

    // Observers for front ends without windows: the transfer dialog opened / closed.
    std::function<void(CSendDlg&)> sendDialogOpened;
    std::function<void()> sendDialogClosed;

    // --- Commands ---------------------------------------------------------------------------
    void OnSendCommand(Medium target);
    void OnDeleteCommand(Medium target);
    // The menu command: asks twice, formats (connecting first when needed). True on success.
    bool OnFormatCommand();

    // --- What happened ----------------------------------------------------------------------
    SendOutcome LastSendOutcome() const { return outcome_; }
    // A send waits for the device (capacity asked, not yet answered).
    bool SendPending() const { return sendPending_; }
    bool DeleteRunning() const { return deleteSequence_; }
    int DeletedCount() const { return deleted_; }
    bool DeleteFailed() const { return deleteFailed_; }
    bool FormatPending() const { return formatPending_; }
    const std::string& FolderName() const { return folderName_; }
    CSendDlg* RunningSendDlg() const { return runningSendDlg_; }

    // --- SessionHooks (the flows' part) -----------------------------------------------------
    bool ContinueWaitingFlow() override;
    void ClearWaitingFlag(Medium medium) override;
    void OnStartSendCapacity(const DopsCapacity& capacity) override;
    void ClearRunningTransfer() override;
    bool IsFormatPending() const override { return formatPending_; }
    void ClearFormatPending() override { formatPending_ = false; }
    bool RunFormat() override;
    void AfterRefreshFormat() override;

  private:
    // A command is not taken while the session ends, while one of `busyBits` is set, or while
    // a request is still in flight: the library would refuse the command's own request and
    // the session would end.
    bool CommandWaits(plat::DWORD busyBits) const;
    int Box(int textId, int captionId, plat::UINT flags);
    void FocusTitle();
    bool CdChangedStop();
    bool StartPhase1();
    void Phase2(const DopsCapacity& capacity);
    bool RipFolderGuard(std::string* artist, std::string* album);
    // The backup that guards the rip folder of this artist and album; null when there is none
    // or the names cannot name a folder below the rip folder.
    PlayerBackup* GuardBackup(const std::string& artist, const std::string& album);
    // Puts the rip folder kept aside by RipFolderGuard back.
    void RestoreRipFolder(const std::string& artist, const std::string& album);
    int Transfer();
    void CleanUp();
    void SendSucceeded(const std::string& artist, const std::string& album);
    std::uint64_t Estimate() const;
    const char* ErrorLogHead() const;
    bool DeleteSelectedTitle();
    std::vector<int> SelectedRows(Medium medium) const;
    bool Format();
    // The card was formatted: the user's records of the titles it held go too.
    void ForgetCardTitles();

    TransferEnvironment env_;
    Medium target_ = Medium::Internal;
    std::string deviceRoot_;
    std::string cdTitle_;
    std::string folderName_;
    std::string deviceFolderPath_;
    bool replaceExisting_ = false;
    bool sendPending_ = false;
    CSendDlg* runningSendDlg_ = nullptr;
    SendOutcome outcome_ = SendOutcome::None;
    // Deletion run.
    Medium deleteTarget_ = Medium::Internal;
    bool deleteSequence_ = false;
    int runSize_ = 0;
    int deleted_ = 0;
    bool deleteFailed_ = false;
    // Format.
    bool formatPending_ = false;
    bool connectedForFormat_ = false;
};

}  // namespace sonabrix
