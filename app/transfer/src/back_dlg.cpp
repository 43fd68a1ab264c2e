/*
 * Runs two modal progress dialogs that talk to the device through the asynchronous DOPS_ calls.
 * CBackDlg deletes one title's folder as a chain of requests: start contents, move into the audio
 * folder, remove the folder, end contents. Each request is only issued, and its answer comes back
 * later as DOPS_MESSAGE with the code in wParam, so step_ records which answer is awaited.
 * CUnderFormatDlg issues one card format request and closes on its answer. Both close through
 * Finish, which stops the animation, keeps the code for Result() and ends the modal loop.
 */
#include "transfer/back_dlg.h"

#include "base/text_cut.h"
#include "platform/system.h"
#include "res/strings.h"
#include "res/transfer_strings.h"

namespace sonabrix {
namespace {

// Time the dialog blocks, once the end request is answered OK, before it closes with success; the
// message loop does not run meanwhile.
constexpr plat::DWORD kEndPauseMs = 2000;

}  // namespace

CBackDlg::CBackDlg(DeleteInputs inputs, CQuorinLibLog& log)
    : Dialog(res::IDD_DELETE), in_(std::move(inputs)), log_(log) {}

bool CBackDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    SetWindowText(res::LoadString(res::IDS_DELETE_CAPTION));
    SetDlgItemText(res::IDC_TRANSFER_STATUS,
                   res::LoadString(in_.target == Medium::Internal ? res::IDS_DELETING_INTERNAL
                                                                  : res::IDS_DELETING_CARD));
    SetDlgItemText(res::IDC_TRANSFER_TITLE, DisplayCut(in_.title, 36));
    // Only the request is sent here; the dialog stays open and the answer arrives through
    // WindowProc. If the request cannot be issued at all, the dialog closes at once with
    // kDialogNoAnswer.
    if (!DOPS_StartContents(in_.context, in_.deviceFolderPath.c_str(), &in_.descriptor,
                            GetSafeHwnd())) {
        log_.LogText(
            "コンテンツ戻す処理中-処理開始トリガ(関数DOPS_StartContents)で通信エラー：辞書側からの"
            "応答無し\n");
        Finish(kDialogNoAnswer);
        return true;
    }
    // Step 1 means the start request's answer is awaited.
    step_ = 1;
    AnimateOpen(res::IDC_TRANSFER_ANIMATION, res::IDR_AVI_TRANSFER);
    AnimatePlay(res::IDC_TRANSFER_ANIMATION);
    return true;
}

bool CBackDlg::OnCommand(int id, int code) {
    // Enter and Escape are swallowed, so these buttons cannot close the dialog in the middle of a
    // deletion.
    if (id == plat::IDOK || id == plat::IDCANCEL)
        return true;
    return Dialog::OnCommand(id, code);
}

plat::LRESULT CBackDlg::WindowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) {
    if (msg == DOPS_MESSAGE) {
        OnCompletion(static_cast<int>(wParam));
        return 0;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
}

void CBackDlg::Finish(int code) {
    AnimateStop(res::IDC_TRANSFER_ANIMATION);
    result_ = code;
    // Step 0 makes OnCompletion drop any answer that arrives after the dialog has finished.
    step_ = 0;
    EndDialog(code);
}

void CBackDlg::OnCompletion(int code) {
    // Progress reports carry no result and are ignored, and so is any answer once step_ is 0.
    if (code == DOPS_PROGRESS || step_ == 0)
        return;
    const plat::HWND self = GetSafeHwnd();
    switch (step_) {
        case 1:
            if (code != DOPS_OK) {
                log_.LogText(
                    "コンテンツ戻す処理中-処理開始トリガ(関数DOPS_StartContents)で通信エラー：辞書"
                    "側からNGが返ってきた\n");
                Finish(code);
            } else if (!DOPS_SetPath(in_.context, in_.audioFolder.c_str(), 1, self)) {
                log_.LogText(
                    "コンテンツ戻す処理中-カレントディレクトリ移動(関数DOPS_SetPath)で通信エラー："
                    "辞書側からの応答無し\n");
                Finish(kDialogNoAnswer);
            } else {
                step_ = 2;
            }
            return;
        case 2:
            if (code != DOPS_OK) {
                log_.LogText(
                    "コンテンツ戻す処理中-カレントディレクトリ移動(関数DOPS_SetPath)で通信エラー："
                    "辞書側からNGが返ってきた\n");
                // A refused path change or removal is reported as kDialogNoAnswer unless it timed
                // out, so the caller treats it like an unanswered request; steps 1 and 4 pass the
                // device's code through unchanged.
                Finish(code == DOPS_TIMEOUT ? code : kDialogNoAnswer);
            } else if (!DOPS_Remove(in_.context, in_.folderName.c_str(), self)) {
                log_.LogText(
                    "コンテンツ戻す処理中-カレントディレクトリから指定のエントリを削除(関数DOPS_"
                    "Remove)で通信エラー：辞書側からの応答無し\n");
                Finish(kDialogNoAnswer);
            } else {
                step_ = 3;
            }
            return;
        case 3:
            if (code != DOPS_OK) {
                log_.LogText(
                    "コンテンツ戻す処理中-カレントディレクトリから指定のエントリを削除(関数DOPS_"
                    "Remove)で通信エラー：辞書側からNGが返ってきた\n");
                Finish(code == DOPS_TIMEOUT ? code : kDialogNoAnswer);
            } else if (!DOPS_EndContents(in_.context, self, 0)) {
                log_.LogText(
                    "コンテンツ戻す処理中-処理終了トリガ(関数DOPS_EndContents)で通信エラー：辞書側"
                    "からの応答無し\n");
                Finish(kDialogNoAnswer);
            } else {
                step_ = 4;
            }
            return;
        case 4:
            if (code != DOPS_OK) {
                log_.LogText(
                    "コンテンツ戻す処理中-処理終了トリガ(関数DOPS_EndContents)で通信エラー：辞書側"
                    "からNGが返ってきた\n");
                Finish(code);
                return;
            }
            // done_ is what the caller reads as success, and it is set only after the pause.
            plat::Sleep(kEndPauseMs);
            done_ = true;
            Finish(0);
            return;
        default:
            return;
    }
}

CUnderFormatDlg::CUnderFormatDlg(DopsContext* context)
    : Dialog(res::IDD_FORMAT), context_(context) {}

bool CUnderFormatDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    SetWindowText(res::LoadString(res::IDS_FORMAT_CAPTION));
    SetDlgItemText(res::IDC_TRANSFER_STATUS, res::LoadString(res::IDS_FORMATTING));
    AnimateOpen(res::IDC_FORMAT_ANIMATION, res::IDR_AVI_FORMAT);
    AnimatePlay(res::IDC_FORMAT_ANIMATION);
    if (!DOPS_FormatSd(context_, GetSafeHwnd())) {
        Finish(kDialogNoAnswer);
        return true;
    }
    // From here on, any final answer ends the dialog; before this point only a timeout does.
    accepted_ = true;
    return true;
}

bool CUnderFormatDlg::OnCommand(int id, int code) {
    if (id == plat::IDOK || id == plat::IDCANCEL)
        return true;
    return Dialog::OnCommand(id, code);
}

plat::LRESULT CUnderFormatDlg::WindowProc(plat::UINT msg, plat::WPARAM wParam,
                                          plat::LPARAM lParam) {
    if (msg == DOPS_MESSAGE) {
        const int code = static_cast<int>(wParam);
        // A timeout ends the dialog whether or not the request was accepted; done_ stays false, so
        // the caller sees a failure with DOPS_TIMEOUT as Result().
        if (code == DOPS_TIMEOUT) {
            Finish(code);
        } else if (accepted_ && code != DOPS_PROGRESS) {
            // Only an OK answer counts as a finished format; any other final code is kept as the
            // result.
            done_ = code == DOPS_OK;
            Finish(code);
        }
        return 0;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
}

void CUnderFormatDlg::Finish(int code) {
    AnimateStop(res::IDC_FORMAT_ANIMATION);
    // Clearing accepted_ makes later answers other than a timeout do nothing.
    accepted_ = false;
    result_ = code;
    EndDialog(code);
}

}  // namespace sonabrix
