/*
 * Shows a modal warning about the media player over the main window, at most one at a time, and
 * stops key presses from closing it.
 */
#include "player_guard/player_notice.h"

#include "res/dialogs.h"

namespace sonabrix {

CWmpMessage::CWmpMessage() : Dialog(res::IDD_WMP_MESSAGE) {}

bool CWmpMessage::OnInitDialog() {
    Dialog::OnInitDialog();
    SetControlImages(res::IDC_WMP_ICON, {res::IDI_WARNING});
    return true;
}

bool CWmpMessage::PreTranslateMessage(plat::MSG& msg) {
    if (msg.hwnd == GetSafeHwnd() && msg.message == plat::WM_KEYDOWN &&
        (msg.wParam == plat::VK_RETURN || msg.wParam == plat::VK_ESCAPE ||
         msg.wParam == plat::VK_CANCEL))
        return true;
    return Dialog::PreTranslateMessage(msg);
}

bool ShowPlayerNotice(MainWindow& window, bool ripping) {
    // Nothing is shown while ripping, while the mode has either busy bit set, or while a notice is
    // already up; the flag set around DoModal blocks a nested second notice.
    if (ripping || (window.GetMode() & (kModeInternalBusy | kModeCardBusy)) ||
        window.IsNoticeUp())
        return false;
    window.SetNoticeUp(true);
    CWmpMessage notice;
    notice.DoModal(window.GetSafeHwnd());
    window.SetNoticeUp(false);
    return true;
}

}  // namespace sonabrix
