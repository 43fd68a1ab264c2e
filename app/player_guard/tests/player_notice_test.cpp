// The media player notice for event 120: shown only when nothing else is going on, with the
// window's commands resting while it is up.
#include <gtest/gtest.h>

#include "guard_fixture.h"
#include "player_guard/player_notice.h"

namespace sonabrix::testing {
namespace {

// A main window of which the notice uses the mode word, the notice flag and the handle.
class NoticeWindow : public MainWindow {
  public:
    // The notice's Controls are a dialog built from the main window's template.
    NoticeWindow() : dialog_(res::IDD_MAIN) {}
    // Headless: there is no real window, so the handle is null.
    plat::HWND GetSafeHwnd() const override { return nullptr; }
    plat::Dialog& Controls() override { return dialog_; }
    // The notice reads and sets its bits through ModeWord.
    plat::DWORD GetMode() const override { return mode_.Get(); }
    void SetMode(bool set, plat::DWORD bit) override { mode_.SetMode(set, bit); }
    // Apart from the mode and the notice flag, the members do nothing here.
    void ShowPanels(bool, bool, bool) override {}
    void UpdateDeleteButton() override {}
    void SetTitleRows(Medium, const std::vector<std::string>&) override {}
    void SetCapacityLabel(Medium, const std::string&, double) override {}
    void SetGauge(Medium, int) override {}
    void SetConnectedLook(bool) override {}
    void FocusControl(int) override {}
    bool IsNotActive() const override { return false; }
    void SetNotActive(bool) override {}
    bool IsNoticeUp() const override { return noticeUp_; }
    void SetNoticeUp(bool up) override { noticeUp_ = up; }
    void EndMainDialog(int) override {}

  private:
    plat::Dialog dialog_;
    ModeWord mode_;
    bool noticeUp_ = false;
};

class PlayerNoticeTest : public GuardTest {};

TEST_F(PlayerNoticeTest, ShownOnlyWhenNothingElseRuns) {
    // Shown when idle or merely connected with a CD read; refused while ripping, while sending to
    // internal memory or the card, or while another notice is up.
    struct Case {
        const char* what;
        bool ripping;
        plat::DWORD mode;
        bool noticeUp;
        bool shown;
    } cases[] = {
        {"idle", false, 0, false, true},
        {"connected, CD read", false, kModeConnected | kModeCdRead, false, true},
        {"ripping", true, 0, false, false},
        {"sending to internal memory", false, kModeInternalBusy, false, false},
        {"sending to the card", false, kModeCardBusy, false, false},
        {"a notice is up", false, 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NoticeWindow window;
        window.SetMode(true, c.mode);
        window.SetNoticeUp(c.noticeUp);
        bool upWhileShown = false;
        std::vector<int> icon;
        std::string text;
        // Runs as the notice opens, so it sees the notice flag while the notice is up, along with
        // its icon and text.
        ui_->OnDialogOpen(res::IDD_WMP_MESSAGE, [&](plat::Dialog& d) {
            upWhileShown = window.IsNoticeUp();
            icon = d.GetControl(res::IDC_WMP_ICON)->images;
            text = d.GetDlgItemText(res::IDC_WMP_TEXT);
            // Escape and the close box leave it open; OK closes it.
            d.InputKey(plat::VK_ESCAPE);
            d.InputClose();
            d.InputClick(plat::IDOK);
        });
        // Counted before the call, so the difference is what this call opened.
        const std::size_t opened = ui_->OpenedDialogs().size();
        EXPECT_EQ(ShowPlayerNotice(window, c.ripping), c.shown);
        EXPECT_EQ(ui_->OpenedDialogs().size() - opened, c.shown ? 1u : 0u);
        // Afterwards the flag is as it was before: it is set only while this notice is up, and a
        // flag from an earlier notice is left alone.
        EXPECT_EQ(window.IsNoticeUp(), c.noticeUp);
        if (c.shown) {
            EXPECT_TRUE(upWhileShown);
            EXPECT_EQ(icon, std::vector<int>{res::IDI_WARNING});
            // The expected text goes through the same ANSI conversion as the dialog's texts.
            EXPECT_EQ(text, plat::Utf8ToAnsi("本软件使用中，不可使用Windows Media Player。"
                                             "Windows Media Player已结束。"));
        }
        // A new port per case, so one case's open handler and dialog count do not reach the next.
        ui_ = std::make_shared<plat::HeadlessUi>();
        plat::InstallUiPort(ui_);
    }
}

}  // namespace
}  // namespace sonabrix::testing
