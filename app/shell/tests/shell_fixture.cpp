/*
 * Test doubles and the shared fixture for the shell tests: each fake part records a fixed call
 * string into the shared World and answers with values the test set there, and FakeParts hands the
 * application a new set of them for each run. ShellTest::SetUp builds a fresh scratch installation
 * with a settings file, program and player data folders, registry keys for timeouts, retry values
 * and the install path, plus a headless UI and a manual clock. RunApp runs the application until
 * InitInstance returns, marks that it reached running and posts the close click unless the test's
 * callback returns false. BoxTexts and LogText read back what a run showed and wrote.
 */
#include "shell_fixture.h"

#include <fstream>
#include <sstream>

#include "base/app_paths.h"
#include "base/settings.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "res/dialogs.h"
#include "testsupport/temp_env.h"

namespace sonabrix::testing {
namespace {

// Reports a leftover folder, a backup result code and a library-changed answer taken from World,
// and records each call as a "backup." string.
class FakeBackup : public PlayerBackup {
  public:
    explicit FakeBackup(World& w) : w_(w) {}
    std::string FindLeftoverBackup(const std::string&) override {
        w_.Call("backup.find");
        return w_.leftover;
    }
    std::string NewBackupFolderName(const std::string& dataFolder) override {
        w_.Call("backup.new");
        // The same name on every call, which ThisRunsBackup in the tests expects.
        return JoinPath(dataFolder, "WMP_BACK_130101000000");
    }
    std::string PlayerDataFolder() override { return "PLAYER"; }
    std::uint32_t RunBackupRestore(plat::HWND, Mode mode, bool registry, const std::string& first,
                                   const std::string& second) override {
        // The recorded form is the mode word, the source, " -> " and the destination, plus "
        // (files only)" when registry is false.
        w_.Call(std::string(mode == kBackup ? "backup.backup " : "backup.restore ") + first +
                " -> " + second + (registry ? "" : " (files only)"));
        // Only backups can fail here; restores always report 0.
        return mode == kBackup ? w_.backupCode : 0;
    }
    std::uint32_t DeleteFolder(const std::string& path) override {
        w_.Call("backup.delete " + path);
        return 0;
    }
    bool LibraryChangedAndSwitchedAgain(const std::string& backupFolder) override {
        w_.Call("backup.switch-again " + backupFolder);
        return w_.libraryChanged;
    }

  private:
    World& w_;
};

// Records the service stop, and the restore together with its wait in milliseconds.
class FakeService : public NetworkServiceGuard {
  public:
    explicit FakeService(World& w) : w_(w) {}
    void StopNetworkService() override { w_.Call("service.stop"); }
    void RestoreNetworkService(plat::DWORD waitMs) override {
        w_.Call("service.restore " + std::to_string(waitMs));
    }

  private:
    World& w_;
};

class FakeRipping : public RippingStart {
  public:
    explicit FakeRipping(World& w) : w_(w) {}
    // Only major is written; the other out parameters are left as they were.
    int WmpGetVersion(int* major, int*, int*, int*) override {
        w_.Call("ripping.version");
        *major = w_.wmpMajor;
        return w_.wmpResult;
    }
    Result Init(plat::HWND, const std::string&) override {
        w_.Call("ripping.init");
        return w_.ripping;
    }
    void Deinit() override { w_.Call("ripping.deinit"); }
    // Records no call, so asking for the work folder never shows up in call sequences.
    std::string RipWorkFolder() const override { return w_.ripWorkFolder; }

  private:
    World& w_;
};

class FakeStore : public CdInfoStore {
  public:
    explicit FakeStore(World& w) : w_(w) {}
    bool InitStore(const std::string&) override {
        w_.Call("store.init");
        return w_.storeReady;
    }
    void SaveEdits() override { w_.Call("store.save"); }
    void OnPollTimer() override { w_.Call("store.poll"); }

  private:
    World& w_;
};

class FakeDrive : public DriveSelection {
  public:
    explicit FakeDrive(World& w) : w_(w) {}
    void SelectDriveFromSettings() override { w_.Call("drive.select"); }

  private:
    World& w_;
};

// Holds the main window so DisconnectAndExit can end the dialog with 0, which lets a Yes to the
// close question finish the run.
class FakeSession : public DeviceSession {
  public:
    FakeSession(World& w, MainWindow& window) : w_(w), window_(window) {}
    void Configure(const TransportSettings& t, const OperationTimeouts&) override {
        // Copied so tests can check the settings the session actually received.
        w_.transport = t;
        w_.Call("session.configure");
    }
    void ResetIdle() override { w_.Call("session.reset"); }
    void OnConnectCommand() override { w_.Call("session.connect"); }
    void DisconnectAndExit(ExitBy) override {
        w_.Call("session.exit");
        window_.EndMainDialog(0);
    }
    void OnDeviceCompletion(plat::WPARAM wParam, plat::LPARAM) override {
        w_.Call("session.completion " + std::to_string(wParam));
    }
    plat::LRESULT OnPowerBroadcast(plat::WPARAM event, plat::LPARAM) override {
        w_.Call("session.power " + std::to_string(event));
        return 0;
    }
    plat::LRESULT OnSessionChange(plat::WPARAM event, plat::LPARAM) override {
        w_.Call("session.change " + std::to_string(event));
        return 0;
    }

  private:
    World& w_;
    MainWindow& window_;
};

}  // namespace

// All fakes share the given World; only the session also takes the context's window.
ShellParts FakeParts(World& world, PartsContext& context) {
    ShellParts parts;
    parts.backup = std::make_unique<FakeBackup>(world);
    parts.service = std::make_unique<FakeService>(world);
    parts.ripping = std::make_unique<FakeRipping>(world);
    parts.cdStore = std::make_unique<FakeStore>(world);
    parts.drive = std::make_unique<FakeDrive>(world);
    parts.session = std::make_unique<FakeSession>(world, context.window);
    return parts;
}

void ShellTest::SetUp() {
    // Also called again inside a test for a second, fresh installation.
    app_.reset();
    world_ = World{};
    terminations_.clear();
    reachedRunning_ = false;
    // -2 differs from 0, IDCANCEL and -1, the results tests expect, so a run that never sets it is
    // noticed.
    dialogResult_ = -2;
    root_ = testsupport::ScratchDir("shell");
    // Called before LocalAppDataFolder below, so data_ lies under this run's scratch root.
    testsupport::UseEnvironmentRoot(root_ / "env");
    clock_ = std::make_unique<plat::ManualClock>();
    ui_ = std::make_shared<plat::HeadlessUi>();
    plat::InstallUiPort(ui_);
    player_ = std::make_shared<FakePlayer>();
    install_ = root_ / "install";
    program_ = root_ / "program";
    data_ = plat::LocalAppDataFolder();
    std::filesystem::create_directories(install_);
    std::filesystem::create_directories(program_);
    std::filesystem::create_directories(data_ / "Microsoft" / "Media Player");
    // Binary mode keeps the \r\n line ends exactly as written.
    std::ofstream(install_ / kSettingsFileName, std::ios::binary) << "[Users]\r\nanna=1\r\n";

    plat::RegKey key;
    // The Timeout key is created without values; the same RegKey is then reused for the Retry key.
    ASSERT_EQ(key.Create(plat::HKEY_LOCAL_MACHINE, kTimeoutKey), plat::ERROR_SUCCESS);
    ASSERT_EQ(key.Create(plat::HKEY_LOCAL_MACHINE, kRetryKey), plat::ERROR_SUCCESS);
    // Tests read back pktIoTimeout 1500, obexPktNumRetry 2 and obexPacketTimeout 2500 from these.
    const std::pair<const char*, plat::DWORD> retry[] = {
        {"pktIoTimeout", 1500},      {"pktRetry", 5},  {"pktRetryDelay", 200},
        {"obexPacketTimeout", 2500}, {"obexRetry", 4}, {"obexRetryDelay", 10},
        {"obexPktNumRetry", 2},
    };
    for (const auto& [name, value] : retry)
        ASSERT_EQ(key.SetDword(name, value), plat::ERROR_SUCCESS);
    ASSERT_EQ(key.Create(plat::HKEY_LOCAL_MACHINE, kAppPathsKey), plat::ERROR_SUCCESS);
    ASSERT_EQ(key.SetString(kAppPathsValue, install_.string()), plat::ERROR_SUCCESS);
}

// The application is destroyed before its UI port is removed.
void ShellTest::TearDown() {
    app_.reset();
    plat::InstallUiPort(nullptr);
    clock_.reset();
}

void ShellTest::RunApp(const std::string& commandLine, std::function<bool(CQuorinDlg&)> onRunning) {
    AppEnvironment env;
    env.player = player_;
    // Records the exit code instead of ending the test process.
    env.terminateProcess = [this](plat::DWORD code) { terminations_.push_back(code); };
    env.moduleFile = program_ / "Sonabrix_Cn";
    if (useFakeParts_)
        env.parts = [this](PartsContext& context) { return FakeParts(world_, context); };
    env.onRunning = [this, onRunning](CQuorinDlg& dialog) {
        reachedRunning_ = true;
        world_.Call("running");
        // No callback counts as true, so the window closes right after reaching running.
        bool close = onRunning ? onRunning(dialog) : true;
        if (close) {
            dialog.PostMessage(plat::WM_COMMAND, plat::MAKEWPARAM(res::IDC_CLOSE, plat::BN_CLICKED),
                               0);
        }
    };
    app_ = std::make_unique<CQuorinApp>(std::move(env));
    // Every run, including a second start, is expected to return false.
    EXPECT_FALSE(app_->InitInstance(commandLine));
    dialogResult_ = app_->DialogResult();
}

std::vector<std::string> ShellTest::BoxTexts() const {
    std::vector<std::string> texts;
    for (const plat::MessageBoxRecord& box : ui_->Boxes())
        texts.push_back(plat::AnsiToUtf8(box.text));
    return texts;
}

// Reads the log from the program folder in binary so the Shift-JIS bytes and \r\n stay as written;
// a missing file yields an empty string.
std::string ShellTest::LogText() const {
    std::ifstream in(program_ / "Quorinlog.txt", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Converts ANSI text from dialog items so tests compare against UTF-8 literals.
std::string ShellTest::Utf8(const std::string& ansi) const {
    return plat::AnsiToUtf8(ansi);
}

}  // namespace sonabrix::testing
