// The media player checks against the system the platform reports.
#include "base/player_env.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/process.h"
#include "platform/system.h"
#include "platform/version.h"
#include "platform/win_error.h"
#include "testsupport/temp_env.h"

namespace sonabrix {
namespace {

TEST(PlayerEnvironment, MajorVersionOfAVersionText) {
    // The major version is the leading decimal digits before the first dot.
    EXPECT_EQ(MajorVersionOf("12.0.7601.17514"), 12);
    EXPECT_EQ(MajorVersionOf("11"), 11);  // no dot: the whole text
    // Parsing stops at the first non-digit, and text with no leading digit gives 0.
    EXPECT_EQ(MajorVersionOf("9x.1"), 9);
    EXPECT_EQ(MajorVersionOf("beta.1"), 0);
    EXPECT_EQ(MajorVersionOf(""), 0);
}

TEST(PlayerEnvironment, PlayerAndWindowsTable) {
    // The windows text is put into the SONABRIX_WINDOWS_VERSION environment variable, which
    // WindowsClass reads.
    struct Case {
        const char* windows;  // SONABRIX_WINDOWS_VERSION form
        int windowsClass;
        const char* player;
        bool suits;
    };
    // XP accepts player majors 10 and 11 but not 12, Vista accepts 11 but not 12, and Windows 7
    // and 8 accept only 12. 6.3, 5.0 and a version with trailing text all classify as other, which
    // no row accepts.
    const Case cases[] = {
        {"5.1.2600", kWindowsXp, "10.0.0.1", true},
        {"5.1.2600", kWindowsXp, "11.0.5721.5262", true},
        {"5.1.2600", kWindowsXp, "12.0.7601.17514", false},
        {"6.0.6002", kWindowsVista, "11.0.6002.18311", true},
        {"6.0.6002", kWindowsVista, "12.0.7601.17514", false},
        {"6.1.7601", kWindows7, "11.0.6002.18311", false},
        {"6.1.7601", kWindows7, "12.0.7601.17514", true},
        {"6.2.9200", kWindows8, "12.0.9200.16384", true},
        {"6.3.9600", kWindowsOther, "12.0.9600.16384", false},
        {"5.0.2195", kWindowsOther, "10.0.0.1", false},
        {"6.1.7601 9x", kWindowsOther, "12.0.7601.17514", false},
    };
    // One environment object serves every row, and each row changes the variable and the override
    // before reading. So WindowsClass and PlayerMajorVersion take the current values on each call
    // instead of keeping those from construction.
    SystemPlayerEnvironment env;
    for (const Case& c : cases) {
        setenv("SONABRIX_WINDOWS_VERSION", c.windows, 1);
        plat::OverrideMediaPlayerVersion(std::string(c.player));
        EXPECT_EQ(env.WindowsClass(), c.windowsClass) << c.windows;
        EXPECT_EQ(PlayerSuitsWindows(env.WindowsClass(), env.PlayerMajorVersion()), c.suits)
            << c.windows << " / " << c.player;
    }
    unsetenv("SONABRIX_WINDOWS_VERSION");
    // An empty override string means no player is installed, which reads as -1.
    plat::OverrideMediaPlayerVersion("");  // no player at all
    EXPECT_EQ(env.PlayerMajorVersion(), -1);
    // nullopt removes the override, so the values come from the platform itself. Here that is
    // expected to be major 12 on Windows 7, with the variable unset.
    plat::OverrideMediaPlayerVersion(std::nullopt);
    EXPECT_EQ(env.PlayerMajorVersion(), 12);
    EXPECT_EQ(env.WindowsClass(), kWindows7);
}

// Waits (a generous safety net) until a process of that name shows in the snapshot.
bool WaitForProcessNamed(const std::string& name) {
    // 500 snapshots with 10 ms sleeps between them give up after about five seconds. The loop
    // returns at the first snapshot that lists the exact name.
    for (int i = 0; i < 500; ++i) {
        for (const plat::ProcessEntry& p : plat::SnapshotProcesses())
            if (p.exeFile == name)
                return true;
        plat::RealSleep(10);
    }
    return false;
}

TEST(PlayerEnvironment, SeesARunningPlayerByItsExactName) {
    SystemPlayerEnvironment env;
    // Before any script is started, nothing counts as a running player.
    EXPECT_FALSE(env.IsPlayerRunning());
    auto dir = testsupport::ScratchDir("player");
    // Both files hold the same endless shell script, and their names differ only in case.
    // owner_all makes them executable.
    for (const char* name : {"WMPlayer.exe", "wmplayer.exe"}) {
        auto script = dir / name;
        std::ofstream(script) << "#!/bin/sh\nwhile :; do sleep 1; done\n";
        std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    }
    plat::ChildProcess other;
    ASSERT_EQ(plat::StartProcess(dir / "WMPlayer.exe", {}, {}, &other), plat::ERROR_SUCCESS);
    ASSERT_TRUE(WaitForProcessNamed("WMPlayer.exe"));
    // A process named WMPlayer.exe is running and visible in the snapshot, yet it does not count,
    // because the comparison is case-sensitive.
    EXPECT_FALSE(env.IsPlayerRunning());  // the name is compared with its case
    other.Terminate(0);
    // The first process is stopped and waited for, so only the lowercase one runs during the next
    // check.
    other.Wait(plat::INFINITE);
    plat::ChildProcess player;
    ASSERT_EQ(plat::StartProcess(dir / "wmplayer.exe", {}, {}, &player), plat::ERROR_SUCCESS);
    ASSERT_TRUE(WaitForProcessNamed("wmplayer.exe"));
    EXPECT_TRUE(env.IsPlayerRunning());
    player.Terminate(0);
    player.Wait(plat::INFINITE);
}

}  // namespace
}  // namespace sonabrix
