// The main window's state as the device session and the other flows change it, kept in the
// control model of dialog 102 so that every view (the Qt window, the command line, tests)
// only renders it: the mode word, the two medium panels (lists 1001/1002, capacity labels
// 1013/1014, gauges 1076/1077, panel pictures 1044/1045), the send buttons and their labels,
// the delete buttons, and the Connect button's look.
#pragma once

#include "base/main_window.h"
#include "platform/dialog.h"

namespace sonabrix {

class MainWindowModel : public MainWindow {
  public:
    // `dialog` holds the controls of dialog 102 and outlives this object.
    explicit MainWindowModel(plat::Dialog& dialog);

    plat::HWND GetSafeHwnd() const override { return dialog_.GetSafeHwnd(); }
    plat::Dialog& Controls() override { return dialog_; }

    plat::DWORD GetMode() const override { return mode_.Get(); }
    void SetMode(bool set, plat::DWORD bit) override { mode_.SetMode(set, bit); }

    // A panel shows its list, label and gauge, its shown picture and an enabled list; its
    // send button is enabled when the CD has been read and a track is checked. A hidden panel
    // hides them and disables its send button. Nothing changes while a batch of track check
    // changes runs (BeginTrackCheckBatch).
    void ShowPanels(bool internal, bool card, bool redraw) override;
    void UpdateDeleteButton() override;
    void SetTitleRows(Medium medium, const std::vector<std::string>& rows) override;
    void SetCapacityLabel(Medium medium, const std::string& format, double value) override;
    void SetGauge(Medium medium, int usedWidth) override;
    void SetConnectedLook(bool connected) override;
    void FocusControl(int id) override { dialog_.SetFocus(id); }

    bool IsNotActive() const override { return notActive_; }
    void SetNotActive(bool notActive) override { notActive_ = notActive; }
    bool IsNoticeUp() const override { return noticeUp_; }
    void SetNoticeUp(bool up) override { noticeUp_ = up; }

    void EndMainDialog(int result) override { dialog_.EndDialog(result); }

    // Batches of track check changes nest; panels are not touched while one runs.
    void BeginTrackCheckBatch() { ++checkBatch_; }
    void EndTrackCheckBatch();

  private:
    bool AnyTrackChecked() const;

    plat::Dialog& dialog_;
    ModeWord mode_;
    bool notActive_ = true;
    bool noticeUp_ = false;
    int checkBatch_ = 0;
};

}  // namespace sonabrix
