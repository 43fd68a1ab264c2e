// The main window (dialog 102) for front ends that run the device session without the rest of
// the main program (the command line) and for tests: its control model carries the window
// state (MainWindowModel) and its procedure routes the session's messages to a DeviceSession.
#pragma once

#include "base/parts.h"
#include "platform/dialog.h"
#include "session/main_window_model.h"

namespace sonabrix {

class SessionHostDialog : public plat::Dialog {
  public:
    SessionHostDialog();
    // The session that gets DOPS_MESSAGE, power and session events and the Connect command; null
    // routes nothing. It must outlive the window or be detached first.
    void Attach(DeviceSession* session) { session_ = session; }
    MainWindowModel& Window() { return window_; }

  protected:
    plat::LRESULT WindowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override;

  private:
    MainWindowModel window_;
    DeviceSession* session_ = nullptr;
};

}  // namespace sonabrix
