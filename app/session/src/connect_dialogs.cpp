/*
 * Runs the two modal steps of a connection. CFirstDialog retries DOPS_Init on a timer until it
 * succeeds. CUnderConnectDlg then calls DOPS_Connect and handles the library's DOPS_MESSAGE
 * completions in two steps. The first step checks the connect answer and starts receiving the
 * model object into a work file. The second step parses that object. Finish closes the file and
 * marks the dialog ended, so completions that arrive later are ignored. Both dialogs filter keys
 * through DeviceDialogKey before the base dialog sees them.
 */
#include "connect_dialogs.h"

#include "obex/packet.h"
#include "res/dialogs.h"
#include "res/strings.h"

namespace sonabrix {
namespace {

// Pause before the dialog ends with kConnectOk.
constexpr plat::DWORD kConnectedPauseMs = 500;

plat::DialogTemplate FirstTemplate() {
    plat::DialogTemplate t;
    t.controls.push_back(plat::ControlSpec(res::IDC_FIRST_MESSAGE, plat::ControlKind::Edit, "", 0,
                                           0, plat::RECT{7, 7, 307, 127}));
    return t;
}

plat::DialogTemplate UnderConnectTemplate() {
    plat::DialogTemplate t;
    t.controls.push_back(plat::ControlSpec(res::IDC_UNDER_CONNECT_TEXT, plat::ControlKind::Static,
                                           "", 0, 0, plat::RECT{7, 7, 207, 47}));
    return t;
}

// Keys of the device dialogs: Enter and Escape go to the focused control as ordinary keys
// (never OK or Cancel); Space and Ctrl+Break are swallowed.
bool DeviceDialogKey(const plat::MSG& msg, plat::HWND self, bool* consumed) {
    // Only key-downs aimed at the dialog window itself are filtered; everything else goes on to
    // the base handler.
    if (msg.hwnd != self || msg.message != plat::WM_KEYDOWN)
        return false;
    switch (msg.wParam) {
        case plat::VK_RETURN:
        case plat::VK_ESCAPE:
            *consumed = false;
            return true;
        case plat::VK_SPACE:
        case plat::VK_CANCEL:
            *consumed = true;
            return true;
        default:
            return false;
    }
}

}  // namespace

// --- CFirstDialog ----------------------------------------------------------------------------

CFirstDialog::CFirstDialog(DopsContext* context, const std::int8_t* timeouts,
                           const DopsTransportSettings* transport, std::string message)
    : Dialog(res::IDD_FIRST, FirstTemplate()),
      context_(context),
      timeouts_(timeouts),
      transport_(transport),
      message_(std::move(message)) {}

bool CFirstDialog::OnInitDialog() {
    SetWindowText(res::LoadString(res::IDS_FIRST_TITLE));
    SetDlgItemText(res::IDC_FIRST_MESSAGE, message_);
    // The first DOPS_Init attempt comes on the first tick, kInitPollMs after the dialog opens.
    SetTimer(kInitTimer, kInitPollMs);
    return true;
}

void CFirstDialog::OnTimer(plat::UINT_PTR id) {
    // initialised_ makes a tick that is already queued after success do nothing.
    if (id != kInitTimer || initialised_)
        return;
    // Until the dictionary is attached (and in PC-link mode) the library refuses at once; the
    // next tick tries again.
    if (DOPS_Init(context_, timeouts_, transport_) == DOPS_INIT_OK) {
        initialised_ = true;
        KillTimer(kInitTimer);
        EndDialog(0);
    }
}

void CFirstDialog::OnClose() {
    KillTimer(kInitTimer);
    EndDialog(plat::IDCANCEL);
}

bool CFirstDialog::PreTranslateMessage(plat::MSG& msg) {
    int control = 0;
    plat::InputKind kind{};
    // The text box is for reading only: clicks on it do nothing.
    if (msg.hwnd == GetSafeHwnd() && plat::Dialog::IsInputMessage(msg, &control, &kind) &&
        control == res::IDC_FIRST_MESSAGE &&
        (kind == plat::InputKind::Click || kind == plat::InputKind::Focus))
        return true;
    bool consumed = false;
    if (DeviceDialogKey(msg, GetSafeHwnd(), &consumed))
        return consumed;
    return Dialog::PreTranslateMessage(msg);
}

// --- CUnderConnectDlg ------------------------------------------------------------------------

CUnderConnectDlg::CUnderConnectDlg(DopsContext* context, const ModelInfo& model, CQuorinLibLog& log,
                                   std::filesystem::path workFolder)
    : Dialog(res::IDD_UNDER_CONNECT, UnderConnectTemplate()),
      context_(context),
      model_(model),
      log_(log),
      workFolder_(std::move(workFolder)) {}

CUnderConnectDlg::~CUnderConnectDlg() = default;

bool CUnderConnectDlg::OnInitDialog() {
    SetWindowText(res::LoadString(res::IDS_CONNECTING_TITLE));
    SetDlgItemText(res::IDC_UNDER_CONNECT_TEXT, res::LoadString(res::IDS_CONNECTING_TEXT));
    result_ = kConnectNotConnected;
    step_ = 1;
    // A false return means the request never started; otherwise the answer arrives later as
    // DOPS_MESSAGE, handled by OnDeviceCompletion.
    if (!DOPS_Connect(context_, GetSafeHwnd())) {
        log_.LogText("電子辞書との接続処理(関数DOPS_Connect)で通信エラー：辞書側からの応答無し\n");
        Finish(kConnectNotConnected);
    }
    return true;
}

void CUnderConnectDlg::Finish(int result) {
    // The work file is closed before the dialog ends, and ended_ turns any later completion or
    // close into a no-op.
    file_.reset();
    ended_ = true;
    EndDialog(result);
}

void CUnderConnectDlg::OnDeviceCompletion(plat::WPARAM code) {
    if (ended_)
        return;
    // A timeout ends the dialog at either step, even after the connection exists.
    if (code == DOPS_TIMEOUT) {
        log_.LogText("電子辞書との接続処理で通信タイムアウト検出\n");
        Finish(kConnectTimeout);
        return;
    }
    if (step_ == 1) {
        if (code != DOPS_OK) {
            log_.LogText(
                "電子辞書との接続処理(関数DOPS_Connect)で通信エラー：辞書側からNGが返ってきた\n");
            Finish(kConnectNotConnected);
            return;
        }
        // The OBEX connection exists from here, so any later failure reports kConnectUnusable.
        result_ = kConnectUnusable;
        // The model object is received into this freshly truncated work file.
        file_ = OpenIntermediateFile(workFolder_, kRecvContFile);
        if (!file_) {
            log_.LogText("電子辞書との接続処理で使用するテンポラリーファイルオープンエラー\n");
            Finish(kConnectUnusable);
            return;
        }
        if (!DOPS_Recv(context_, obex::kObjModel, file_.get(), GetSafeHwnd())) {
            file_.reset();
            log_.LogText(
                "電子辞書との接続処理-機種情報取得のため_MODELコマンド発行(関数DOPS_Recv)"
                "でで通信エラー"
                "：辞書側からの応答無し\n");
            Finish(kConnectUnusable);
            return;
        }
        step_ = 2;
        return;
    }
    // Progress notices during the receive are ignored, and so are completions in any other step.
    if (step_ != 2 || code == DOPS_PROGRESS)
        return;
    if (code == DOPS_OK) {
        // The strict parse needs the "MV" prefix, a nonzero second number and an ON or OF flag,
        // and it logs the line it read.
        if (!ParseModelStrict(file_.get(), model_, log_)) {
            file_.reset();
            log_.LogText(
                "電子辞書との接続処理-"
                "機種情報が正しく受信できない？受信した機種情報が不定？定義以外の"
                "形式？\n");
            Finish(kConnectUnusable);
            return;
        }
        file_.reset();
    } else {
        // No model record: the dictionary is taken for the model MV904.
        file_.reset();
        model_.modelNumber = kFallbackModelNumber;
        model_.secondNumber = kFallbackSecondNumber;
        model_.onOff = 1;
    }
    connected_ = true;
    plat::Sleep(kConnectedPauseMs);
    Finish(kConnectOk);
}

bool CUnderConnectDlg::OnCommand(int id, int code) {
    // No button or key ends the connecting sequence.
    if (id == plat::IDOK || id == plat::IDCANCEL)
        return true;
    return Dialog::OnCommand(id, code);
}

void CUnderConnectDlg::OnClose() {
    if (ended_)
        return;
    // A close before the end reports whether the connection had been made.
    Finish(connected_ ? kConnectUnusable : kConnectNotConnected);
}

bool CUnderConnectDlg::PreTranslateMessage(plat::MSG& msg) {
    bool consumed = false;
    if (DeviceDialogKey(msg, GetSafeHwnd(), &consumed))
        return consumed;
    return Dialog::PreTranslateMessage(msg);
}

plat::LRESULT CUnderConnectDlg::WindowProc(plat::UINT msg, plat::WPARAM wParam,
                                           plat::LPARAM lParam) {
    // The library sends its completion code in wParam.
    if (msg == DOPS_MESSAGE) {
        OnDeviceCompletion(wParam);
        return 0;
    }
    // The low four bits of wParam are masked off, following the system-command convention, so the
    // system-menu close is swallowed.
    if (msg == plat::WM_SYSCOMMAND && (wParam & 0xFFF0) == plat::SC_CLOSE)
        return 0;
    return Dialog::WindowProc(msg, wParam, lParam);
}

}  // namespace sonabrix
