// The parts this build starts with: the backup of the player's data folder, the service
// guard, the ripping front end's start, and the whole program run on them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "base/app_paths.h"
#include "base/errors.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/services.h"
#include "platform/registry.h"
#include "platform/version.h"
#include "player_guard/backup_restore.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "shell_fixture.h"

namespace sonabrix::testing {
namespace {

namespace fs = std::filesystem;

// Runs the shell's real default parts rather than fakes: useFakeParts_ is cleared, and a one-line
// cue sheet is named in SONABRIX_CD_IMAGES. TearDown unsets that variable so later tests don't
// inherit it.
class DefaultPartsTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        ShellTest::useFakeParts_ = false;
        image_ = root_ / "disc.cue";
        std::ofstream(image_) << "FILE \"disc.bin\" BINARY\n";
        setenv("SONABRIX_CD_IMAGES", image_.string().c_str(), 1);
    }
    void TearDown() override {
        unsetenv("SONABRIX_CD_IMAGES");
        ShellTest::TearDown();
    }

    // The parts alone, without a dialog around them.
    struct Parts {
        // log is declared before users, so it is built first and users gets a finished log.
        explicit Parts(DefaultPartsTest& t) : log(t.root_ / "log.txt"), users(log) {}
        CQuorinLibLog log;
        UserProfiles users;
    };
    // Every test keeps its Parts and window in its own scope for as long as it uses the returned
    // parts.
    ShellParts Make(Parts& p, MainWindow& window) {
        PartsContext context{window, p.log, p.users, *player_};
        return DefaultParts(context);
    }

    fs::path image_;
};

// A MainWindow that only keeps what it is told.
class NullWindow : public MainWindow {
  public:
    // Keeps only the dialog, the mode bits and the not-active flag; every other call is ignored. A
    // null handle means the parts never see a real window.
    plat::HWND GetSafeHwnd() const override { return nullptr; }
    plat::Dialog& Controls() override { return dialog; }
    plat::DWORD GetMode() const override { return mode.Get(); }
    void SetMode(bool set, plat::DWORD bit) override { mode.SetMode(set, bit); }
    void ShowPanels(bool, bool, bool) override {}
    void UpdateDeleteButton() override {}
    void SetTitleRows(Medium, const std::vector<std::string>&) override {}
    void SetCapacityLabel(Medium, const std::string&, double) override {}
    void SetGauge(Medium, int) override {}
    void SetConnectedLook(bool) override {}
    void FocusControl(int) override {}
    bool IsNotActive() const override { return notActive; }
    void SetNotActive(bool n) override { notActive = n; }
    bool IsNoticeUp() const override { return false; }
    void SetNoticeUp(bool) override {}
    void EndMainDialog(int) override {}
    plat::Dialog dialog{102};
    ModeWord mode;
    bool notActive = false;
};

// The newest well-formed folder name wins. "WMP_BAC" is too short to count, and the file with the
// largest digits is skipped because it is not a folder. A missing data folder gives "".
TEST_F(DefaultPartsTest, TheNewestLeftoverBackupIsFound) {
    Parts p(*this);
    NullWindow window;
    ShellParts parts = Make(p, window);
    const fs::path data = root_ / "data";
    fs::create_directories(data / "WMP_BACK_130101120000");
    fs::create_directories(data / "WMP_BACK_130102080000");
    fs::create_directories(data / "WMP_BAC");
    std::ofstream(data / "WMP_BACK_999999999999") << "a file, not a backup";
    EXPECT_EQ(parts.backup->FindLeftoverBackup(PathText(data)), "WMP_BACK_130102080000");
    EXPECT_EQ(parts.backup->FindLeftoverBackup(PathText(root_ / "none")), "");

    // The clock is set to the time in the newest folder's name, so NewBackupFolderName must
    // rebuild exactly that name under the data folder.
    plat::SYSTEMTIME t{};
    t.wYear = 2013;
    t.wMonth = 1;
    t.wDay = 2;
    t.wHour = 8;
    clock_->SetLocalTime(t);
    EXPECT_EQ(parts.backup->NewBackupFolderName(PathText(data)),
              PathText(data / "WMP_BACK_130102080000"));
}

TEST_F(DefaultPartsTest, BackupAndRestoreOfThePlayersDataFolder) {
    Parts p(*this);
    NullWindow window;
    ShellParts parts = Make(p, window);
    PlayerBackup& backup = *parts.backup;
    const fs::path player = data_ / "Microsoft" / "Media Player";
    EXPECT_EQ(backup.PlayerDataFolder(), PathText(player));
    fs::create_directories(player / "Art");
    std::ofstream(player / "CurrentDatabase_372.wmdb") << "library";
    std::ofstream(player / "Art" / "cover.jpg") << "art";
    const std::string folder = PathText(root_ / "data" / "WMP_BACK_130101000000");

    // A backup returns 0 and copies the data folder, sub-folders included, under WMP_BAK_DB in the
    // backup folder.
    ASSERT_EQ(backup.RunBackupRestore(nullptr, PlayerBackup::kBackup, true,
                                      backup.PlayerDataFolder(), folder),
              0u);
    EXPECT_TRUE(fs::exists(HostPath(folder) / "WMP_BAK_DB" / "Art" / "cover.jpg"));
    // The player changes its library meanwhile; the restore brings it back.
    std::ofstream(player / "CurrentDatabase_372.wmdb") << "changed by ripping";
    ASSERT_EQ(backup.RunBackupRestore(nullptr, PlayerBackup::kRestore, true, folder,
                                      backup.PlayerDataFolder()),
              0u);
    std::ifstream in(player / "CurrentDatabase_372.wmdb");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "library");
    // Because a successful restore removes the backup, the second restore finds none and returns
    // kErrRestoreNoBackup.
    EXPECT_FALSE(fs::exists(HostPath(folder)));  // a successful restore deletes the backup

    EXPECT_EQ(backup.RunBackupRestore(nullptr, PlayerBackup::kRestore, true, folder,
                                      backup.PlayerDataFolder()),
              kErrRestoreNoBackup);
    // A source folder that does not exist gives kErrBackupNoSource, and deleting a missing folder
    // gives kErrRestoreNoFolderToDelete.
    EXPECT_EQ(backup.RunBackupRestore(nullptr, PlayerBackup::kBackup, true,
                                      PathText(root_ / "nothing"), folder),
              kErrBackupNoSource);
    EXPECT_EQ(backup.DeleteFolder(PathText(root_ / "nothing")), kErrRestoreNoFolderToDelete);
}

TEST_F(DefaultPartsTest, TheNetworkServiceIsStoppedAndReturnedToItsState) {
    for (bool runningAtStart : {true, false}) {
        // SetUp runs again at the start of each round, so both starting states begin from a fresh
        // fixture and fresh parts.
        SetUp();
        Parts p(*this);
        NullWindow window;
        ShellParts parts = Make(p, window);
        plat::ScHandle manager;
        plat::ScHandle service;
        ASSERT_EQ(
            plat::OpenSCManager(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS, manager.Receive()),
            plat::ERROR_SUCCESS);
        ASSERT_EQ(plat::CreateService(manager.Get(), "WMPNetworkSvc", "Media sharing",
                                      plat::SERVICE_ALL_ACCESS, plat::SERVICE_WIN32_OWN_PROCESS,
                                      plat::SERVICE_DEMAND_START, service.Receive()),
                  plat::ERROR_SUCCESS);
        if (runningAtStart) {
            ASSERT_EQ(plat::StartService(service.Get(), 0, nullptr), plat::ERROR_SUCCESS);
        }
        auto state = [&] {
            plat::SERVICE_STATUS s;
            plat::QueryServiceStatus(service.Get(), &s);
            return s.dwCurrentState;
        };
        parts.service->StopNetworkService();
        EXPECT_EQ(state(), plat::SERVICE_STOPPED);
        // Something starts it again; the next round stops it, the first state stays recorded.
        plat::StartService(service.Get(), 0, nullptr);
        // The second stop must keep the state recorded by the first. RestoreNetworkService then
        // returns the service to how it was before any stop: running if it was started, otherwise
        // stopped.
        parts.service->StopNetworkService();
        EXPECT_EQ(state(), plat::SERVICE_STOPPED);
        parts.service->RestoreNetworkService(30000);
        EXPECT_EQ(state(), runningAtStart ? plat::SERVICE_RUNNING : plat::SERVICE_STOPPED);
    }
    // Without the service nothing happens.
    SetUp();
    Parts p(*this);
    NullWindow window;
    ShellParts parts = Make(p, window);
    parts.service->StopNetworkService();
    parts.service->RestoreNetworkService(30000);
}

TEST_F(DefaultPartsTest, RippingStartMakesTheWorkFolderAndStartsTheLibrary) {
    Parts p(*this);
    NullWindow window;
    ShellParts parts = Make(p, window);
    int v[4] = {};
    // The overridden version string is split into four numbers, checked at its first and last.
    // Resetting it to nullopt keeps later tests on the real value.
    plat::OverrideMediaPlayerVersion(std::string("12.0.7601.17514"));
    EXPECT_EQ(parts.ripping->WmpGetVersion(&v[0], &v[1], &v[2], &v[3]), 0);
    EXPECT_EQ(v[0], 12);
    EXPECT_EQ(v[3], 17514);
    plat::OverrideMediaPlayerVersion(std::nullopt);
    // A fresh "Rip....tmp" folder in the data folder is the work folder; "Ripping2" is made
    // too, as the fallback. The library always has its virtual drive.
    const std::string data = PathText(data_ / "Sonabrix");
    RippingStart::Result r = parts.ripping->Init(nullptr, data);
    EXPECT_EQ(r.code, 0u);
    const std::string folder = parts.ripping->RipWorkFolder();
    // The work folder lies in the data folder, its name begins with "Rip" and ends in ".tmp/",
    // trailing separator included.
    EXPECT_EQ(folder.rfind(JoinPath(data, "Rip"), 0), 0u) << folder;
    EXPECT_EQ(folder.substr(folder.size() - 5), ".tmp/");
    EXPECT_TRUE(fs::is_directory(HostPath(folder)));
    EXPECT_TRUE(fs::is_directory(data_ / "Sonabrix" / "Ripping2"));
    parts.ripping->Deinit();

    // The library refuses a work folder outside the local application data: its own code.
    r = parts.ripping->Init(nullptr, PathText(root_ / "data"));
    EXPECT_EQ(r.code, 0xE0020018u);
    EXPECT_FALSE(r.noDrive);
}

// The player's record path and library, as the program must leave them.
std::pair<std::string, std::string> PlayerState(const fs::path& player) {
    plat::RegKey prefs;
    std::string path;
    prefs.Open(plat::HKEY_CURRENT_USER, kPlayerPrefsKey);
    prefs.QueryString("RecordPath", &path);
    std::ifstream in(player / "CurrentDatabase_372.wmdb");
    return {path, std::string((std::istreambuf_iterator<char>(in)), {})};
}

void SetPlayerState(const fs::path& player, const std::string& path, const std::string& library) {
    plat::RegKey prefs;
    prefs.Create(plat::HKEY_CURRENT_USER, kPlayerPrefsKey);
    prefs.SetString("RecordPath", path);
    std::ofstream(player / "CurrentDatabase_372.wmdb", std::ios::trunc) << library;
}

// Simulates a run killed after its backup: the backup holds "C:\Music" with "library", and the
// player then holds a rip's path and tracks. The next run must restore the backup before it runs,
// and its own restore must undo the changes made while it runs.
TEST_F(DefaultPartsTest, ALeftoverBackupIsRestoredAndTheRunLeavesThePlayerAsItFoundIt) {
    const fs::path player = data_ / "Microsoft" / "Media Player";
    SetPlayerState(player, "C:\\Music", "library");
    // A run that was killed after its backup, while it ripped.
    PlayerGuardBackup earlier(*player_);
    const std::string leftover = PathText(data_ / "Sonabrix" / "WMP_BACK_130101120000");
    ASSERT_EQ(earlier.RunBackupRestore(nullptr, PlayerBackup::kBackup, true,
                                       earlier.PlayerDataFolder(), leftover),
              0u);
    SetPlayerState(player, "C:\\Sonabrix\\Ripping2", "library with ripped tracks");

    // The queued yes answers the leftover-backup question. Dialog 155 is closed as soon as it
    // opens, so the run is not held up there.
    ui_->QueueAnswer(plat::IDYES);
    ui_->OnDialogOpen(155, [](plat::Dialog& d) { d.InputClose(); });
    std::string pathWhileRunning;
    // Returning true lets RunApp end the run after the callback; the service test below returns
    // false and closes the window itself.
    RunApp("", [&](CQuorinDlg&) {
        pathWhileRunning = PlayerState(player).first;
        SetPlayerState(player, "C:\\Sonabrix\\Ripping2", "ripped again");
        return true;
    });
    EXPECT_TRUE(reachedRunning_);
    // The path seen while running is already "C:\Music", so the leftover was restored before the
    // run's own backup.
    EXPECT_EQ(pathWhileRunning, "C:\\Music");
    EXPECT_EQ(PlayerState(player), std::make_pair(std::string("C:\\Music"), std::string("library")));
    EXPECT_EQ(FindLeftoverBackup(PathText(data_ / "Sonabrix")), "");
    const auto boxes = BoxTexts();
    ASSERT_GE(boxes.size(), 2u);
    // The first two boxes must show these two resource strings, in this order.
    EXPECT_EQ(boxes[0], Utf8(res::LoadString(289)));
    EXPECT_EQ(boxes[1], Utf8(res::LoadString(235)));
}

TEST_F(DefaultPartsTest, TheServiceStaysStoppedWhileTheProgramRunsAndRunsAgainAfterwards) {
    plat::ScHandle manager, service;
    ASSERT_EQ(plat::OpenSCManager(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS, manager.Receive()),
              plat::ERROR_SUCCESS);
    ASSERT_EQ(plat::CreateService(manager.Get(), "WMPNetworkSvc", "Media sharing",
                                  plat::SERVICE_ALL_ACCESS, plat::SERVICE_WIN32_OWN_PROCESS,
                                  plat::SERVICE_DEMAND_START, service.Receive()),
              plat::ERROR_SUCCESS);
    ASSERT_EQ(plat::StartService(service.Get(), 0, nullptr), plat::ERROR_SUCCESS);
    auto state = [&] {
        plat::SERVICE_STATUS s;
        plat::QueryServiceStatus(service.Get(), &s);
        return s.dwCurrentState;
    };
    // The service runs before the program starts; it must be stopped by the time the callback runs
    // and running again after the run.
    ui_->OnDialogOpen(155, [](plat::Dialog& d) { d.InputClose(); });
    plat::DWORD atStart = 0;
    bool stoppedAgain = false;
    std::thread watcher;
    RunApp("", [&](CQuorinDlg& d) {
        atStart = state();
        // Something starts it meanwhile; timer 300 stops it again within 30 seconds.
        plat::StartService(service.Get(), 0, nullptr);
        // Advancing the fake clock 30 seconds gives timer 300 its turn to stop the restarted
        // service.
        clock_->Advance(30'000);
        // The watcher polls up to 1000 times, 10 ms apart, for the stop, then clicks Close. The
        // handle is captured by value. stoppedAgain is read only after join, which orders the
        // watcher's last write before the reads.
        watcher = std::thread([&, hwnd = d.GetSafeHwnd()] {
            for (int i = 0; i < 1000 && !stoppedAgain; ++i) {
                stoppedAgain = state() == plat::SERVICE_STOPPED;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            plat::PostMessage(hwnd, plat::WM_COMMAND,
                              plat::MAKEWPARAM(res::IDC_CLOSE, plat::BN_CLICKED), 0);
        });
        return false;
    });
    watcher.join();
    EXPECT_EQ(atStart, plat::SERVICE_STOPPED);
    EXPECT_TRUE(stoppedAgain);
    EXPECT_EQ(state(), plat::SERVICE_RUNNING);
}

// A clean full run: the only user is chosen, a backup exists only while the program runs, no
// message box appears, and the store and work folders remain afterwards.
TEST_F(DefaultPartsTest, TheProgramRunsOnThemAndLeavesNothingBehind) {
    const fs::path player = data_ / "Microsoft" / "Media Player";
    std::ofstream(player / "CurrentDatabase_372.wmdb") << "library";
    std::string user;
    // No dictionary here: the session's wait for one is closed by its close box.
    ui_->OnDialogOpen(res::IDD_FIRST, [](plat::Dialog& d) { d.InputClose(); });
    RunApp("", [&](CQuorinDlg& d) {
        user = d.Users().CurrentUser();  // the Connect command chose the only user
        bool backupThere = false;
        for (const auto& e : fs::directory_iterator(data_ / "Sonabrix"))
            backupThere = backupThere || e.path().filename().string().rfind("WMP_BACK_", 0) == 0;
        EXPECT_TRUE(backupThere);
        return true;
    });
    EXPECT_TRUE(reachedRunning_);
    EXPECT_EQ(user, "anna");
    EXPECT_TRUE(ui_->Boxes().empty());
    // The backup went again with the restore; the store folders and the work folder stay.
    for (const auto& e : fs::directory_iterator(data_ / "Sonabrix"))
        EXPECT_NE(e.path().filename().string().rfind("WMP_BACK", 0), 0u) << e.path();
    EXPECT_TRUE(fs::is_directory(data_ / "Sonabrix" / "CDDB" / "TOC"));
    EXPECT_TRUE(fs::is_directory(data_ / "Sonabrix" / "Ripping2"));
    EXPECT_TRUE(fs::exists(player / "CurrentDatabase_372.wmdb"));
    // The log is written in Shift JIS, so the user label is converted before the search; the user
    // name and a CRLF must follow it.
    EXPECT_NE(LogText().find(plat::Utf8ToShiftJis("ユーザー名：") + "anna\r\n"), std::string::npos);
}

}  // namespace
}  // namespace sonabrix::testing
