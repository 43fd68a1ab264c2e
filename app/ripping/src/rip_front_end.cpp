/*
 * Links the rip library to the main window. It starts, restarts and stops the library in a work
 * folder, and routes posted rip messages, commands and track-list notifications. It runs the modal
 * ripping dialog. The CD view and drive selector share state_ with this class, so flags set here
 * (ripStarted, ripUnavailable, drivesChanged, cdChanged, ripping) steer them. The usual order is
 * StartRipLibrary, then messages through OnRipMessage, then RunRippingDialog followed by
 * ShowRipOutcome, which clears ripping. StopRipLibrary comes last.
 */
#include "ripfront/rip_front_end.h"

#include <filesystem>

#include "base/app_paths.h"
#include "base/errors.h"
#include "platform/folders.h"
#include "platform/ui_port.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "ripfront/rip_events.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;

bool IsEmptyFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec) && fs::directory_iterator(p, ec) == fs::directory_iterator();
}

void ErrorBox(plat::HWND owner, const std::string& text) {
    plat::MessageBox(owner, text, res::LoadString(res::IDS_ERROR_CAPTION), plat::MB_ICONERROR);
}

}  // namespace

RipFrontEnd::RipFrontEnd(MainWindow& window, CQuorinLibLog& log,
                         std::unique_ptr<RipLibrary> library, Hooks hooks)
    : window_(window),
      log_(log),
      library_(std::move(library)),
      hooks_(std::move(hooks)),
      view_(window, list_, state_),
      drives_(state_, log, hooks_.currentUser) {
    // The helpers get the raw pointer, while library_ keeps ownership.
    view_.SetLibrary(library_.get());
    drives_.SetLibrary(library_.get());
    drives_.SetCdView(&view_);
}

RipFrontEnd::~RipFrontEnd() = default;

int RipFrontEnd::WmpGetVersion(int* major, int* minor, int* build, int* revision) {
    return library_->WmpGetVersion(major, minor, build, revision);
}

// A failed query reports 0, so callers cannot tell "call failed" from "no drives".
int RipFrontEnd::CountDrives() {
    int count = 0;
    if (library_->GetNumCdDrives(&count) != kRipOk)
        return 0;
    return count;
}

// error is zeroed first, so it reads 0 whenever Init succeeds without writing it. ripStarted
// mirrors Init's result.
bool RipFrontEnd::StartLibrary(std::uint32_t* error) {
    *error = 0;
    if (!library_->Init(window_.GetSafeHwnd(), state_.ripFolder, error)) {
        state_.ripStarted = false;
        return false;
    }
    state_.ripStarted = true;
    return true;
}

// A fresh temp-named folder under dataFolder is preferred. The fixed subfolder is used only if it
// is an empty directory. A default StartResult means success. The true flag marks the case where
// the library ran but found no CD drive.
RipFrontEnd::StartResult RipFrontEnd::StartRipLibrary(const std::string& dataFolder) {
    std::error_code ec;
    const std::string fixed = JoinPath(JoinPath(dataFolder, kFixedRipFolder), "");
    bool fixedUsable = false;
    if (!dataFolder.empty()) {
        // Failure is ignored here, and whether the folder is usable is decided only by
        // IsEmptyFolder.
        fs::create_directories(HostPath(fixed), ec);
        fixedUsable = IsEmptyFolder(HostPath(fixed));
    }
    state_.ripFolder.clear();
    fs::path temp;
    // The unique name that is returned is reused: the file is removed and a directory of that name
    // is created in its place.
    if (!dataFolder.empty() &&
        plat::GetTempFileName(HostPath(dataFolder), kTempRipPrefix, 0, &temp) != 0) {
        fs::remove(temp, ec);
        if (fs::create_directory(temp, ec))
            state_.ripFolder = JoinPath(PathText(temp), "");
    }
    // Example: with an empty dataFolder both attempts are skipped, fixedUsable stays false and
    // kErrRipWorkFolder is returned.
    if (state_.ripFolder.empty()) {
        if (!fixedUsable)
            return {kErrRipWorkFolder, false};
        state_.ripFolder = fixed;
    }
    std::uint32_t error = 0;
    if (!StartLibrary(&error))
        return {error, false};
    // A library that sees no drives is shut down again and marked unavailable instead of staying
    // half-started.
    if (CountDrives() > 0) {
        state_.ripUnavailable = false;
        return {};
    }
    library_->Deinit();
    state_.ripStarted = false;
    state_.ripUnavailable = true;
    return {kErrNoCdDrive, true};
}

// Returns false only when Init fails and afterSend is true, and in that case the main dialog has
// already been ended.
bool RipFrontEnd::RestartRipLibrary(bool afterSend) {
    plat::WaitCursor wait;
    library_->Deinit();
    std::uint32_t error = 0;
    if (StartLibrary(&error)) {
        if (CountDrives() > 0) {
            // Drive changes made while the library was down are applied now: the saved drive is
            // reselected and the disc view is reloaded.
            if (state_.drivesChanged) {
                drives_.RestoreDriveSelection();
                view_.MarkReload();
                view_.SetTitleModified(false);
                view_.RefreshCdView(true);
                state_.drivesChanged = false;
            }
            state_.ripUnavailable = false;
        } else {
            library_->Deinit();
            state_.ripStarted = false;
            state_.ripUnavailable = true;
        }
        return true;
    }
    state_.ripUnavailable = true;
    // When not after a send, a failed start is tolerated: true is returned with ripUnavailable
    // set.
    if (!afterSend)
        return true;
    // Without the library nothing more can be sent: the player is put back and the program ends.
    ErrorBox(window_.GetSafeHwnd(), ErrorMessageFor(error));
    plat::MessageBox(window_.GetSafeHwnd(), res::LoadString(res::IDS_LIBRARY_RESTORE),
                     res::LoadString(res::IDS_WARNING_CAPTION),
                     plat::MB_ICONEXCLAMATION | plat::MB_OK);
    if (hooks_.restorePlayer)
        hooks_.restorePlayer();
    state_.ripStarted = false;
    state_.ripUnavailable = true;
    window_.EndMainDialog(0);
    return false;
}

void RipFrontEnd::StopRipLibrary() {
    if (state_.ripStarted)
        library_->Deinit();
    state_.ripStarted = false;
}

// Each message in the WM_RIP range is claimed (returns true), so the host window returns 0 for it.
// The block is taken before the switch, so it is freed at return even for messages that never read
// it.
bool RipFrontEnd::OnRipMessage(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) {
    if (msg < WM_RIP_FIRST || msg > WM_RIP_LAST)
        return false;
    std::unique_ptr<RipStatusBlock> block = TakeStatusBlock(msg, lParam);
    switch (msg) {
        case WM_RIP_CDMEDIACHANGE:
            // The drive index is the low 16 bits of wParam.
            OnCdMediaChange(static_cast<int>(wParam & 0xFFFF));
            break;
        case WM_RIP_PLAYERREDOCKED:
            OnPlayerNotice();
            break;
        case WM_RIP_ERROR:
            // An error also marks the drives as changed, so the next restart reselects the drive
            // and reloads the view.
            state_.drivesChanged = true;
            [[fallthrough]];
        case WM_RIP_TRACKRIPPINGDONE:
        case WM_RIP_WMATOWAVEDONE:
        case WM_RIP_WAVETOMAVO2DONE:
        case WM_RIP_FINISHED:
        case WM_RIP_CANCELLED:
            // Progress and end events that arrive while no dialog is running are dropped.
            if (runningDlg_)
                runningDlg_->OnRipEvent(msg);
            break;
        default:
            break;  // 0x800C, 0x800E, 0x8010, 0x8015: nothing to do
    }
    return true;
}

// During a rip, only a disc missing from the ripping drive has an effect: it cancels the job. A
// changed drive set is only recorded. Outside a rip, the current drive's view is reset and
// reloaded. A changed drive set also restarts the library.
void RipFrontEnd::OnCdMediaChange(int drive) {
    const bool driveSet = drive == kDriveSetChanged;
    if (state_.ripping) {
        if (drive == state_.driveIndex && !view_.CdPresent()) {
            view_.ResetCdView();
            if (runningDlg_ && !runningDlg_->Cancelling())
                runningDlg_->Cancel();
        }
        if (driveSet)
            state_.drivesChanged = true;
        return;
    }
    if (drive == state_.driveIndex) {
        view_.ResetCdView();
        view_.MarkReload();
        if (view_.CdPresent())
            view_.RefreshCdView(true);
        state_.cdChanged = true;
    }
    if (!driveSet)
        return;
    state_.cdChanged = true;
    const plat::HWND hwnd = window_.GetSafeHwnd();
    // The poll timer is off while the library is deinitialized and started again, and it is set
    // again only after the view has been refreshed.
    plat::KillTimer(hwnd, kCdPollTimer);
    library_->Deinit();
    std::uint32_t error = 0;
    if (StartLibrary(&error)) {
        if (CountDrives() > 0) {
            state_.ripUnavailable = false;
        } else {
            library_->Deinit();
            state_.ripStarted = false;
            state_.ripUnavailable = true;
            plat::MessageBox(hwnd, res::LoadString(res::IDS_NO_CD_DRIVE),
                             res::LoadString(res::IDS_ERROR_CAPTION), plat::MB_ICONERROR);
        }
    } else {
        state_.ripUnavailable = true;
    }
    drives_.RestoreDriveSelection();
    view_.MarkReload();
    view_.RefreshCdView(true);
    plat::SetTimer(hwnd, kCdPollTimer, kCdPollPeriod);
    state_.drivesChanged = true;
}

void RipFrontEnd::OnPlayerNotice() {
    // noticeUp_ keeps a second notice from opening while one is shown. The notice is also skipped
    // while a rip runs or a send is starting.
    if (state_.ripping || noticeUp_ || (hooks_.sendStarting && hooks_.sendStarting()))
        return;
    if (!hooks_.showPlayerNotice)
        return;
    noticeUp_ = true;
    hooks_.showPlayerNotice();
    noticeUp_ = false;
}

void RipFrontEnd::OnPollTimer() {
    if (state_.ripping)
        return;
    view_.OnPollTimer();
}

bool RipFrontEnd::OnCommand(int id, int code) {
    const plat::HWND hwnd = window_.GetSafeHwnd();
    switch (id) {
        case res::ID_CD_DRIVE:
            drives_.OnDriveCommand(hwnd);
            return true;
        case res::ID_BIT_RATE:
            // The command is consumed even when the bit rate cannot be changed because the window
            // is not in connected mode.
            if (window_.GetMode() & kModeConnected)
                drives_.OnBitRateCommand(hwnd);
            return true;
        case res::ID_REREAD_CD:
            if (view_.CdPresent())
                view_.ForgetStored();
            return true;
        case res::IDC_CD_TITLE:
            if (code == plat::EN_CHANGE)
                view_.OnTitleChanged();
            else if (code == plat::EN_KILLFOCUS)
                view_.OnTitleKillFocus();
            return true;
        default:
            return false;
    }
}

bool RipFrontEnd::OnNotify(int id, plat::NMHDR* header, plat::LRESULT* result) {
    if (id != res::IDC_TRACK_LIST || !header)
        return false;
    if (header->code == plat::LVN_ENDLABELEDIT) {
        const auto* edit = reinterpret_cast<const plat::NMLVDISPINFO*>(header);
        // A cancelled edit changes nothing; an empty name is refused (the editor reopens).
        const bool taken =
            edit->pszText && view_.EndTrackNameEdit(edit->iItem, std::string(edit->pszText));
        // A result of 1 makes the list view accept the new label, and 0 makes it keep the old one.
        if (result)
            *result = taken ? 1 : 0;
        return true;
    }
    if (header->code != plat::LVN_ITEMCHANGED)
        return false;
    const auto* change = reinterpret_cast<const plat::NMLISTVIEW*>(header);
    // With checkbox list views the state-image bits hold the tick. XOR of the new and old states
    // shows whether those bits changed.
    const bool checkChanged = (change->uChanged & plat::LVIF_STATE) &&
                              ((change->uNewState ^ change->uOldState) & plat::LVIS_STATEIMAGEMASK);
    // Only ticks of a disc that was read count; the view's own refills come first.
    if (checkChanged && change->iItem >= 0 && (window_.GetMode() & kModeCdRead))
        view_.OnTrackChecked(change->iItem,
                             window_.Controls().GetCheck(res::IDC_TRACK_LIST, change->iItem));
    return false;  // the window's own handling of the list goes on
}

// Returns kRipNoPlayer if the player version cannot be read. Ticked rows become a bitmask. For
// example, rows 0 and 9 ticked give mask[0]=0x01, mask[1]=0x02 and ticked=2.
int RipFrontEnd::RunRippingDialog() {
    int major = 0, minor = 0, build = 0, revision = 0;
    if (library_->WmpGetVersion(&major, &minor, &build, &revision) != kRipOk)
        return kRipNoPlayer;
    const int drive = state_.driveIndex;
    plat::Dialog& d = window_.Controls();
    std::array<std::uint8_t, kTrackMaskBytes> mask{};
    int ticked = 0;
    const int rows = d.GetItemCount(res::IDC_TRACK_LIST);
    // Rows at or beyond kMaxTracks are never put into the mask.
    for (int i = 0; i < rows && i < kMaxTracks; ++i) {
        if (d.GetCheck(res::IDC_TRACK_LIST, i)) {
            mask[static_cast<std::size_t>(i / 8)] |= static_cast<std::uint8_t>(1u << (i % 8));
            ++ticked;
        }
    }
    // toRip is the total for the reading phase, and ticked is the total for the conversion phases.
    int toRip = ticked;
    if (major == 10) {
        // The version-10 player rips the whole disc.
        int count = 0;
        if (library_->GetNumTracksInCdMedia(drive, &count) == kRipOk)
            toRip = count;
    }
    // ripping stays true even on the early return below; ShowRipOutcome is what resets it.
    state_.ripping = true;
    if (!view_.CdPresent())
        return kRipError;
    CRippingDlg dialog(*library_, drive, state_.bitRate, major, toRip, mask, ticked);
    dialog.SetProgressObserver(hooks_.ripProgress);
    // runningDlg_ points at this stack object only during DoModal, so rip messages and media
    // changes reach it only while it runs.
    runningDlg_ = &dialog;
    const plat::INT_PTR result = dialog.DoModal(window_.GetSafeHwnd());
    runningDlg_ = nullptr;
    // Any other dialog result is reported as kRipErrorOther.
    if (result == kRipDone || result == kRipCancelled || result == kRipError)
        return static_cast<int>(result);
    return kRipErrorOther;
}

// kRipDone shows no box. Errors also clear the list totals before the message is shown.
void RipFrontEnd::ShowRipOutcome(int result) {
    const plat::HWND hwnd = window_.GetSafeHwnd();
    if (result == kRipCancelled) {
        ErrorBox(hwnd, res::LoadString(res::IDS_RIP_CANCELLED));
    } else if (result == kRipError || result == kRipErrorOther) {
        list_.SetTotals(0, 0);
        view_.UpdateSizeLabel();
        const bool library = hooks_.libraryChangedAndSwitched && hooks_.libraryChangedAndSwitched();
        ErrorBox(hwnd,
                 res::LoadString(library ? res::IDS_RIP_LIBRARY_CHANGED : res::IDS_RIP_FAILED));
    }
    state_.ripping = false;
}

}  // namespace sonabrix
