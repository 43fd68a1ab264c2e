/*
 * Modal progress dialog for one rip job. It starts the library rip when created, then counts
 * completion events through reading, an optional WMA-to-wave step and encoding, updating the bar
 * and text. It ends with kRipDone, kRipCancelled or kRipError on the library's finish, cancel or
 * error event. Cancel is offered only during conversion, and after a request the dialog waits for
 * the library's event to close. Timer, screen-awake object and wait cursor are released in
 * OnDestroy.
 */
#include "ripfront/ripping_dialog.h"

#include <cstdio>
#include <mutex>

#include "platform/ui_port.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "ripfront/rip_events.h"

namespace sonabrix {
namespace {

// The string resource is used as a printf pattern with two ints, done then total, and the text is
// cut at 255 characters.
std::string Progress(int pattern, int done, int total) {
    char b[256];
    std::snprintf(b, sizeof b, res::LoadString(pattern).c_str(), done, total);
    return b;
}

}  // namespace

CRippingDlg::CRippingDlg(RipLibrary& library, int drive, int bitRate, int playerVersion,
                         int tracksToRip, const std::array<std::uint8_t, kTrackMaskBytes>& mask,
                         int tracksToConvert)
    : Dialog(res::IDD_RIPPING),
      library_(library),
      drive_(drive),
      bitRate_(bitRate),
      playerVersion_(playerVersion),
      tracksToRip_(tracksToRip),
      mask_(mask),
      tracksToConvert_(tracksToConvert) {}

bool CRippingDlg::OnInitDialog() {
    SetWindowText(res::LoadString(res::IDS_RIPPING_CAPTION));
    // Cancel starts disabled, and RefreshProgress enables it only in the conversion phases.
    EnableWindow(plat::IDCANCEL, false);
    SetRange(res::IDC_RIP_PROGRESS, 0, tracksToRip_);
    SetPos(res::IDC_RIP_PROGRESS, 0);
    RefreshProgress();
    // The screen saver would start during a long rip: the desktop keeps it away while the
    // timer runs.
    SetTimer(kScreenSaverTimer, kScreenSaverPeriodMs);
    screenAwake_ = std::make_unique<plat::KeepScreenAwake>();
    if (library_.StartRipping(drive_, mask_.data(), bitRate_) != kRipOk) {
        // No event follows a refused start, so nothing else could end the dialog.
        EndDialog(kRipError);
        return false;
    }
    return true;
}

// The loop lets a finished phase fall straight into the next one in the same call. For example,
// with tracksToRip_ 3 and player version 10, the third track-done event moves to the WMA-to-wave
// phase and shows 0 of tracksToConvert_.
void CRippingDlg::RefreshProgress() {
    for (;;) {
        int pattern = res::IDS_RIP_READING;
        if (phase_ == kPhaseRipping) {
            if (!waitCursor_) {
                plat::BeginWaitCursor();
                waitCursor_ = true;
            }
            SetRange(res::IDC_RIP_PROGRESS, 0, tracksToRip_);
            EnableWindow(plat::IDCANCEL, false);
        } else if (phase_ == kPhaseToWave || phase_ == kPhaseEncoding) {
            if (waitCursor_) {
                plat::EndWaitCursor();
                waitCursor_ = false;
            }
            pattern = res::IDS_RIP_CONVERTING;
            SetRange(res::IDC_RIP_PROGRESS, 0, tracksToConvert_);
            EnableWindow(plat::IDCANCEL, !cancelling_);
        } else {
            // Any other phase empties the bar's range.
            SetRange(res::IDC_RIP_PROGRESS, 0, 0);
        }
        auto show = [&](int done, int total) {
            SetDlgItemText(res::IDC_RIP_TEXT, Progress(pattern, done, total));
            SetPos(res::IDC_RIP_PROGRESS, done);
            if (observer_)
                observer_(phase_, done, total);
        };
        switch (phase_) {
            case kPhaseRipping:
                // A nonzero conversion count also ends reading, even if fewer track-done events
                // came.
                if (ripped_ < tracksToRip_ && convertedA_ == 0 && convertedB_ == 0) {
                    show(ripped_, tracksToRip_);
                    return;
                }
                convertedA_ = convertedB_ = 0;
                // Only the version-10 player goes through the WMA-to-wave step.
                phase_ = playerVersion_ == 10 ? kPhaseToWave : kPhaseEncoding;
                continue;
            case kPhaseToWave:
                if (convertedA_ < tracksToConvert_ && convertedB_ == 0) {
                    show(convertedA_, tracksToConvert_);
                    return;
                }
                convertedB_ = 0;
                phase_ = kPhaseEncoding;
                continue;
            case kPhaseEncoding:
                if (convertedB_ < tracksToConvert_) {
                    show(convertedB_, tracksToConvert_);
                    return;
                }
                // The dialog stays open until the finish event ends it.
                ripped_ = convertedA_ = convertedB_ = 0;
                phase_ = kPhaseFinished;
                return;
            default:
                return;
        }
    }
}

void CRippingDlg::OnRipEvent(plat::UINT msg) {
    switch (msg) {
        case WM_RIP_TRACKRIPPINGDONE:
            ++ripped_;
            RefreshProgress();
            break;
        case WM_RIP_WMATOWAVEDONE:
            ++convertedA_;
            RefreshProgress();
            break;
        case WM_RIP_WAVETOMAVO2DONE:
            ++convertedB_;
            RefreshProgress();
            break;
        case WM_RIP_FINISHED:
            EndDialog(cancelling_ ? kRipCancelled : kRipDone);
            break;
        case WM_RIP_CANCELLED:
            if (cancelling_)  // without a cancel request the job goes on
                EndDialog(kRipCancelled);
            break;
        case WM_RIP_ERROR:
            EndDialog(kRipError);
            break;
        default:
            break;
    }
}

// A second call does nothing. The disabled button and hidden bar keep a second request from being
// made.
void CRippingDlg::Cancel() {
    if (cancelling_)
        return;
    library_.CancelRipping();
    cancelling_ = true;
    EnableWindow(plat::IDCANCEL, false);
    SetDlgItemText(res::IDC_RIP_TEXT, res::LoadString(res::IDS_RIP_CANCELLING));
    ShowWindow(res::IDC_RIP_PROGRESS, plat::SW_HIDE);
}

bool CRippingDlg::OnCommand(int id, int code) {
    if (id == plat::IDCANCEL) {
        // A click or key arriving while the button is disabled, such as during reading, is
        // ignored.
        if (IsWindowEnabled(plat::IDCANCEL))
            Cancel();
        return true;
    }
    if (id == plat::IDOK)
        return true;  // there is no OK button; Enter is handled with the keys
    return Dialog::OnCommand(id, code);
}

void CRippingDlg::OnTimer(plat::UINT_PTR id) {
    if (id == kScreenSaverTimer)
        return;  // the desktop's inhibit holds while the timer runs; nothing to renew
    Dialog::OnTimer(id);
}

// Runs however the dialog ends, so the wait cursor is never left on.
void CRippingDlg::OnDestroy() {
    KillTimer(kScreenSaverTimer);
    screenAwake_.reset();
    if (waitCursor_) {
        plat::EndWaitCursor();
        waitCursor_ = false;
    }
}

bool CRippingDlg::PreTranslateMessage(plat::MSG& msg) {
    if (msg.hwnd == GetSafeHwnd() && msg.message == plat::WM_KEYDOWN) {
        switch (msg.wParam) {
            case plat::VK_RETURN:
                // Enter requests a cancel outside the reading phase. Escape, Space and Cancel keys
                // are swallowed.
                if (phase_ != kPhaseRipping && !cancelling_)
                    Cancel();
                return true;
            case plat::VK_ESCAPE:
            case plat::VK_SPACE:
            case plat::VK_CANCEL:
                return true;
            default:
                break;
        }
    }
    return Dialog::PreTranslateMessage(msg);
}

}  // namespace sonabrix
