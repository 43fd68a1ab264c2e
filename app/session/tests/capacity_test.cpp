// How capacity answers are shown: label value and unit, and the gauge.
#include "session/capacity.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "res/strings.h"

namespace sonabrix {
namespace {

// Binary units, matching the power-of-two thresholds the cases test.
constexpr std::uint64_t kMiB = 1ull << 20;
constexpr std::uint64_t kGiB = 1ull << 30;

// Each case gives total and free bytes, the free value shown after clamping to the total, the GB
// switch, the one-decimal value and the used gauge width. For example, 2 GiB total with 1 GiB free
// expects 155, half of the 310 expected when nothing is free. Exactly 1 GiB switches to GB, while
// one byte less stays in MB as 1023.9, rounded down rather than up.
TEST(CapacityView, ValuesAndGauges) {
    const struct {
        const char* name;
        std::uint64_t total;
        std::uint64_t free;
        std::uint64_t shownFree;
        bool gb;
        double value;
        int used;
    } cases[] = {
        {"free above total is the total", 64 * kMiB, 100 * kMiB, 64 * kMiB, false, 64.0, 0},
        {"exactly 2^30 free is shown in GB", 2 * kGiB, kGiB, kGiB, true, 1.0, 155},
        {"one byte less is shown in MB", 2 * kGiB, kGiB - 1, kGiB - 1, false, 1023.9, 156},
        {"rounded down to a tenth", 100 * kMiB, kMiB * 129 / 100, kMiB * 129 / 100, false, 1.2,
         307},
        {"a whole tenth stays", 100 * kMiB, kMiB * 3 / 2, kMiB * 3 / 2, false, 1.5, 307},
        {"nothing free", 100 * kMiB, 0, 0, false, 0.0, 310},
        {"total below 1 MiB draws an all-used gauge", 1048575, 1048575, 1048575, false, 0.9, 310},
        {"gauge counts whole MB", 100 * kMiB, 33 * kMiB + kMiB / 2, 33 * kMiB + kMiB / 2, false,
         33.5, 208},
        {"large card", 32 * kGiB, 31 * kGiB + kGiB / 4, 31 * kGiB + kGiB / 4, true, 31.2, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CapacityView v = MakeCapacityView(c.total, c.free);
        EXPECT_EQ(v.free, c.shownFree);
        EXPECT_EQ(v.gigabytes, c.gb);
        // The label format resource follows the unit: 323 for GB and 158 for MB.
        EXPECT_EQ(v.FormatId(), c.gb ? 323 : 158);
        EXPECT_DOUBLE_EQ(v.value, c.value);
        EXPECT_EQ(v.usedWidth, c.used);
    }
}

TEST(CapacityView, LabelText) {
    // The resource label is in the ANSI code page, so it is converted to UTF-8 before comparing.
    // The number fills its %.1f slot.
    EXPECT_EQ(plat::AnsiToUtf8(FormatOneDecimal(res::LoadString(res::IDS_CAPACITY_MB), 63.9)),
              "可追加容量估算 约  63.9MB");
    EXPECT_STREQ(res::StringUtf8(323), "可追加容量估算 约  %.1fGB");
    EXPECT_EQ(FormatOneDecimal("free %.1f of it", 2.0), "free 2.0 of it");
    // A format without a conversion comes back unchanged.
    EXPECT_EQ(FormatOneDecimal("no conversion", 2.0), "no conversion");
}

}  // namespace
}  // namespace sonabrix
