// The function menu's items and their grayed states.
#include "base/function_menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "base/main_window.h"
#include "platform/codepage.h"
#include "res/dialogs.h"

namespace sonabrix {
namespace {

// Returns the enabled flag of the first entry with that command. A missing command records a
// non-fatal failure and returns false, so the caller's expectation fails as well and the remaining
// rows still run.
bool Enabled(const std::vector<FunctionMenuEntry>& entries, int command) {
    for (const auto& e : entries) {
        if (e.command == command)
            return e.enabled;
    }
    ADD_FAILURE() << "no item " << command;
    return false;
}

TEST(FunctionMenu, GrayedItemsFollowTheConnectionAndTheDisc) {
    // Each row gives the mode bits, whether a disc is present, and the expected enabled state of
    // three items. Rename is enabled only without kModeConnected, bit rate only with it, and
    // re-read only when a disc is present.
    const struct {
        plat::DWORD mode;
        bool disc;
        bool rename, bitRate, reread;
    } cases[] = {
        {0, false, true, false, false},
        {kModeConnected, false, false, true, false},
        {kModeConnected | kModeCdRead, true, false, true, true},
        {kModeCdRead, true, true, false, true},
    };
    for (const auto& c : cases) {
        const auto entries = FunctionMenuEntries(c.mode, c.disc);
        // An ASSERT inside the loop ends the whole test, so a wrong count stops the checks before
        // Enabled reports missing items one by one.
        ASSERT_EQ(entries.size(), 7u);  // the six of menu 129 and our disc image item
        EXPECT_EQ(Enabled(entries, res::ID_CHANGE_USER_NAME), c.rename) << c.mode;
        EXPECT_EQ(Enabled(entries, res::ID_BIT_RATE), c.bitRate) << c.mode;
        EXPECT_EQ(Enabled(entries, res::ID_REREAD_CD), c.reread) << c.mode;
        // These three items stay enabled in every row, whatever the connection or the disc.
        EXPECT_TRUE(Enabled(entries, res::ID_CD_DRIVE));
        EXPECT_TRUE(Enabled(entries, res::ID_FORMAT_CARD));
        EXPECT_TRUE(Enabled(entries, res::ID_APP_ABOUT));
    }
}

TEST(FunctionMenu, TheDiscImageItemInsertsOrEjectsAndWaitsForTheDictionary) {
    // The item's text depends only on whether an image is inserted. It is grayed whenever either
    // busy bit is set, even with an image in.
    const struct {
        plat::DWORD mode;
        bool inserted;
        const char* text;
        bool enabled;
    } cases[] = {
        {0, false, "插入光盘映像(&I)...", true},
        {kModeConnected | kModeCdRead, true, "弹出光盘映像(&E)", true},
        {kModeConnected | kModeInternalBusy, true, "弹出光盘映像(&E)", false},
        {kModeConnected | kModeCardBusy, false, "插入光盘映像(&I)...", false},
    };
    for (const auto& c : cases) {
        // The inserted flag is passed both as the disc flag and as the image flag.
        const auto entries = FunctionMenuEntries(c.mode, c.inserted, c.inserted);
        auto item = std::find_if(entries.begin(), entries.end(),
                                 [](const auto& e) { return e.command == res::ID_DISC_IMAGE; });
        ASSERT_NE(item, entries.end());
        // std::prev is only valid because the item cannot be first: the check requires it to sit
        // directly after the re-read item.
        EXPECT_EQ(std::prev(item)->command, res::ID_REREAD_CD);  // with the other CD item
        EXPECT_EQ(item->text, plat::Utf8ToAnsi(c.text)) << c.mode;
        EXPECT_EQ(item->enabled, c.enabled) << c.mode;
    }
}

TEST(FunctionMenu, AGrayedItemCannotBeChosen) {
    // With no presenter installed, ShowFunctionMenu returns 0 without showing anything.
    EXPECT_EQ(ShowFunctionMenu(nullptr, FunctionMenuEntries(0, false), 0, 0), 0);  // headless
    int chosen = 0;
    // The lambda captures chosen by reference, so each call returns whatever the test has set just
    // before it.
    SetFunctionMenuPresenter(
        [&](plat::HWND, const std::vector<FunctionMenuEntry>&, int, int) { return chosen; });
    const auto entries = FunctionMenuEntries(0, false);
    chosen = res::ID_BIT_RATE;
    // Bit rate is grayed in mode 0, as the first table shows, so choosing it yields 0 rather than
    // its command.
    EXPECT_EQ(ShowFunctionMenu(nullptr, entries, 0, 0), 0);
    chosen = res::ID_CD_DRIVE;
    EXPECT_EQ(ShowFunctionMenu(nullptr, entries, 0, 0), res::ID_CD_DRIVE);
    chosen = 4242;
    // A command that is not among the entries is also turned into 0.
    EXPECT_EQ(ShowFunctionMenu(nullptr, entries, 0, 0), 0);
    // Removing the presenter puts later tests back into headless mode.
    SetFunctionMenuPresenter(nullptr);
}

}  // namespace
}  // namespace sonabrix
