// The library switch through the mlswitch_cn the program loads at run time, and without it.
#include <gtest/gtest.h>

#include "base/errors.h"
#include "guard_fixture.h"
#include "player_guard/backup_restore.h"

namespace sonabrix::testing {
namespace {

class LibrarySwitchTest : public GuardTest {};

TEST_F(LibrarySwitchTest, SwitchAndCheckThroughTheLoadedLibrary) {
    MakePlayerState();
    FakePlayer player;
    // Given only the environment, the switch loads the library from its own default path; the
    // later cases pass one in.
    MlswitchLibrary sw(player);
    const std::string folder = Text(data_ / "WMP_BACK_260101120000");
    fs::create_directories(folder);

    ASSERT_TRUE(sw.LibraryChange(folder));
    // A successful change takes the database out of the player's folder.
    EXPECT_FALSE(fs::exists(player_ / "CurrentDatabase_372.wmdb"));
    EXPECT_TRUE(sw.LibraryCheck(folder));
    // A new database in the player's folder makes the check fail until the next change.
    WriteFile(player_ / "CurrentDatabase_372.wmdb", "the user worked with the player");
    EXPECT_FALSE(sw.LibraryCheck(folder));
    ASSERT_TRUE(sw.LibraryChange(folder));
    EXPECT_TRUE(sw.LibraryCheck(folder));
    ASSERT_TRUE(sw.LibraryRestore(folder));
    // The restore brings back the database as first moved aside, not the text written after it, so
    // the second change left the first copy in place.
    EXPECT_EQ(ReadFile(player_ / "CurrentDatabase_372.wmdb"), "library");
}

TEST_F(LibrarySwitchTest, AMissingLibraryFailsOnlyWhereTheSwitchIsUsed) {
    const std::string folder = Text(data_);
    // No file exists at data_/libmlswitch_cn.so: Windows 7 and 8 fail all three calls, the other
    // classes succeed without it, and a library lacking the functions fails on Windows 7 too.
    struct Case {
        int windowsClass;
        fs::path library;
        bool result;
    } cases[] = {
        {kWindows7, data_ / "libmlswitch_cn.so", false},
        {kWindows8, data_ / "libmlswitch_cn.so", false},
        {kWindowsXp, data_ / "libmlswitch_cn.so", true},
        {kWindowsVista, data_ / "libmlswitch_cn.so", true},
        {kWindowsOther, data_ / "libmlswitch_cn.so", true},
        // A library without the functions.
        {kWindows7, testsupport::BinDir().parent_path() / "lib" / "libsonabrix_res.so", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowsClass);
        FakePlayer player;
        player.windowsClass = c.windowsClass;
        // The second argument sets the path the library is loaded from.
        MlswitchLibrary sw(player, c.library);
        EXPECT_EQ(sw.LibraryChange(folder), c.result);
        EXPECT_EQ(sw.LibraryCheck(folder), c.result);
        EXPECT_EQ(sw.LibraryRestore(folder), c.result);
    }
}

TEST_F(LibrarySwitchTest, WithoutTheSwitchLibraryTheBackupStopsSilently) {
    MakePlayerState();
    FakePlayer player;
    MlswitchLibrary sw(player, data_ / "libmlswitch_cn.so");
    const std::string folder = Text(data_ / "WMP_BACK_260101120000");
    // Without the library the backup returns 0, creates no backup folder and leaves the player's
    // database where it was.
    EXPECT_EQ(RunBackupRestore(nullptr, PlayerBackup::kBackup, true, Text(player_), folder, sw),
              0u);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(fs::exists(player_ / "CurrentDatabase_372.wmdb"));
}

// After a failed rip: the outcome names the library only when it had changed and switching it
// aside again worked.
TEST_F(LibrarySwitchTest, AFailedRipAsksWhetherTheLibraryChanged) {
    struct Case {
        // Unchanged gives one call, the check, and false; changed and switched aside gives two
        // calls and true; changed but the change fails gives two calls and false.
        bool unchanged, switchAgain, result;
        std::size_t calls;
    } cases[] = {
        {true, true, false, 1},
        {false, true, true, 2},
        {false, false, false, 2},
    };
    for (const auto& c : cases) {
        // Overrides only the check's answer; the base call still records it in calls.
        struct Switch : FakeSwitch {
            bool unchanged = true;
            bool LibraryCheck(const std::string& folder) override {
                FakeSwitch::LibraryCheck(folder);
                return unchanged;
            }
        } sw;
        sw.unchanged = c.unchanged;
        sw.changeResult = c.switchAgain;
        EXPECT_EQ(LibraryChangedAndSwitchedAgain(sw, "B"), c.result);
        EXPECT_EQ(sw.calls.size(), c.calls);
    }
}

}  // namespace
}  // namespace sonabrix::testing
