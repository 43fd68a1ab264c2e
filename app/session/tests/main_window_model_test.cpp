// The main window's state in the control model: panels, send buttons, delete buttons.
#include "session/main_window_model.h"

#include <gtest/gtest.h>

#include "res/dialogs.h"
#include "session/session_host_dialog.h"

namespace sonabrix {
namespace {

// Each test builds a fresh SessionHostDialog with no parent and checks what the model did by
// reading control state back from that dialog.
class MainWindowModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        res::InstallDialogTemplates();
        // An ASSERT in SetUp ends the test before its body runs, so no test body works on a dialog
        // whose creation failed.
        ASSERT_TRUE(dialog_.Create(nullptr, false));
    }
    // The window is destroyed after every test; the next test creates its own dialog.
    void TearDown() override { dialog_.DestroyWindow(); }

    SessionHostDialog dialog_;
    // This binding relies on declaration order: dialog_ is declared above, so it is constructed
    // before Window() is called here. Swapping the two members would call Window() on an
    // unconstructed dialog.
    MainWindowModel& window_ = dialog_.Window();
};

TEST_F(MainWindowModelTest, PanelsAndSendButtons) {
    // These three flags leave the internal list visible and the card gauge hidden.
    window_.ShowPanels(true, false, true);
    EXPECT_TRUE(dialog_.IsWindowVisible(res::IDC_INTERNAL_LIST));
    EXPECT_FALSE(dialog_.IsWindowVisible(res::IDC_CARD_GAUGE));
    EXPECT_EQ(dialog_.GetControl(res::IDC_CARD_PANEL)->images, std::vector<int>{211});
    // No CD read: no send button, whatever is checked.
    EXPECT_FALSE(dialog_.IsWindowEnabled(res::IDC_SEND_INTERNAL));
    EXPECT_EQ(dialog_.GetControl(res::IDC_SEND_INTERNAL_LABEL)->images, std::vector<int>{219});

    // A checked track and kModeCdRead are both set before ShowPanels runs again, and after that
    // both send buttons are enabled.
    dialog_.InsertItem(res::IDC_TRACK_LIST, 0, "Track 1");
    dialog_.SetCheck(res::IDC_TRACK_LIST, 0, true);
    window_.SetMode(true, kModeCdRead);
    window_.ShowPanels(true, true, true);
    EXPECT_TRUE(dialog_.IsWindowEnabled(res::IDC_SEND_INTERNAL));
    EXPECT_TRUE(dialog_.IsWindowEnabled(res::IDC_SEND_CARD));
    EXPECT_EQ(dialog_.GetControl(res::IDC_SEND_CARD_LABEL)->images, std::vector<int>{220});

    // While a batch of check changes runs, the panels wait for its end.
    window_.BeginTrackCheckBatch();
    window_.ShowPanels(false, false, true);
    // The card list keeps the state it had before the batch began, which shows the ShowPanels call
    // inside the batch has not been applied yet.
    EXPECT_TRUE(dialog_.IsWindowVisible(res::IDC_CARD_LIST));
    window_.EndTrackCheckBatch();
}

TEST_F(MainWindowModelTest, DeleteButtonFollowsTheFocusedList) {
    window_.SetMode(true, kModeConnected);
    window_.SetTitleRows(Medium::Card, {"One", "Two"});
    // Row 1 of two is selected in the card list. With focus there, the card delete button is shown
    // and enabled, and kModeFocusCard is set in the mode.
    dialog_.SetItemState(res::IDC_CARD_LIST, 1, plat::LVIS_SELECTED, plat::LVIS_SELECTED);
    dialog_.SetFocus(res::IDC_CARD_LIST);
    window_.UpdateDeleteButton();
    EXPECT_TRUE(dialog_.IsWindowVisible(res::IDC_DELETE_CARD));
    EXPECT_TRUE(dialog_.IsWindowEnabled(res::IDC_DELETE_CARD));
    EXPECT_FALSE(dialog_.IsWindowVisible(res::IDC_DELETE_INTERNAL));
    EXPECT_EQ(window_.GetMode() & kModeFocusCard, kModeFocusCard);
    EXPECT_EQ(dialog_.GetControl(res::IDC_DELETE_LABEL)->images, std::vector<int>{214});

    // The track list has no selection, so the internal delete button shows but stays disabled, and
    // neither focus bit remains in the mode.
    dialog_.SetFocus(res::IDC_TRACK_LIST);
    window_.UpdateDeleteButton();
    EXPECT_TRUE(dialog_.IsWindowVisible(res::IDC_DELETE_INTERNAL));
    EXPECT_FALSE(dialog_.IsWindowEnabled(res::IDC_DELETE_INTERNAL));
    EXPECT_FALSE(dialog_.IsWindowVisible(res::IDC_DELETE_CARD));
    EXPECT_EQ(window_.GetMode() & (kModeFocusCard | kModeFocusInternal), 0u);
    EXPECT_EQ(dialog_.GetControl(res::IDC_DELETE_LABEL)->images, std::vector<int>{215});
}

TEST_F(MainWindowModelTest, LabelsGaugesAndConnectButton) {
    // The label text is built printf-style: the format "free %.1fGB" with 1.9 yields "free 1.9GB".
    window_.SetCapacityLabel(Medium::Card, "free %.1fGB", 1.9);
    EXPECT_EQ(dialog_.GetDlgItemText(res::IDC_CARD_CAPACITY), "free 1.9GB");
    window_.SetGauge(Medium::Internal, 42);
    EXPECT_EQ(dialog_.GetControl(res::IDC_INTERNAL_GAUGE)->value, 42);
    // Each look sets a pair of images on the connect button, and switching back replaces the pair
    // rather than adding to it.
    window_.SetConnectedLook(true);
    EXPECT_EQ(dialog_.GetControl(res::IDC_CONNECT)->images, (std::vector<int>{187, 188}));
    window_.SetConnectedLook(false);
    EXPECT_EQ(dialog_.GetControl(res::IDC_CONNECT)->images, (std::vector<int>{222, 223}));
}

}  // namespace
}  // namespace sonabrix
