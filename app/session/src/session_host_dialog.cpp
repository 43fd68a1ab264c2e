/*
 * A dialog whose window messages are offered first to the attached session controller, and which
 * falls back to the base dialog when no session is set or the session does not take the message.
 */
#include "session/session_host_dialog.h"

#include "res/dialogs.h"
#include "session/session_controller.h"

namespace sonabrix {

SessionHostDialog::SessionHostDialog() : Dialog(res::IDD_MAIN), window_(*this) {}

plat::LRESULT SessionHostDialog::WindowProc(plat::UINT msg, plat::WPARAM wParam,
                                            plat::LPARAM lParam) {
    plat::LRESULT result = 0;
    // If routing reports the message as handled, its result is returned as is and the base dialog
    // never sees the message.
    if (session_ && RouteSessionMessage(*session_, msg, wParam, lParam, &result))
        return result;
    return Dialog::WindowProc(msg, wParam, lParam);
}

}  // namespace sonabrix
