// A main window without a screen for the command line: dialog 102's control model, the mode
// word, and the ripping messages routed to a RipFrontEnd.
#pragma once

#include "base/main_window.h"
#include "platform/dialog.h"
#include "ripfront/rip_front_end.h"

namespace sonabrix {

class RipHostWindow : public plat::Dialog, public MainWindow {
  public:
    RipHostWindow();
    ~RipHostWindow() override;
    // The front end whose messages this window routes (null: none).
    void Attach(RipFrontEnd* front) { front_ = front; }

    plat::HWND GetSafeHwnd() const override { return plat::Dialog::GetSafeHwnd(); }
    plat::Dialog& Controls() override { return *this; }
    plat::DWORD GetMode() const override { return mode_.Get(); }
    void SetMode(bool set, plat::DWORD bit) override { mode_.SetMode(set, bit); }
    void ShowPanels(bool, bool, bool) override {}
    void UpdateDeleteButton() override {}
    void SetTitleRows(Medium, const std::vector<std::string>&) override {}
    void SetCapacityLabel(Medium, const std::string&, double) override {}
    void SetGauge(Medium, int) override {}
    void SetConnectedLook(bool) override {}
    void FocusControl(int id) override { SetFocus(id); }
    bool IsNotActive() const override { return true; }
    void SetNotActive(bool) override {}
    bool IsNoticeUp() const override { return false; }
    void SetNoticeUp(bool) override {}
    void EndMainDialog(int) override {}

  protected:
    bool OnInitDialog() override;
    plat::LRESULT WindowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override;

  private:
    ModeWord mode_;
    RipFrontEnd* front_ = nullptr;
};

}  // namespace sonabrix
