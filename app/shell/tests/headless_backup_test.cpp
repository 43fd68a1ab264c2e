// sonabrix-headless and the media player backup across runs: a run killed with SIGKILL leaves
// its backup, and the next start offers it (declined without --yes, restored with it).
#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <sstream>

#include "base/app_paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "player_guard/backup_restore.h"
#include "shell_fixture.h"
#include "testsupport/temp_env.h"

namespace sonabrix::testing {
namespace {

namespace fs = std::filesystem;

class HeadlessBackupTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        exe_ = program_ / "sonabrix-headless";
        fs::copy_file(testsupport::BinDir() / "sonabrix-headless", exe_);
        image_ = root_ / "disc.cue";
        std::ofstream(image_) << "FILE \"disc.bin\" BINARY\n";
        setenv("SONABRIX_CD_IMAGES", image_.string().c_str(), 1);
        player_dir_ = data_ / "Microsoft" / "Media Player";
    }
    void TearDown() override {
        unsetenv("SONABRIX_CD_IMAGES");
        ShellTest::TearDown();
    }

    static std::string Read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    void SetPlayer(const std::string& recordPath, const std::string& library) {
        plat::RegKey prefs;
        prefs.Create(plat::HKEY_CURRENT_USER, kPlayerPrefsKey);
        prefs.SetString("RecordPath", recordPath);
        std::ofstream(player_dir_ / "CurrentDatabase_372.wmdb", std::ios::trunc) << library;
    }
    std::pair<std::string, std::string> Player() const {
        plat::RegKey prefs;
        std::string path;
        prefs.Open(plat::HKEY_CURRENT_USER, kPlayerPrefsKey);
        prefs.QueryString("RecordPath", &path);
        return {path, Read(player_dir_ / "CurrentDatabase_372.wmdb")};
    }

    // Runs the program to its start and back; its output (stdout and stderr).
    std::string RunUntilRunning(std::vector<std::string> args, plat::DWORD* code) {
        const fs::path out = root_ / "run.out";
        std::vector<std::string> shell = {"-c", "exec \"$0\" \"$@\" > \"$OUT\" 2>&1",
                                          exe_.string(), "--until-running"};
        shell.insert(shell.end(), args.begin(), args.end());
        setenv("OUT", out.string().c_str(), 1);
        plat::RunProcess("/bin/sh", shell, {}, code);
        unsetenv("OUT");
        return Read(out);
    }

    std::string Leftover() const { return FindLeftoverBackup(PathText(data_ / "Sonabrix")); }

    fs::path exe_;
    fs::path image_;
    fs::path player_dir_;
};

TEST_F(HeadlessBackupTest, AKilledRunLeavesItsBackupForTheNextStart) {
    SetPlayer("C:\\Music", "library");

    // A run killed while it runs: its backup stays, the library is switched aside into it.
    const fs::path out = root_ / "killed.out";
    plat::ChildProcess killed;
    ASSERT_EQ(plat::StartProcess("/bin/sh",
                                 {"-c", "exec \"$0\" > \"$1\" 2>&1", exe_.string(), out.string()},
                                 {}, &killed),
              plat::ERROR_SUCCESS);
    for (int i = 0; i < 3000 && Read(out).find("running:") == std::string::npos; ++i)
        plat::RealSleep(10);
    ASSERT_NE(Read(out).find("running:"), std::string::npos) << Read(out);
    SetPlayer("C:\\Sonabrix\\Ripping2", "library with ripped tracks");  // what its rip did
    ::kill(static_cast<pid_t>(killed.Id()), SIGKILL);
    killed.Wait(60'000);
    ASSERT_NE(Leftover(), "");

    // Declined (nobody at the terminal): the program does not run and keeps the backup.
    plat::DWORD code = 99;
    std::string text = RunUntilRunning({}, &code);
    EXPECT_EQ(text.find("running:"), std::string::npos) << text;
    EXPECT_NE(Leftover(), "");

    // --yes: restored, then the run's own backup and restore.
    text = RunUntilRunning({"--yes"}, &code);
    EXPECT_NE(text.find("running:"), std::string::npos) << text;
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(Leftover(), "");
    EXPECT_EQ(Player(), std::make_pair(std::string("C:\\Music"), std::string("library")));
}

}  // namespace
}  // namespace sonabrix::testing
