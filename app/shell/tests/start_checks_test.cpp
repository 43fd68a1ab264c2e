// The process-level checks before the main dialog: family programs, the media player and
// Windows, the command line, the program folder and help.
#include <gtest/gtest.h>

#include "base/app_paths.h"
#include "platform/codepage.h"
#include "platform/mutex.h"
#include "res/strings.h"
#include "shell_fixture.h"

namespace sonabrix::testing {
namespace {

// The rows pin how ParseSendCheckMode reads the line: "/D" or "/d" directly followed by 0 or 1
// sets the mode, a later valid switch overrides an earlier one ("/D1 /D0" gives 0), an invalid
// switch after a valid one is ignored ("/D1 /D" gives 1), and a line with no valid switch gives 0.
TEST(SendCheckMode, CommandLineTable) {
    const std::pair<const char*, int> cases[] = {
        {"/D1", 1},    {"/d1", 1},  {"/D0", 0},  {"/D2", 0},     {"/X1", 0},
        {"/D", 0},     {"/", 0},    {"", 0},     {"x /D1 y", 1}, {"/D1 /D0", 0},
        {"/D1 /D", 1}, {"/D1/", 1}, {"//D1", 1}, {"/DD1", 0},    {"D1", 0},
    };
    for (const auto& [line, mode] : cases)
        EXPECT_EQ(ParseSendCheckMode(line), mode) << line;
    // Starting from 1 shows that the 0 in the table's "/D2" row is the default, not a value parsed
    // from the line.
    EXPECT_EQ(ParseSendCheckMode("/D2", 1), 1);  // anything but 0 or 1 leaves it
}

class StartChecksTest : public ShellTest {};

// Holding each family mutex in `other` makes the start refuse. It shows a plain OK box captioned
// with the program's name, opens no dialog, calls no termination and sets the dialog result to -1
// rather than the fixture's initial -2.
TEST_F(StartChecksTest, ProductFamilyProgramsExcludeThisOne) {
    for (const char* name : {"QUORIN_CN_UNIQUE", "QUORIN_TEXTLOADER_CN_UNIQUE"}) {
        // Boxes from the previous name's run are cleared so the count of one holds for each mutex.
        ui_->ClearBoxes();
        plat::NamedMutex other;
        ASSERT_EQ(plat::CreateNamedMutex(name, &other), plat::ERROR_SUCCESS);
        RunApp();
        auto boxes = ui_->Boxes();
        ASSERT_EQ(boxes.size(), 1u) << name;
        EXPECT_EQ(boxes[0].text, res::LoadString(res::IDS_OTHER_PROGRAM_RUNNING));
        EXPECT_EQ(boxes[0].caption, "Sonabrix_Cn");  // the program's name, not its title
        EXPECT_EQ(boxes[0].flags, plat::MB_OK);
        EXPECT_TRUE(ui_->OpenedDialogs().empty());
        EXPECT_TRUE(terminations_.empty());
        EXPECT_EQ(dialogResult_, -1);
    }
}

// From the rows, 228 is a missing, old or unsuitable player and 227 is a running player. The order
// shows in the rows: 9 running gives 228 because the version check comes first, and 11 running on
// Windows 7 gives 227 because the running check precedes the suitability check.
TEST_F(StartChecksTest, MediaPlayerAndWindowsTable) {
    struct Case {
        int major;
        bool running;
        int windowsClass;
        int message;  // 0: the program runs
    };
    const Case cases[] = {
        {-1, false, kWindows7, 228},   // no player
        {9, false, kWindows7, 228},    // older than 10
        {9, true, kWindows7, 228},     // the version comes before the running check
        {12, true, kWindows7, 227},    // the player runs
        {11, true, kWindows7, 227},    // running comes before the suitability
        {11, false, kWindows7, 228},   // Windows 7 wants 12
        {12, false, kWindowsXp, 228},  // XP wants 10 or 11
        {10, false, kWindowsXp, 0},      {11, false, kWindowsVista, 0},
        {12, false, kWindowsVista, 228}, {12, false, kWindows8, 0},
        {12, false, kWindowsOther, 228},  // any other Windows never suits
    };
    for (const Case& c : cases) {
        ui_->ClearBoxes();
        // The fixture is shared across rows, so terminations and the running flag must be reset
        // along with the boxes.
        terminations_.clear();
        reachedRunning_ = false;
        player_->major = c.major;
        player_->running = c.running;
        player_->windowsClass = c.windowsClass;
        RunApp();
        std::string label = std::to_string(c.major) + (c.running ? " running " : " ") +
                            std::to_string(c.windowsClass);
        if (c.message == 0) {
            EXPECT_TRUE(reachedRunning_) << label;
            EXPECT_TRUE(ui_->Boxes().empty()) << label;
            continue;
        }
        auto boxes = ui_->Boxes();
        ASSERT_EQ(boxes.size(), 1u) << label;
        EXPECT_EQ(boxes[0].text, res::LoadString(c.message)) << label;
        EXPECT_EQ(boxes[0].caption, res::LoadString(res::IDS_APP_TITLE));
        EXPECT_EQ(boxes[0].flags, plat::MB_OK | plat::MB_ICONWARNING);
        EXPECT_EQ(boxes[0].owner, nullptr);
        // Unlike the family-program refusal above, these refusals end through one termination call
        // with exit code 0.
        EXPECT_EQ(terminations_, std::vector<plat::DWORD>{0}) << label;
        EXPECT_FALSE(reachedRunning_) << label;
    }
}

TEST_F(StartChecksTest, CommandLineProgramFolderAndHelp) {
    RunApp("/d1");
    // "/d1" in lower case reaches both the app's mode and the free function's mode.
    EXPECT_EQ(app_->SendCheckMode(), 1);
    EXPECT_EQ(SendCheckMode(), 1);
    EXPECT_EQ(HostPath(ProgramFolder()), program_);
    // The help path is the .chm beside the program folder, yet WinHelp asks the UI port for the
    // .html of the same name.
    EXPECT_EQ(app_->HelpFilePath(), (program_ / "Sonabrix_Cn.chm").string());
    EXPECT_EQ(plat::GetProgramHelpFile(), app_->HelpFilePath());
    app_->WinHelp(42, 7);  // the arguments do not matter
    EXPECT_EQ(ui_->HelpRequests(), std::vector<std::string>{"Sonabrix_Cn.html"});
    // A fresh run with an invalid switch falls back to 0 instead of keeping the previous run's 1.
    RunApp("/D2");
    EXPECT_EQ(app_->SendCheckMode(), 0);
}

}  // namespace
}  // namespace sonabrix::testing
