// The function menu's items and their grayed states.
#include "base/function_menu.h"

#include <gtest/gtest.h>

#include "base/main_window.h"
#include "res/dialogs.h"

namespace sonabrix {
namespace {

bool Enabled(const std::vector<FunctionMenuEntry>& entries, int command) {
    for (const auto& e : entries) {
        if (e.command == command)
            return e.enabled;
    }
    ADD_FAILURE() << "no item " << command;
    return false;
}

TEST(FunctionMenu, GrayedItemsFollowTheConnectionAndTheDisc) {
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
        ASSERT_EQ(entries.size(), 6u);
        EXPECT_EQ(Enabled(entries, res::ID_CHANGE_USER_NAME), c.rename) << c.mode;
        EXPECT_EQ(Enabled(entries, res::ID_BIT_RATE), c.bitRate) << c.mode;
        EXPECT_EQ(Enabled(entries, res::ID_REREAD_CD), c.reread) << c.mode;
        EXPECT_TRUE(Enabled(entries, res::ID_CD_DRIVE));
        EXPECT_TRUE(Enabled(entries, res::ID_FORMAT_CARD));
        EXPECT_TRUE(Enabled(entries, res::ID_APP_ABOUT));
    }
}

TEST(FunctionMenu, AGrayedItemCannotBeChosen) {
    EXPECT_EQ(ShowFunctionMenu(nullptr, FunctionMenuEntries(0, false), 0, 0), 0);  // headless
    int chosen = 0;
    SetFunctionMenuPresenter(
        [&](plat::HWND, const std::vector<FunctionMenuEntry>&, int, int) { return chosen; });
    const auto entries = FunctionMenuEntries(0, false);
    chosen = res::ID_BIT_RATE;
    EXPECT_EQ(ShowFunctionMenu(nullptr, entries, 0, 0), 0);
    chosen = res::ID_CD_DRIVE;
    EXPECT_EQ(ShowFunctionMenu(nullptr, entries, 0, 0), res::ID_CD_DRIVE);
    chosen = 4242;
    EXPECT_EQ(ShowFunctionMenu(nullptr, entries, 0, 0), 0);
    SetFunctionMenuPresenter(nullptr);
}

}  // namespace
}  // namespace sonabrix
