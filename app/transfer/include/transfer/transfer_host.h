// A main window without a screen that runs a send, a deletion or a format (the command line
// and tests): dialog 102's control model and window state, with the session's messages and
// the ripping library's messages routed to their owners.
#pragma once

#include "platform/dialog.h"
#include "ripfront/rip_front_end.h"
#include "session/main_window_model.h"
#include "session/session_controller.h"

namespace sonabrix {

class TransferHostDialog : public plat::Dialog {
  public:
    TransferHostDialog();
    void Attach(DeviceSession* session, RipFrontEnd* front) {
        session_ = session;
        front_ = front;
    }
    MainWindowModel& Window() { return window_; }

  protected:
    plat::LRESULT WindowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override;

  private:
    MainWindowModel window_;
    DeviceSession* session_ = nullptr;
    RipFrontEnd* front_ = nullptr;
};

}  // namespace sonabrix
