// Setup.exe from the built install medium, and the whole way from the medium to a running
// program.
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include "base/app_paths.h"
#include "base/settings.h"
#include "install_test_util.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/mutex.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "res/strings.h"
#include "testsupport/temp_env.h"
#include "users/user_names.h"
#include "users/user_profiles.h"

namespace {

namespace fs = std::filesystem;
using installtest::Quote;
using installtest::ReadFile;
using installtest::Shell;
using namespace sonabrix;

// Each test gets its own scratch root, with the environment under it, a copy of the built medium,
// and a target folder that Setup creates.
class SetupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = testsupport::ScratchDir("setup");
        testsupport::UseEnvironmentRoot(root_ / "env");
        // A copy, so a test may spoil it.
        medium_ = root_ / "medium";
        // Tests delete files from the medium, so they work on this copy and not on the shared
        // build output.
        ASSERT_EQ(plat::CopyTree(SONABRIX_MEDIUM_DIR, medium_), plat::ERROR_SUCCESS);
        target_ = root_ / "Sonabrix";
    }
    installtest::Run RunSetup(const std::string& args) {
        return Shell(Quote(medium_ / "Sonabrix" / "Setup.exe") + " " + args);
    }
    // The settings file under the target, as text, for the settings and user-list readers and
    // writers.
    std::string Settings() const { return PathText(target_ / kSettingsFileName); }
    std::string RegisteredFolder() const {
        std::string folder;
        // Gives "" when no install folder is registered, so tests can check that nothing was
        // registered.
        return ReadInstallFolder(&folder) ? folder : "";
    }

    fs::path root_;
    fs::path medium_;
    fs::path target_;
};

TEST_F(SetupTest, InstallsRegistersAndCreatesTheFirstUser) {
    auto r = RunSetup("--install-dir " + Quote(target_) + " --user 张伟");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(RegisteredFolder(), PathText(target_));
    EXPECT_TRUE(RegistryKeyExists(kTimeoutKey));
    TransportSettings t;
    // Set to 1 first, so that a value ReadTransportSettings left alone would show as 1 and not as
    // 1000.
    t.pktIoTimeout = 1;
    ReadTransportSettings(&t, nullptr);
    EXPECT_EQ(t.pktIoTimeout, 1000u);  // all seven values are there, with their defaults
    // The user list holds names in the ANSI code page, so the UTF-8 name is converted before
    // comparing.
    EXPECT_EQ(ReadUserList(Settings()), std::vector<std::string>{plat::Utf8ToAnsi("张伟")});
    EXPECT_TRUE(fs::exists(target_ / "sonabrix-users"));
    EXPECT_TRUE(fs::exists(target_ / "sonabrix-headless"));
    EXPECT_TRUE(fs::is_directory(plat::LocalAppDataFolder() / "Microsoft" / "Media Player"));
    // The installed tool works from there, on the same installation.
    auto list = Shell(Quote(target_ / "sonabrix-users") + " list");
    // The tool prints the name back in UTF-8.
    EXPECT_EQ(list.output, "张伟\n");
}

TEST_F(SetupTest, PutsTheDesktopProgramIntoTheDesktopMenu) {
    if (!fs::exists(medium_ / "Sonabrix" / "files" / "Sonabrix_Cn"))
        GTEST_SKIP() << "this build has no desktop program (Qt 6 missing)";
    auto r = RunSetup("--install-dir " + Quote(target_) + " --user 张伟");
    ASSERT_EQ(r.status, 0) << r.output;
    const fs::path share = plat::LocalAppDataFolder();
    const std::string entry = ReadFile(share / "applications" / "sonabrix.desktop");
    EXPECT_NE(entry.find("[Desktop Entry]\n"), std::string::npos);
    // It starts the program of this installation, wherever that is.
    EXPECT_NE(entry.find("\nExec=\"" + (target_ / "Sonabrix_Cn").string() + "\"\n"),
              std::string::npos)
        << entry;
    EXPECT_NE(entry.find("\nIcon=sonabrix\n"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file(share / "icons/hicolor/scalable/apps/sonabrix.svg"));
}

TEST_F(SetupTest, RunningAgainKeepsUsersAndSettings) {
    // After the first install, the test changes a user setting, sets a value under the retry key
    // and deletes a program file; the second run must keep the first two and restore the file.
    ASSERT_EQ(RunSetup("--install-dir " + Quote(target_) + " --user anna").status, 0);
    ASSERT_TRUE(WriteSetting("anna:BitRate", "BitRate", "16", Settings()));
    plat::RegKey retry;
    ASSERT_EQ(retry.Open(plat::HKEY_LOCAL_MACHINE, kRetryKey, plat::KEY_ALL_ACCESS),
              plat::ERROR_SUCCESS);
    ASSERT_EQ(retry.SetDword("pktIoTimeout", 2000), plat::ERROR_SUCCESS);
    fs::remove(target_ / "sonabrix-users");  // a damaged installation

    auto r = RunSetup("--install-dir " + Quote(target_) + " --user bert");
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_EQ(ReadUserList(Settings()), (std::vector<std::string>{"anna", "bert"}));
    // The default passed is 32, so 16 shows that the stored value survived the second run.
    EXPECT_EQ(ReadSettingInt("anna:BitRate", "BitRate", 32, Settings()), 16);
    TransportSettings t;
    ReadTransportSettings(&t, nullptr);
    EXPECT_EQ(t.pktIoTimeout, 2000u);
    EXPECT_TRUE(fs::exists(target_ / "sonabrix-users"));  // repaired
    // The same user again, in other case, is no error and adds nothing.
    EXPECT_EQ(RunSetup("--install-dir " + Quote(target_) + " --user ANNA").status, 0);
    EXPECT_EQ(ReadUserList(Settings()).size(), 2u);
}

TEST_F(SetupTest, RefusesBadNamesAndARunningProgram) {
    // The slash gives status 1 and message 202, and neither the settings file nor the registry
    // entry is written.
    auto r = RunSetup("--install-dir " + Quote(target_) + " --user a/b");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find(res::StringUtf8(202)), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(target_ / kSettingsFileName));
    EXPECT_EQ(RegisteredFolder(), "");

    plat::NamedMutex running;
    // While SONABRIX_UNIQUE is held, Setup refuses with status 1 and a message containing
    // "running"; an unknown option gives status 2.
    ASSERT_EQ(plat::CreateNamedMutex("SONABRIX_UNIQUE", &running), plat::ERROR_SUCCESS);
    r = RunSetup("--install-dir " + Quote(target_));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.output.find("running"), std::string::npos) << r.output;
    EXPECT_EQ(RegisteredFolder(), "");
    EXPECT_EQ(RunSetup("--bogus").status, 2);
}

TEST_F(SetupTest, RefusesControlCharactersBeforeWritingAnything) {
    struct Case {
        const char* shellWord;
        const char* says;
    };
    // Command substitution strips only trailing newlines, so 'a\nb' keeps its newline inside the
    // name; the last case's bytes must be refused with the code-page message instead.
    const Case cases[] = {
        {"\"$(printf 'a\\tb')\"", kControlCharacterRefusal},
        {"\"$(printf 'a\\rb')\"", kControlCharacterRefusal},
        {"\"$(printf 'a\\nb')\"", kControlCharacterRefusal},
        {"\"$(printf '\\177')\"", kControlCharacterRefusal},
        {"\"$(printf '\\360\\237\\230\\200')\"", "the code page cannot hold"},
    };
    for (const Case& c : cases) {
        auto r = RunSetup("--install-dir " + Quote(target_) + " --user " + c.shellWord);
        EXPECT_EQ(r.status, 1) << c.shellWord;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << c.shellWord << r.output;
        // Message 202 must not appear, so these names are stopped by their own check and not by
        // the bad-name check.
        EXPECT_EQ(r.output.find(res::StringUtf8(202)), std::string::npos) << r.output;
        EXPECT_FALSE(fs::exists(target_ / kSettingsFileName));
        EXPECT_FALSE(fs::exists(target_ / "sonabrix-users"));
        EXPECT_EQ(RegisteredFolder(), "");
    }
}

// The login name, when it is a valid user name; else no user.
std::string ExpectedFirstUser() {
    // When getpwuid fails, the name is empty.
    const passwd* pw = getpwuid(geteuid());
    std::string name = pw ? pw->pw_name : "";
    // The login name counts only when CheckUserName accepts its stripped form and stripping
    // changes nothing; otherwise no user is expected.
    return CheckUserName(StripUserName(name), {}) == 0 && name == StripUserName(name) ? name : "";
}

TEST_F(SetupTest, FromTheMediumToARunningProgram) {
    // install with nobody at the terminal: prerequisites, then Setup with its defaults.
    auto r = Shell(Quote(medium_ / "install"));
    ASSERT_EQ(r.status, 0) << r.output;
    ASSERT_NE(r.output.find("vcredist: the run-time libraries are present"), std::string::npos)
        << r.output;
    const fs::path home = std::getenv("HOME");
    // The folder Setup uses when none is given.
    const fs::path installed = home / ".local" / "opt" / "sonabrix";
    ASSERT_EQ(RegisteredFolder(), PathText(installed)) << r.output;

    const fs::path image = root_ / "disc.cue";
    // A one-line cue sheet; SONABRIX_CD_IMAGES points the headless program at it.
    std::ofstream(image) << "FILE \"disc.bin\" BINARY\n";
    auto run = Shell("SONABRIX_CD_IMAGES=" + Quote(image) + " " +
                     Quote(installed / "sonabrix-headless") + " --until-running");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string user = ExpectedFirstUser();
    EXPECT_NE(run.output.find("running: install folder " + installed.string() + ", data folder " +
                              (plat::LocalAppDataFolder() / "Sonabrix").string() + ", user " +
                              user + "\n"),
              std::string::npos)
        << run.output;
    std::string log = ReadFile(installed / "Quorinlog.txt");
    // The log is written in Shift JIS, so the marker is converted before the search.
    EXPECT_NE(log.find(plat::Utf8ToShiftJis("---- 開始(")), std::string::npos);
    EXPECT_TRUE(log.ends_with("----<<\r\n\r\n"));
    // The start-up's backup of the player's data went again at the end.
    for (const auto& e : fs::directory_iterator(plat::LocalAppDataFolder() / "Sonabrix"))
        EXPECT_NE(e.path().filename().string().rfind("WMP_BACK", 0), 0u) << e.path();
}

TEST_F(SetupTest, AMissingRunTimeLibraryStopsTheInstallation) {
    // With this library gone, install still exits 0 and names the file, but Setup must not be
    // reached.
    fs::remove(medium_ / "Sonabrix" / "files" / "libsonabrix_res.so");
    auto r = Shell(Quote(medium_ / "install"));
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.output.find("libsonabrix_res.so"), std::string::npos) << r.output;
    EXPECT_EQ(RegisteredFolder(), "");  // Setup never ran
}

}  // namespace
