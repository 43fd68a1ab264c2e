// The mode word's one way of changing.
#include <gtest/gtest.h>

#include "base/main_window.h"

namespace sonabrix {
namespace {

TEST(ModeWord, SetModeRules) {
    struct Step {
        bool set;
        plat::DWORD bit;
        plat::DWORD after;
    };
    const Step steps[] = {
        {true, kModeConnected, 0x1},
        {true, kModeCdRead, 0x3},
        {true, kModeFocusTracks, 0xB},
        {true, kModeFocusInternal, 0x13},  // the focus bits exclude each other
        {true, kModeFocusCard, 0x23},
        {true, kModeInternalBusy, 0xA3},
        {true, kModeCardBusy, 0x123},  // and so do the two busy bits
        {true, kModeTitleNotEmpty, 0x163},
        {false, kModeCardBusy, 0x63},
        {false, kModeCardBusy, 0x63},  // removing an absent bit changes nothing
        {true, 0xFFFF, 0xFFFF},        // 0xFFFF assigns the whole word
        {false, kModeConnected, 0xFFFE},
        {false, 0, 0},  // and so does 0
    };
    ModeWord mode;
    for (const Step& s : steps) {
        mode.SetMode(s.set, s.bit);
        EXPECT_EQ(mode.Get(), s.after) << (s.set ? "set " : "clear ") << std::hex << s.bit;
    }
}

}  // namespace
}  // namespace sonabrix
