/*
 * Dispatches the main dialog's window messages: an active session gets first claim, then the front
 * object's rip messages and the CD poll timer, and anything unclaimed falls through to the base
 * Dialog.
 */
#include "transfer/transfer_host.h"

#include "res/dialogs.h"

namespace sonabrix {

TransferHostDialog::TransferHostDialog() : Dialog(res::IDD_MAIN), window_(*this) {}

plat::LRESULT TransferHostDialog::WindowProc(plat::UINT msg, plat::WPARAM wParam,
                                             plat::LPARAM lParam) {
    plat::LRESULT result = 0;
    if (session_ && RouteSessionMessage(*session_, msg, wParam, lParam, &result))
        return result;
    if (front_ && front_->OnRipMessage(msg, wParam, lParam))
        return 0;
    if (msg == plat::WM_TIMER && wParam == kCdPollTimer && front_) {
        front_->OnPollTimer();
        return 0;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
}

}  // namespace sonabrix
