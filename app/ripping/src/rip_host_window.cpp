/*
 * Main dialog that holds the track list. It sets up the two columns and the checkboxes when
 * created.
 */
#include "ripfront/rip_host_window.h"

#include "res/dialogs.h"
#include "res/strings.h"

namespace sonabrix {

RipHostWindow::RipHostWindow() : Dialog(res::IDD_MAIN) {}

RipHostWindow::~RipHostWindow() {
    if (plat::Dialog::GetSafeHwnd())
        DestroyWindow();
}

bool RipHostWindow::OnInitDialog() {
    InsertColumn(res::IDC_TRACK_LIST, 0, res::LoadString(res::IDS_TRACK_COLUMN));
    InsertColumn(res::IDC_TRACK_LIST, 1, res::LoadString(res::IDS_LENGTH_COLUMN),
                 plat::LVCFMT_RIGHT);
    ModifyStyleEx(res::IDC_TRACK_LIST, 0, plat::LVS_EX_CHECKBOXES);
    return true;
}

plat::LRESULT RipHostWindow::WindowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) {
    // The rip front end sees every message first, and the messages it claims get 0 without default
    // handling.
    if (front_ && front_->OnRipMessage(msg, wParam, lParam))
        return 0;
    return Dialog::WindowProc(msg, wParam, lParam);
}

}  // namespace sonabrix
