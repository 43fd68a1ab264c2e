// The main dialog's start-up and shut-down: their order, every failure branch, and the
// routing of commands, timers and messages once it runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/function_menu.h"
#include "base/settings.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/sysevents.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "shell_fixture.h"

namespace sonabrix::testing {
namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// Adds helpers that compute the expected backup folder path and the exact strings the fake parts
// record in world_.calls, so tests can compare whole call sequences and message boxes against
// resource strings.
class InitDialogTest : public ShellTest {
  protected:
    // The program's data folder under the fixture's local application data folder; every expected
    // backup path is built from it.
    std::string Data() const { return PathText(data_ / "Sonabrix"); }
    // The same folder FakeBackup::NewBackupFolderName returns on every call, so it is the backup
    // folder of each run that gets as far as the backup step.
    std::string ThisRunsBackup() const { return JoinPath(Data(), "WMP_BACK_130101000000"); }
    // Matches what FakeBackup::RunBackupRestore records with registry true, "PLAYER" being
    // FakeBackup's player data folder; a files-only call would carry " (files only)" and not
    // match.
    std::string BackupCall() const { return "backup.backup PLAYER -> " + ThisRunsBackup(); }
    std::string RestoreCall() const { return "backup.restore " + ThisRunsBackup() + " -> PLAYER"; }

    // Compares the message boxes shown, in order, with pairs of string resource ids for text and
    // caption; the count is asserted first so the indexing below stays in range, and a mismatch
    // prints every box text.
    void ExpectBoxes(const std::vector<std::pair<int, int>>& textAndCaption) {
        auto boxes = ui_->Boxes();
        ASSERT_EQ(boxes.size(), textAndCaption.size()) << ::testing::PrintToString(BoxTexts());
        for (std::size_t i = 0; i < boxes.size(); ++i) {
            EXPECT_EQ(boxes[i].text, res::LoadString(textAndCaption[i].first)) << i;
            EXPECT_EQ(boxes[i].caption, res::LoadString(textAndCaption[i].second)) << i;
        }
    }
    // True if the exact string was recorded at least once, in any position.
    bool Called(const std::string& what) const {
        return std::find(world_.calls.begin(), world_.calls.end(), what) != world_.calls.end();
    }
};

// RunApp's default callback records "running" and then posts the close click, so every call after
// "running" belongs to shut-down: the store saves first, and the player data is restored only
// after ripping.deinit and before the service wait.
TEST_F(InitDialogTest, StartAndShutDownInTheirOrder) {
    RunApp();
    const Calls expected = {
        "backup.find",
        "backup.new",
        BackupCall(),
        "session.configure",
        "ripping.version",
        "service.stop",
        "ripping.init",
        "store.init",
        "drive.select",
        "session.reset",
        "session.connect",
        "running",
        // shut-down
        "store.save",
        "ripping.deinit",
        RestoreCall(),
        "service.restore 30000",
    };
    // Whole-vector equality, so any extra, missing or reordered call fails.
    EXPECT_EQ(world_.calls, expected);
    EXPECT_TRUE(ui_->Boxes().empty()) << ::testing::PrintToString(BoxTexts());
    // SetUp starts dialogResult_ at -2, so 0 here shows the dialog really ended with result 0.
    EXPECT_EQ(dialogResult_, 0);
    // The close button with the link down writes the end banner.
    EXPECT_NE(LogText().find(plat::Utf8ToShiftJis("---- 終了(")), std::string::npos);
    // The log's last bytes are the banner's closing marker and a blank line, so nothing is written
    // after the end banner.
    EXPECT_TRUE(LogText().ends_with("----<<\r\n\r\n"));
}

// Inspects the main window while it runs; the callback returns true, so RunApp closes it
// afterwards.
TEST_F(InitDialogTest, TheRunningWindowLooksReady) {
    RunApp("", [&](CQuorinDlg& d) {
        EXPECT_EQ(d.GetWindowText(), res::LoadString(res::IDS_APP_TITLE));
        EXPECT_EQ(d.GetFocus(), res::IDC_CD_TITLE);
        EXPECT_FALSE(d.IsWindowEnabled(res::IDC_SEND_INTERNAL));
        EXPECT_FALSE(d.IsWindowEnabled(res::IDC_SEND_CARD));
        EXPECT_EQ(d.GetControl(res::IDC_SEND_INTERNAL_LABEL)->images, std::vector<int>{219});
        EXPECT_EQ(d.GetControl(res::IDC_SEND_CARD_LABEL)->images, std::vector<int>{221});
        EXPECT_EQ(d.GetControl(res::IDC_DELETE_LABEL)->images, std::vector<int>{215});
        EXPECT_EQ(Utf8(d.GetDlgItemText(res::IDC_INTERNAL_CAPACITY)), "可追加容量估算 约  0.0MB");
        EXPECT_TRUE(d.GetControl(res::IDC_TRACK_LIST)->exStyle & plat::LVS_EX_CHECKBOXES);
        EXPECT_EQ(d.GetColumnCount(res::IDC_TRACK_LIST), 2);
        EXPECT_TRUE(d.IsNotActive());
        EXPECT_EQ(d.GetMode() & kModeConnected, 0u);
        EXPECT_TRUE(d.BackupTaken());
        EXPECT_TRUE(d.RippingReady());
        // The timer id is set only when the service was stopped, which the default World's version
        // answer causes, as the start-up sequence in the first test shows.
        EXPECT_EQ(d.ServiceTimerId(), kServiceTimer);
        EXPECT_EQ(InstallFolder(), PathText(install_));
        EXPECT_EQ(DataFolder(), Data());
        // The transport settings come from the Retry key.
        EXPECT_EQ(d.Transport().pktIoTimeout, 1500u);
        EXPECT_EQ(d.Transport().obexPktNumRetry, 2);
        // SetUp creates the Timeout key without any values, so these two numbers do not come from
        // that key's values.
        EXPECT_EQ(d.Timeouts().putCmdRemove, 0);
        EXPECT_EQ(d.Timeouts().connect, 127);
        return true;
    });
    EXPECT_TRUE(reachedRunning_);
    // FakeSession::Configure copies what it receives into world_.transport, so this checks what
    // the session was actually given, not only what the dialog holds.
    EXPECT_EQ(world_.transport.obexPacketTimeout, 2500u);
}

// Each breakage removes one piece of the installation data SetUp wrote; every one must end with
// the same error box before any backup is taken.
TEST_F(InitDialogTest, MissingInstallationDataEndsWithString285) {
    const std::vector<std::function<void()>> breakages = {
        [] { plat::RegDeleteTree(plat::HKEY_LOCAL_MACHINE, kRetryKey); },
        [] { plat::RegDeleteTree(plat::HKEY_LOCAL_MACHINE, kTimeoutKey); },
        [] { plat::RegDeleteTree(plat::HKEY_LOCAL_MACHINE, kAppPathsKey); },
        [] {
            plat::RegKey k;
            // Deletes only the value and leaves the key, a different branch from a missing key.
            k.Open(plat::HKEY_LOCAL_MACHINE, kAppPathsKey, plat::KEY_ALL_ACCESS);
            k.DeleteValue(kAppPathsValue);
        },
    };
    for (std::size_t i = 0; i < breakages.size(); ++i) {
        // Rebuilds a fresh scratch root, registry and headless UI, since the previous iteration's
        // run already used them.
        SetUp();
        world_ = World{};
        breakages[i]();
        RunApp();
        ExpectBoxes({{285, 138}});
        EXPECT_EQ(ui_->Boxes()[0].flags, plat::MB_OK | plat::MB_ICONERROR);
        EXPECT_FALSE(reachedRunning_) << i;
        EXPECT_EQ(dialogResult_, 0) << i;
        // Nothing was backed up, so nothing is restored; the shut-down still runs.
        EXPECT_EQ(world_.calls, (Calls{"store.save", "service.restore 30000"})) << i;
        reachedRunning_ = false;
    }
}

// A registered install path of "D:\" loses its trailing backslash, so joining the settings file
// name gives a single separator.
TEST_F(InitDialogTest, ADriveRootInstallFolderLosesItsBackslash) {
    plat::RegKey key;
    ASSERT_EQ(key.Open(plat::HKEY_LOCAL_MACHINE, kAppPathsKey, plat::KEY_ALL_ACCESS),
              plat::ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(kAppPathsValue, "D:\\"), plat::ERROR_SUCCESS);
    // The settings file must exist in that drive's folder, or start-up would fail the way
    // AMissingSettingsFileRestoresThisRunsBackupOnce shows.
    fs::create_directories(plat::DriveFolder('D'));
    std::ofstream(plat::DriveFolder('D') / kSettingsFileName) << "[Users]\r\nanna=1\r\n";
    RunApp("", [](CQuorinDlg&) {
        EXPECT_EQ(InstallFolder(), "D:");
        EXPECT_EQ(SettingsPath(), "D:\\Sonabrix_Cn.cfg");
        return true;
    });
    EXPECT_TRUE(reachedRunning_);
}

// The queued Yes answers the leftover-backup question; the leftover is restored into the player
// folder, the second box follows, and only then does this run take its own backup.
TEST_F(InitDialogTest, LeftoverBackupRestoredWhenTheUserAgrees) {
    world_.leftover = "WMP_BACK_130102080000";
    ui_->QueueAnswer(plat::IDYES);
    RunApp();
    ExpectBoxes({{289, 234}, {235, 226}});
    EXPECT_EQ(ui_->Boxes()[0].flags, plat::MB_ICONWARNING | plat::MB_YESNO);
    EXPECT_EQ(ui_->Boxes()[1].flags, plat::MB_OK | plat::MB_ICONWARNING);
    // At least four calls, so indexing [1] and [2] below stays in range.
    ASSERT_GE(world_.calls.size(), 4u);
    EXPECT_EQ(world_.calls[1],
              "backup.restore " + JoinPath(Data(), "WMP_BACK_130102080000") + " -> PLAYER");
    EXPECT_EQ(world_.calls[2], "backup.new");  // then this run's own backup
    EXPECT_TRUE(reachedRunning_);
}

// onCall fires inside FakeBackup::FindLeftoverBackup, after the program's earlier running check;
// the once flag keeps later calls from setting it again.
TEST_F(InitDialogTest, LeftoverBackupWithThePlayerRunningEndsTheProcess) {
    world_.leftover = "WMP_BACK_130102080000";
    ui_->QueueAnswer(plat::IDYES);
    player_->running = false;
    bool once = true;
    // The player starts after the process checks, before the question is answered.
    world_.onCall = [&](const std::string& what) {
        if (what == "backup.find" && once) {
            player_->running = true;
            once = false;
        }
    };
    RunApp();
    ExpectBoxes({{289, 234}, {227, 167}});
    // RunApp replaces process termination with a recorder, so the test survives and the exit code
    // 0 can be checked; no backup of this run is made.
    EXPECT_EQ(terminations_, std::vector<plat::DWORD>{0});
    EXPECT_FALSE(Called("backup.new"));
    EXPECT_FALSE(reachedRunning_);
}

// Answering No shows the second box and ends the dialog with 0; only the store save and service
// restore of the shut-down follow the search.
TEST_F(InitDialogTest, DecliningTheLeftoverBackupEndsTheProgram) {
    world_.leftover = "WMP_BACK_130102080000";
    ui_->QueueAnswer(plat::IDNO);
    RunApp();
    ExpectBoxes({{289, 234}, {233, 226}});
    EXPECT_EQ(dialogResult_, 0);
    EXPECT_FALSE(reachedRunning_);
    // Neither restored nor backed up, not even at the end.
    EXPECT_EQ(world_.calls, (Calls{"backup.find", "store.save", "service.restore 30000"}));
}

// backupCode makes FakeBackup::RunBackupRestore fail for backups only; the box text carries the
// code, the partial folder is deleted, and the shut-down runs without a restore.
TEST_F(InitDialogTest, AFailedBackupShowsItsCodeAndDeletesThePartialFolder) {
    world_.backupCode = kErrBackupNoSource;
    RunApp();
    ASSERT_EQ(ui_->Boxes().size(), 1u);
    EXPECT_EQ(BoxTexts()[0],
              "Windows Media Player数据的备份处理失败了。\r\n（错误代码: E0010003）");
    EXPECT_EQ(ui_->Boxes()[0].caption, res::LoadString(res::IDS_ERROR_CAPTION));
    EXPECT_EQ(ui_->Boxes()[0].flags, plat::MB_OK | plat::MB_ICONERROR);
    EXPECT_EQ(world_.calls,
              (Calls{"backup.find", "backup.new", BackupCall(), "backup.delete " + ThisRunsBackup(),
                     "store.save", "service.restore 30000"}));
}

// A missing settings file and a folder in its place both fail after this run's backup; the failure
// restores it once, and the shut-down does not restore again.
TEST_F(InitDialogTest, AMissingSettingsFileRestoresThisRunsBackupOnce) {
    for (bool folderInstead : {false, true}) {
        SetUp();
        world_ = World{};
        // SetUp wrote the settings file; removing it here sets up both variants.
        fs::remove(install_ / kSettingsFileName);
        if (folderInstead)
            fs::create_directory(install_ / kSettingsFileName);
        RunApp();
        ExpectBoxes({{285, 138}, {235, 226}});
        EXPECT_EQ(world_.calls, (Calls{"backup.find", "backup.new", BackupCall(), RestoreCall(),
                                       "store.save", "service.restore 30000"}));
    }
}

// Each Result is what FakeRipping::Init returns; the second member differs between cases, yet the
// call sequence and the second box are the same for all.
TEST_F(InitDialogTest, RippingStartFailures) {
    struct Case {
        RippingStart::Result result;
        std::string text;
    };
    const Case cases[] = {
        {{kErrNoCdDrive, true},
         "不存在CD/DVD驱动器。\n请确认硬件构成后启动软件。\r\n（错误代码: E0010008）"},
        {{kErrRipWorkFolder, false}, "抓轨处理操作文件夹没有制作成功。\r\n（错误代码: E0010007）"},
        {{0xE0020002, false},
         "其他程序正在使用Dynamic Link Library "
         "TAVIK_CN.DLL。\n若不关闭使用中的程序，本软件无法使用。"
         "\r\n（错误代码: E0020002）"},
    };
    for (const Case& c : cases) {
        SetUp();
        world_ = World{};
        world_.ripping = c.result;
        RunApp();
        // Two boxes: the failure text, then the library restore notice.
        ASSERT_EQ(ui_->Boxes().size(), 2u);
        EXPECT_EQ(BoxTexts()[0], c.text);
        EXPECT_EQ(ui_->Boxes()[1].text, res::LoadString(res::IDS_LIBRARY_RESTORE));
        // Restored once by the failure itself; the library was never ready, so no deinit.
        EXPECT_EQ(world_.calls,
                  (Calls{"backup.find", "backup.new", BackupCall(), "session.configure",
                         "ripping.version", "service.stop", "ripping.init", RestoreCall(),
                         "store.save", "service.restore 30000"}));
        EXPECT_FALSE(reachedRunning_);
    }
    // SetUp installs a new HeadlessUi on each iteration, so this reflects only the last case: the
    // wait cursor was shown once, then removed.
    EXPECT_TRUE(ui_->WaitCursorChanges() == (std::vector<bool>{true, false}));
}

TEST_F(InitDialogTest, AnUnusableCdStoreOnlyWarns) {
    world_.storeReady = false;
    RunApp();
    ExpectBoxes({{317, 167}});
    EXPECT_EQ(ui_->Boxes()[0].flags, plat::MB_OK | plat::MB_ICONWARNING);
    EXPECT_TRUE(reachedRunning_);
}

// Only result 0 with major 11 stops the service and sets the service timer; major 10, or a nonzero
// result even with major 12, does neither.
TEST_F(InitDialogTest, TheServiceIsStoppedOnlyForPlayer11AndLater) {
    for (auto [result, major, stops] :
         {std::tuple{0, 11, true}, std::tuple{0, 10, false}, std::tuple{-1, 12, false}}) {
        SetUp();
        world_ = World{};
        world_.wmpResult = result;
        world_.wmpMajor = major;
        // Starts at 99 so a callback that never ran fails both branches of the check below.
        plat::UINT_PTR timer = 99;
        RunApp("", [&](CQuorinDlg& d) {
            timer = d.ServiceTimerId();
            return true;
        });
        EXPECT_EQ(Called("service.stop"), stops) << major;
        EXPECT_EQ(timer, stops ? kServiceTimer : 0u) << major;
    }
}

// Posts a device completion, a power query and a session unlock, then moves the manual clock 5 s
// so the CD poll fires; the callback returns false, leaving the window open. When that poll runs
// after the first service stop, onCall adds 25 s, 30 s in all, so the service timer fires and
// stops the service a second time, and that second stop posts the close click.
TEST_F(InitDialogTest, TimersCommandsAndMessagesReachTheirParts) {
    CQuorinDlg* dialog = nullptr;
    int serviceStops = 0;
    world_.onCall = [&](const std::string& what) {
        if (what == "store.poll" && serviceStops == 1)
            clock_->Advance(25'000);  // on to the 30-second service timer
        if (what == "service.stop" && ++serviceStops == 2 && dialog)
            dialog->PostMessage(plat::WM_COMMAND, plat::MAKEWPARAM(res::IDC_CLOSE, 0), 0);
    };
    RunApp("", [&](CQuorinDlg& d) {
        dialog = &d;
        d.PostMessage(DOPS_MESSAGE, 20, 0);
        plat::InjectPowerEvent(plat::PBT_APMQUERYSUSPEND);
        plat::InjectSessionEvent(plat::WTS_SESSION_UNLOCK, plat::CurrentSessionId());
        clock_->Advance(5'000);  // the CD poll is due
        return false;
    });
    // Index of the first occurrence, or the vector's size when absent, so a missing earlier call
    // makes the EXPECT_LT checks fail.
    auto at = [&](const std::string& what) {
        return std::find(world_.calls.begin(), world_.calls.end(), what) - world_.calls.begin();
    };
    EXPECT_LT(at("running"), at("session.completion 20"));
    EXPECT_LT(at("session.completion 20"), at("session.power 0"));
    // PBT_APMQUERYSUSPEND is 0 and WTS_SESSION_UNLOCK is 8 in the Windows headers, which is why
    // those numbers appear in the recorded calls.
    EXPECT_LT(at("session.power 0"), at("session.change 8"));
    EXPECT_LT(at("session.change 8"), at("store.poll"));
    EXPECT_EQ(serviceStops, 2);
    // The last call is the service restore, so the shut-down finished after the timer-driven
    // close.
    EXPECT_EQ(world_.calls.back(), "service.restore 30000");
    EXPECT_EQ(dialogResult_, 0);
}

// Return, Escape (also with focus on the track list) and Cancel leave the dialog open; only the
// close click ends it, with result 0 and the end banner.
TEST_F(InitDialogTest, EnterAndEscapeNeverCloseTheWindow) {
    RunApp("", [](CQuorinDlg& d) {
        d.InputKey(plat::VK_RETURN);
        d.InputKey(plat::VK_ESCAPE);
        d.InputFocus(res::IDC_TRACK_LIST);
        d.InputKey(plat::VK_ESCAPE);
        d.InputKey(plat::VK_CANCEL);
        d.InputClick(res::IDC_CLOSE);
        return false;
    });
    EXPECT_EQ(dialogResult_, 0);  // closed by the close button, not by a key
    EXPECT_NE(LogText().find(plat::Utf8ToShiftJis("---- 終了(")), std::string::npos);
}

// Closing from the system menu ends with IDCANCEL and writes no end banner, unlike the close
// button.
TEST_F(InitDialogTest, TheSystemMenuCloseEndsWithoutTheBanner) {
    RunApp("", [](CQuorinDlg& d) {
        d.InputClose();
        return false;
    });
    EXPECT_EQ(dialogResult_, plat::IDCANCEL);
    EXPECT_EQ(LogText().find(plat::Utf8ToShiftJis("---- 終了(")), std::string::npos);
}

// SetNotActive(false) marks the link as up, so each close click shows the same yes/no box; No
// keeps the window open, and Yes calls DisconnectAndExit exactly once, which in FakeSession ends
// the dialog with 0.
TEST_F(InitDialogTest, CloseAsksWhileTheLinkIsUp) {
    // No first, then Yes: the session disconnects and ends the program.
    ui_->QueueAnswer(plat::IDNO);
    ui_->QueueAnswer(plat::IDYES);
    RunApp("", [](CQuorinDlg& d) {
        d.SetNotActive(false);
        d.InputClick(res::IDC_CLOSE);
        d.InputClick(res::IDC_CLOSE);
        return false;
    });
    ExpectBoxes({{160, 159}, {160, 159}});
    EXPECT_EQ(ui_->Boxes()[0].flags, plat::MB_ICONWARNING | plat::MB_YESNO);
    EXPECT_EQ(world_.calls.back(), "service.restore 30000");
    EXPECT_EQ(std::count(world_.calls.begin(), world_.calls.end(), "session.exit"), 1);
}

// With kModeInternalBusy the close button shows no box, while the system-menu close still asks,
// and its Yes leads to session.exit.
TEST_F(InitDialogTest, CloseDuringATransferIntoInternalMemoryDoesNothing) {
    ui_->QueueAnswer(plat::IDYES);
    RunApp("", [](CQuorinDlg& d) {
        d.SetNotActive(false);
        d.SetMode(true, kModeInternalBusy);
        d.InputClick(res::IDC_CLOSE);  // nothing
        d.InputClose();                // the system menu asks whatever the mode
        return false;
    });
    ExpectBoxes({{160, 159}});
    EXPECT_TRUE(Called("session.exit"));

    // A fresh installation for the second mode, kModeCardBusy, where the close button does ask.
    SetUp();
    world_ = World{};
    ui_->QueueAnswer(plat::IDYES);
    RunApp("", [](CQuorinDlg& d) {
        d.SetNotActive(false);
        d.SetMode(true, kModeCardBusy);
        d.InputClick(res::IDC_CLOSE);  // a transfer to the card: it asks
        return false;
    });
    ExpectBoxes({{160, 159}});
    EXPECT_TRUE(Called("session.exit"));
}

// The OnDialogOpen handlers close each dialog as it opens, so the posted close command is handled
// only after both.
TEST_F(InitDialogTest, AboutBoxAndRenameFromTheFunctionMenu) {
    ui_->OnDialogOpen(res::IDD_ABOUTBOX, [](plat::Dialog& d) {
        EXPECT_EQ(d.GetWindowText(), res::LoadString(res::IDS_VERSION_INFO));
        EXPECT_EQ(d.GetDlgItemText(res::IDC_ABOUT_VERSION),
                  plat::Utf8ToAnsi("Vantelo 语音Sonabrix Version 1.40.0"));
        d.InputClick(plat::IDOK);
    });
    ui_->OnDialogOpen(res::IDD_CHANGE_USER_NAME,
                      [](plat::Dialog& d) { d.InputClick(plat::IDCANCEL); });
    RunApp("", [](CQuorinDlg& d) {
        d.PostMessage(plat::WM_COMMAND, res::ID_APP_ABOUT, 0);
        d.PostMessage(plat::WM_COMMAND, res::ID_CHANGE_USER_NAME, 0);
        d.PostMessage(plat::WM_COMMAND, res::IDC_CLOSE, 0);
        return false;
    });
    // Exactly these three dialogs opened, in this order.
    EXPECT_EQ(ui_->OpenedDialogs(),
              (std::vector<int>{res::IDD_MAIN, res::IDD_ABOUTBOX, res::IDD_CHANGE_USER_NAME}));
    EXPECT_EQ(dialogResult_, 0);
}

// Before the run, the data folder holds a rip work folder with a file and a subfolder plus several
// .tmp entries; at shut-down the work folder is emptied but kept, the empty Rip1A2B.tmp folder and
// the Rip77.tmp file are removed, and the non-empty RipFULL.tmp and keep.tmp stay.
TEST_F(InitDialogTest, WorkFoldersAreClearedAtTheEnd) {
    fs::path data = data_ / "Sonabrix";
    fs::create_directories(data / "Ripping2" / "sub");
    std::ofstream(data / "Ripping2" / "trc00001.mv2") << "x";
    fs::create_directories(data / "Rip1A2B.tmp");        // empty: removed
    fs::create_directories(data / "RipFULL.tmp" / "x");  // not empty: stays
    std::ofstream(data / "Rip77.tmp") << "x";            // a file: removed
    std::ofstream(data / "keep.tmp") << "x";
    // Named in upper case while the folder on disk is Ripping2, so the comparison is
    // case-insensitive.
    world_.ripWorkFolder = JoinPath(JoinPath(Data(), "RIPPING2"), "");  // case does not matter
    RunApp();
    EXPECT_TRUE(fs::is_directory(data / "Ripping2"));
    EXPECT_TRUE(fs::is_empty(data / "Ripping2"));
    EXPECT_FALSE(fs::exists(data / "Rip1A2B.tmp"));
    EXPECT_TRUE(fs::exists(data / "RipFULL.tmp"));
    EXPECT_FALSE(fs::exists(data / "Rip77.tmp"));
    EXPECT_TRUE(fs::exists(data / "keep.tmp"));

    // Any other work folder goes as a whole.
    SetUp();
    // Recomputed because SetUp made a new scratch root.
    data = data_ / "Sonabrix";
    fs::create_directories(data / "Rip0001.tmp" / "deep");
    // A work folder with a nested subfolder is removed together with its contents.
    world_.ripWorkFolder = JoinPath(JoinPath(Data(), "Rip0001.tmp"), "");
    RunApp();
    EXPECT_FALSE(fs::exists(data / "Rip0001.tmp"));
}

}  // namespace
}  // namespace sonabrix::testing

namespace sonabrix::testing {
namespace {

// The presenter records each entry list, checks the menu position and returns the next queued
// command; the drive dialog's handler cancels it and clicks close on the main window to end the
// run.
TEST_F(InitDialogTest, TheFunctionMenuOffersItsItemsAndRunsTheChosenOne) {
    std::vector<std::vector<FunctionMenuEntry>> shown;
    std::vector<int> choices = {res::ID_BIT_RATE, res::ID_CD_DRIVE};
    SetFunctionMenuPresenter([&](plat::HWND, const std::vector<FunctionMenuEntry>& entries, int x,
                                 int y) {
        shown.push_back(entries);
        EXPECT_EQ(x, 151);
        EXPECT_EQ(y, 51 + 51 + 2);
        const int chosen = choices.front();
        choices.erase(choices.begin());
        return chosen;
    });
    CQuorinDlg* main = nullptr;
    ui_->OnDialogOpen(res::IDD_CD_DRIVE, [&](plat::Dialog& d) {
        d.InputClick(plat::IDCANCEL);
        main->InputClick(res::IDC_CLOSE);
    });
    RunApp("", [&](CQuorinDlg& d) {
        main = &d;
        d.InputClick(res::IDC_FUNCTION);  // the bit rate is grayed: nothing
        d.InputClick(res::IDC_FUNCTION);  // the drive dialog
        return false;
    });
    // Cleared so later tests get the normal menu.
    SetFunctionMenuPresenter(nullptr);
    ASSERT_EQ(shown.size(), 2u);
    // Six entries; the bit-rate item at index 2 is disabled and the first item is enabled while
    // nothing is connected.
    ASSERT_EQ(shown[0].size(), 6u);
    EXPECT_EQ(shown[0][2].command, res::ID_BIT_RATE);
    EXPECT_FALSE(shown[0][2].enabled);
    EXPECT_TRUE(shown[0][0].enabled);  // rename users while not connected
    const std::vector<int> opened = ui_->OpenedDialogs();
    EXPECT_EQ(std::count(opened.begin(), opened.end(), res::IDD_BIT_RATE), 0);
    EXPECT_EQ(std::count(opened.begin(), opened.end(), res::IDD_CD_DRIVE), 1);
}

}  // namespace
}  // namespace sonabrix::testing

namespace sonabrix::testing {
namespace {

// A failed rip asks the player guard to switch a library the user changed during the rip aside
// again into this run's backup; the box says which happened.
TEST_F(InitDialogTest, AFailedRipSwitchesAChangedPlayerLibraryAsideAgain) {
    // FakeBackup::LibraryChangedAndSwitchedAgain returns libraryChanged, which decides the box
    // text; both branches pass this run's backup folder and clear the ripping flag.
    for (bool changed : {true, false}) {
        SetUp();
        world_.libraryChanged = changed;
        RunApp("", [&](CQuorinDlg& d) {
            d.RipFront()->State().ripping = true;
            d.RipFront()->ShowRipOutcome(kRipError);
            EXPECT_FALSE(d.RipFront()->State().ripping);
            return true;
        });
        EXPECT_TRUE(Called("backup.switch-again " + ThisRunsBackup())) << changed;
        ExpectBoxes({{changed ? res::IDS_RIP_LIBRARY_CHANGED : res::IDS_RIP_FAILED,
                      res::IDS_ERROR_CAPTION}});
        // The shut-down still restores the backup the switch went into.
        EXPECT_EQ(world_.calls.back(), "service.restore 30000");
        // The shut-down still restores from this run's backup after the switch.
        EXPECT_TRUE(Called(RestoreCall()));
    }
}

// The ripping library does not start again after a send: the player's data is put back from
// this run's backup, once, and the program ends.
TEST_F(InitDialogTest, AFatalRestartAfterASendRestoresThePlayerOnce) {
    // Starts true, so a false result shows RestartRipLibrary really returned false.
    bool restarted = true;
    RunApp("", [&](CQuorinDlg& d) {
        // A work folder the library refuses (outside the local application data).
        d.RipFront()->State().ripFolder = JoinPath(PathText(root_ / "elsewhere"), "");
        restarted = d.RipFront()->RestartRipLibrary(true);
        return false;
    });
    EXPECT_FALSE(restarted);
    EXPECT_EQ(dialogResult_, 0);
    // One restore only, so the shut-down did not repeat the one the failure made.
    EXPECT_EQ(std::count(world_.calls.begin(), world_.calls.end(), RestoreCall()), 1)
        << ::testing::PrintToString(world_.calls);
    const auto restore = std::find(world_.calls.begin(), world_.calls.end(), RestoreCall());
    const auto save = std::find(world_.calls.begin(), world_.calls.end(), "store.save");
    EXPECT_LT(restore, save);  // before the shut-down began
    const auto boxes = ui_->Boxes();
    ASSERT_EQ(boxes.size(), 2u) << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(boxes[1].text, res::LoadString(res::IDS_LIBRARY_RESTORE));
}

}  // namespace
}  // namespace sonabrix::testing
