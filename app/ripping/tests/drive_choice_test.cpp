// The drive and bit-rate choices: dialogs 286 and 287, the stored letter mapped back to a
// drive, and the log lines of the drive queries.
#include "ripfront/drive_choice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "base/app_paths.h"
#include "base/settings.h"
#include "fakes.h"
#include "platform/codepage.h"
#include "platform/ui_port.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "ripfront/cd_view.h"
#include "testsupport/temp_env.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;
using testing_fakes::FakeDrive;
using testing_fakes::FakeRipLibrary;
using testing_fakes::FakeWindow;

// Points the install folder at a scratch directory, so the settings file and Quorinlog.txt are
// created there. The DriveChoice's callback always returns anna. That name matches the [Users]
// entry and the anna:BitRate section.
class DriveChoiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        res::InstallDialogTemplates();
        ui_ = std::make_shared<plat::HeadlessUi>();
        plat::InstallUiPort(ui_);
        folder_ = testsupport::ScratchDir("install");
        SetInstallFolder(PathText(folder_));
        log_ = std::make_unique<CQuorinLibLog>(folder_ / "Quorinlog.txt");
        choice_ = std::make_unique<DriveChoice>(state_, *log_, [] { return std::string("anna"); });
        choice_->SetLibrary(&library_);
    }
    void TearDown() override { plat::InstallUiPort(nullptr); }

    void WriteSettings(const std::string& text) {
        // Every settings file starts by listing anna under [Users]; the test's own text follows
        // it.
        std::ofstream(HostPath(SettingsPath()), std::ios::binary) << "[Users]\r\nanna=1\r\n"
                                                                  << text;
    }
    // Replaces the fake drives with one per letter, none holding a disc.
    void Drives(const std::string& letters) {
        library_.drives.clear();
        for (char c : letters) {
            FakeDrive d;
            d.letter = c;
            library_.drives.push_back(d);
        }
    }
    std::string LogText() {
        // The log is destroyed before its file is read, so nothing in the same test may use log_
        // afterwards.
        log_.reset();
        std::ifstream in(folder_ / "Quorinlog.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::shared_ptr<plat::HeadlessUi> ui_;
    fs::path folder_;
    std::unique_ptr<CQuorinLibLog> log_;
    RipState state_;
    FakeRipLibrary library_;
    std::unique_ptr<DriveChoice> choice_;
};

// The stored letter picks the last drive with that letter: F: among E, F, F gives 2. It falls back
// to 0 when the letter is absent or empty, or there are no drives. Without a settings file,
// driveIndex is not touched.
TEST_F(DriveChoiceTest, TheStoredLetterSelectsTheLastDriveWithIt) {
    const struct {
        std::string stored;
        std::string letters;
        int index;
    } cases[] = {
        {"F:", "EFG", 1}, {"F:", "EFF", 2}, {"X:", "EF", 0}, {"", "EF", 0}, {"G:", "", 0},
    };
    for (const auto& c : cases) {
        WriteSettings("[RipDrive]\r\nDrive=" + c.stored + "\r\n");
        Drives(c.letters);
        state_.driveIndex = 7;
        choice_->RestoreDriveSelection();
        EXPECT_EQ(state_.driveIndex, c.index) << c.stored << " in " << c.letters;
    }
    fs::remove(HostPath(SettingsPath()));
    state_.driveIndex = 7;
    choice_->RestoreDriveSelection();  // no settings file: nothing happens
    EXPECT_EQ(state_.driveIndex, 7);
}

// The fake handle 0x1234 appears in the log as 1234, so the handle is written in hex without a
// prefix.
TEST_F(DriveChoiceTest, LogLinesOfTheDriveQueries) {
    WriteSettings("");
    Drives("E");
    choice_->RestoreDriveSelection();
    const std::string log = LogText();
    // "TAVIK_GetNumCdDrives(<handle>,<address>) returned 0 w/numDrives=``1''." and the letter
    // line, without line ends.
    EXPECT_EQ(log.rfind("TAVIK_GetNumCdDrives(1234,", 0), 0u) << log;
    EXPECT_NE(log.find(") returned 0 w/numDrives=``1''.TAVIK_GetCdDriveLetter(1234,0,"),
              std::string::npos)
        << log;
    const std::string last = ") returned 0 w/letter=``E''.";
    ASSERT_GT(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
}

// The dialog opens on the stored F:, which is row 1. F1 produces one help request. Choosing row 0
// and OK stores E: and sets driveIndex to 0. The entries and caption are the dialog's own ANSI
// texts.
TEST_F(DriveChoiceTest, TheDriveDialogListsTheDrivesAndStoresTheChoice) {
    WriteSettings("[RipDrive]\r\nDrive=F:\r\n");
    Drives("EF");
    std::vector<std::string> entries;
    int selectedAtOpen = -1;
    std::string caption;
    ui_->OnDialogOpen(res::IDD_CD_DRIVE, [&](plat::Dialog& d) {
        caption = d.GetWindowText();
        for (int i = 0; i < d.GetCount(res::IDC_DRIVE_COMBO); ++i)
            entries.push_back(d.GetLBText(res::IDC_DRIVE_COMBO, i));
        selectedAtOpen = d.GetCurSel(res::IDC_DRIVE_COMBO);
        d.InputKey(plat::VK_ESCAPE);  // does nothing
        d.InputKey(plat::VK_F1);
        d.InputClickRow(res::IDC_DRIVE_COMBO, 0);
        d.InputClick(plat::IDOK);
    });
    plat::SetProgramHelpFile("/opt/sonabrix/Sonabrix_Cn.chm");
    choice_->OnDriveCommand(nullptr);
    EXPECT_EQ(caption, plat::Utf8ToAnsi("数据读取光驱设置"));
    EXPECT_EQ(entries, (std::vector<std::string>{plat::Utf8ToAnsi("CD驱动器(E:)"),
                                                 plat::Utf8ToAnsi("CD驱动器(F:)")}));
    EXPECT_EQ(selectedAtOpen, 1);
    EXPECT_EQ(ReadSettingText(kRipDriveSection, kRipDriveKey, "", SettingsPath()), "E:");
    EXPECT_EQ(state_.driveIndex, 0);
    EXPECT_EQ(ui_->HelpRequests().size(), 1u);
}

// Without a settings file, neither command opens a dialog and LoadBitRate fails.
TEST_F(DriveChoiceTest, NoSettingsFileNoDialogs) {
    Drives("E");
    choice_->OnDriveCommand(nullptr);
    choice_->OnBitRateCommand(nullptr);
    EXPECT_TRUE(ui_->OpenedDialogs().empty());
    EXPECT_FALSE(choice_->LoadBitRate());
}

// A stored 32, or nothing stored, checks the standard button and loads 32. A stored 16 or 24
// checks LP, and the stored value is loaded as it is.
TEST_F(DriveChoiceTest, BitRateDialog) {
    const struct {
        const char* stored;  // nullptr: none stored
        int checked;
        int loaded;
    } cases[] = {
        {nullptr, res::IDC_BIT_RATE_STANDARD, 32},
        {"32", res::IDC_BIT_RATE_STANDARD, 32},
        {"16", res::IDC_BIT_RATE_LP, 16},
        {"24", res::IDC_BIT_RATE_LP, 24},
    };
    for (const auto& c : cases) {
        WriteSettings(c.stored ? std::string("[anna:BitRate]\r\nBitRate=") + c.stored + "\r\n"
                               : "");
        ASSERT_TRUE(choice_->LoadBitRate());
        EXPECT_EQ(state_.bitRate, c.loaded);
        int checked = 0;
        ui_->OnDialogOpen(res::IDD_BIT_RATE, [&](plat::Dialog& d) {
            checked = d.IsDlgButtonChecked(res::IDC_BIT_RATE_LP) ? res::IDC_BIT_RATE_LP
                      : d.IsDlgButtonChecked(res::IDC_BIT_RATE_STANDARD)
                          ? res::IDC_BIT_RATE_STANDARD
                          : 0;
            d.InputKey(plat::VK_RETURN);  // Enter confirms
        });
        choice_->OnBitRateCommand(nullptr);
        EXPECT_EQ(checked, c.checked) << (c.stored ? c.stored : "none");
        // Confirming writes "32" or "16", whatever was stored.
        const int expected = c.checked == res::IDC_BIT_RATE_LP ? 16 : 32;
        EXPECT_EQ(state_.bitRate, expected);
        EXPECT_EQ(ReadSettingText("anna:BitRate", "BitRate", "", SettingsPath()),
                  std::to_string(expected));
    }
    // The loop's last case left 16 stored, so cancelling after clicking standard must keep 16.
    ui_->OnDialogOpen(res::IDD_BIT_RATE, [](plat::Dialog& d) {
        d.InputClick(res::IDC_BIT_RATE_STANDARD);
        d.InputClick(plat::IDCANCEL);
    });
    choice_->OnBitRateCommand(nullptr);
    EXPECT_EQ(state_.bitRate, 16);  // cancelled: unchanged
}

// Choosing drive 1 makes the attached CdView read that drive's disc at once. The title and the
// single row are filled, and the focus moves to the title box.
TEST_F(DriveChoiceTest, ChoosingAnotherDriveReadsItsDisc) {
    WriteSettings("[RipDrive]\r\nDrive=E:\r\n");
    Drives("EF");
    library_.drives[1].disc = true;
    library_.drives[1].toc = "1+150+999";
    library_.drives[1].title = "Second drive";
    library_.drives[1].tracks = {{"Only", 100}};
    state_.ripStarted = true;
    FakeWindow window;
    CPlayList list;
    CdView view(window, list, state_);
    view.SetLibrary(&library_);
    choice_->SetCdView(&view);
    ui_->OnDialogOpen(res::IDD_CD_DRIVE, [](plat::Dialog& d) {
        d.InputClickRow(res::IDC_DRIVE_COMBO, 1);
        d.InputClick(plat::IDOK);
    });
    choice_->OnDriveCommand(nullptr);
    EXPECT_EQ(state_.driveIndex, 1);
    EXPECT_EQ(window.Controls().GetDlgItemText(res::IDC_CD_TITLE), "Second drive");
    EXPECT_EQ(window.Controls().GetItemCount(res::IDC_TRACK_LIST), 1);
    EXPECT_EQ(window.Controls().GetFocus(), res::IDC_CD_TITLE);
}

}  // namespace
}  // namespace sonabrix
