// The CD view of the main window: list 1000, title box 1089 and size label 1090 against the
// CD information and its store.
#include "ripfront/cd_view.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "base/app_paths.h"
#include "fakes.h"
#include "platform/codepage.h"
#include "platform/ui_port.h"
#include "res/strings.h"
#include "testsupport/temp_env.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;
using testing_fakes::FakeDrive;
using testing_fakes::FakeRipLibrary;
using testing_fakes::FakeTrack;
using testing_fakes::FakeWindow;

// Each test gets a headless UI port and a scratch data folder for the play list's store. It also
// gets a started rip state and one fake drive holding a disc titled Disc with tracks of 179, 61
// and 3600 seconds. A CdView draws into a fake main window.
class CdViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        res::InstallDialogTemplates();
        // The port is installed before the view exists, so every box, answer and dialog goes
        // through ui_.
        ui_ = std::make_shared<plat::HeadlessUi>();
        plat::InstallUiPort(ui_);
        data_ = testsupport::ScratchDir("data");
        list_.InitStore(PathText(data_));
        state_.ripStarted = true;
        FakeDrive drive;
        drive.disc = true;
        drive.toc = "1+150+13575+27000";
        drive.title = "Disc";
        drive.tracks = {{"One", 179}, {"Two", 61}, {"Three", 3600}};
        library_.drives.push_back(drive);
        window_ = std::make_unique<FakeWindow>();
        view_ = std::make_unique<CdView>(*window_, list_, state_);
        view_->SetLibrary(&library_);
    }
    // The view goes before the window it draws into. The UI port is removed last so no later test
    // reaches this fake.
    void TearDown() override {
        view_.reset();
        window_.reset();
        plat::InstallUiPort(nullptr);
    }

    plat::Dialog& Controls() { return window_->Controls(); }
    std::string Row(int i) { return Controls().GetItemText(res::IDC_TRACK_LIST, i, 0); }
    int Rows() { return Controls().GetItemCount(res::IDC_TRACK_LIST); }
    std::string TitleBox() { return Controls().GetDlgItemText(res::IDC_CD_TITLE); }

    std::shared_ptr<plat::HeadlessUi> ui_;
    fs::path data_;
    CPlayList list_;
    RipState state_;
    FakeRipLibrary library_;
    std::unique_ptr<FakeWindow> window_;
    std::unique_ptr<CdView> view_;
};

// Reading a disc gives 1. The estimate for 179 s is 179 × 4096 = 733184 bytes, shown as 0733184.
// File names follow the track number.
TEST_F(CdViewTest, AReadDiscFillsTheListTitleAndEstimates) {
    ASSERT_EQ(view_->RefreshCdView(), 1);
    ASSERT_EQ(Rows(), 3);
    EXPECT_EQ(Row(0), "One");
    EXPECT_EQ(Controls().GetItemText(res::IDC_TRACK_LIST, 2, 1), "1:00:00");
    EXPECT_TRUE(Controls().GetCheck(res::IDC_TRACK_LIST, 1));  // a reload ticks every track
    EXPECT_EQ(TitleBox(), "Disc");
    EXPECT_EQ(list_.Track(0).fileName, "trc00001.mv2");
    EXPECT_EQ(list_.Track(0).sizeText, "0733184");
    EXPECT_TRUE(window_->GetMode() & kModeCdRead);
    EXPECT_TRUE(window_->GetMode() & kModeTitleNotEmpty);
    EXPECT_FALSE(state_.tooManyTracks);
}

// Tracks past 99 are dropped from both the list control and the play list, and tooManyTracks
// records that the disc was cut.
TEST_F(CdViewTest, ACdWith120TracksShows99Rows) {
    library_.drives[0].tracks.assign(120, FakeTrack{"t", 10});
    view_->RefreshCdView();
    EXPECT_EQ(Rows(), 99);
    EXPECT_EQ(list_.TrackCount(), 99);
    EXPECT_TRUE(state_.tooManyTracks);
}

// Names over 36 bytes are shown cut with a tilde at the end, and a cut never keeps half of the
// two-byte string han.
TEST_F(CdViewTest, RowsShowNamesCutTo36Bytes) {
    const std::string han = "\xC7\xFA";
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {std::string(36, 'a'), std::string(36, 'a')},
        {std::string(37, 'a'), std::string(35, 'a') + "~"},
        {std::string(34, 'a') + han + "b", std::string(34, 'a') + "~"},
        {std::string(35, 'a') + han, std::string(34, 'a') + "~"},
    };
    library_.drives[0].tracks.clear();
    for (const auto& c : cases)
        library_.drives[0].tracks.push_back({c.name, 10});
    view_->RefreshCdView();
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Row(i), cases[i].shown) << i;
        EXPECT_EQ(list_.Track(i).name, cases[i].name) << i;  // the list keeps the whole name
    }
}

// Editing opens only on the row given to SetRenameTarget and only with no modifier held. An empty
// name is refused, and the disc's name stays unstored. A 40-byte name is stored whole but shown as
// 35 bytes plus a tilde.
TEST_F(CdViewTest, ClearingATrackNameReopensTheEditor) {
    view_->RefreshCdView();
    std::string text;
    EXPECT_FALSE(view_->BeginTrackNameEdit(1, false, &text));  // not the remembered row
    view_->SetRenameTarget(1);
    EXPECT_FALSE(view_->BeginTrackNameEdit(1, true, &text));  // Ctrl or Shift held
    ASSERT_TRUE(view_->BeginTrackNameEdit(1, false, &text));
    EXPECT_EQ(text, "Two");
    EXPECT_FALSE(view_->EndTrackNameEdit(1, ""));
    EXPECT_EQ(list_.Track(1).name, "Two");
    EXPECT_FALSE(list_.Track(1).nameStored);
    EXPECT_TRUE(view_->EndTrackNameEdit(1, std::string(40, 'N')));
    EXPECT_TRUE(list_.Track(1).nameStored);
    EXPECT_EQ(Row(1), std::string(35, 'N') + "~");
}

TEST_F(CdViewTest, TheSameStoredEditsComeBackWhenTheDiscReturns) {
    view_->RefreshCdView();
    Controls().SetDlgItemText(res::IDC_CD_TITLE, "My title");
    view_->OnTitleChanged();
    view_->SetRenameTarget(2);
    view_->EndTrackNameEdit(2, "Drei");

    // While the disc is out the view is empty. When it comes back, the stored title and track name
    // return, and unedited tracks show the disc's names again.
    library_.drives[0].disc = false;  // taken out: the poll saves and clears
    view_->OnPollTimer();
    EXPECT_EQ(Rows(), 0);
    EXPECT_EQ(TitleBox(), "");
    EXPECT_FALSE(window_->GetMode() & kModeCdRead);

    library_.drives[0].disc = true;
    view_->OnPollTimer();
    EXPECT_EQ(TitleBox(), "My title");
    EXPECT_EQ(Row(2), "Drei");
    EXPECT_EQ(Row(0), "One");
}

TEST_F(CdViewTest, ForgettingTheEditsBringsTheDiscTextsBack) {
    view_->RefreshCdView();
    view_->SetRenameTarget(0);
    view_->EndTrackNameEdit(0, "Edited");
    Controls().SetDlgItemText(res::IDC_CD_TITLE, "Edited title");
    view_->OnTitleChanged();
    // Saving and reloading first makes the store files exist, so ForgetStored has something to
    // delete.
    list_.SaveEdits();
    view_->MarkReload();
    view_->RefreshCdView();
    ASSERT_EQ(Row(0), "Edited");
    const std::string tocFile = list_.TocFilePath();

    // No keeps the edits. Yes restores the disc's title and names and removes the stored TOC file.
    // Both answers came from the same warning box, which is checked on its second showing.
    ui_->QueueAnswer(plat::IDNO);
    view_->ForgetStored();
    EXPECT_EQ(Row(0), "Edited");

    ui_->QueueAnswer(plat::IDYES);
    view_->ForgetStored();
    EXPECT_EQ(Row(0), "One");
    EXPECT_EQ(TitleBox(), "Disc");
    EXPECT_FALSE(fs::exists(HostPath(tocFile)));
    const auto boxes = ui_->Boxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[1].text, res::LoadString(res::IDS_FORGET_CD_QUESTION));
    EXPECT_EQ(boxes[1].caption, res::LoadString(res::IDS_APP_CAPTION));
    EXPECT_EQ(boxes[1].flags, plat::MB_YESNO | plat::MB_ICONWARNING | plat::MB_DEFBUTTON2);
}

TEST_F(CdViewTest, AFailedSaveWarnsAndTheViewGoesOn) {
    view_->RefreshCdView();
    const fs::path cdl = HostPath(list_.TitleFilePath());
    // Junk in the title file makes the save at the next poll fail.
    std::ofstream(cdl, std::ios::binary | std::ios::trunc) << "not a title file";
    view_->SetRenameTarget(0);
    view_->EndTrackNameEdit(0, "Edited");
    library_.drives[0].disc = false;
    view_->OnPollTimer();
    const auto boxes = ui_->Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, res::LoadString(res::IDS_STORE_EDIT_FAILED) +
                                 plat::Utf8ToAnsi("\r\n（错误代码: E0010011）"));
    EXPECT_EQ(boxes[0].caption, res::LoadString(res::IDS_APP_TITLE));
    EXPECT_EQ(boxes[0].flags, plat::MB_ICONWARNING);
}

TEST_F(CdViewTest, SizeLabelOnlyWhileConnected) {
    view_->RefreshCdView();
    const auto label = [&] { return Controls().GetDlgItemText(res::IDC_TRACK_SIZE); };
    EXPECT_EQ(label(), "0.0MB");
    window_->SetMode(true, kModeConnected);
    view_->UpdateSizeLabel();
    // (180 + 62 + 3601) s * 4096 = 15740928 bytes = 15.01 MB, + 0.05 -> 15.1
    EXPECT_EQ(label(), "15.1MB");
    // Unticking the 3601 s track leaves (180 + 62) × 4096 = 991232 bytes.
    view_->OnTrackChecked(2, false);
    EXPECT_EQ(label(), "1.0MB");  // 991232 bytes = 0.945 MB
    window_->SetNotActive(true);
    view_->UpdateSizeLabel();
    EXPECT_EQ(label(), "0.0MB");
}

// A title over 128 bytes is refused with a box, and the focus goes back to the title box; 128
// bytes passes.
TEST_F(CdViewTest, ATooLongTitleKeepsTheFocus) {
    view_->RefreshCdView();
    Controls().SetDlgItemText(res::IDC_CD_TITLE, std::string(129, 't'));
    Controls().SetFocus(res::IDC_TRACK_LIST);
    EXPECT_FALSE(view_->OnTitleKillFocus());
    EXPECT_EQ(Controls().GetFocus(), res::IDC_CD_TITLE);
    ASSERT_EQ(ui_->Boxes().size(), 1u);
    EXPECT_EQ(ui_->Boxes()[0].text, res::LoadString(res::IDS_TITLE_TOO_LONG));
    Controls().SetDlgItemText(res::IDC_CD_TITLE, std::string(128, 't'));
    EXPECT_TRUE(view_->OnTitleKillFocus());
}

}  // namespace
}  // namespace sonabrix
