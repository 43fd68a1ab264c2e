// The transform tables against their definitions, entry by entry, in extended precision.
#include "tables.h"

#include <gtest/gtest.h>

#include <cmath>

namespace mavo2 {
namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Truncates toward zero after scaling by 32768, so exactly 1 gives 32768 and a value just under 1
// gives 32767; each table entry must equal this bit for bit.
int32_t Definition(long double v) {
    return static_cast<int32_t>(std::trunc(32768.0L * v));
}

TEST(TablesTest, WindowMatchesDefinitionAndIsSymmetric) {
    const TransformTables& t = Tables();
    for (int n = 0; n < 512; ++n) {
        ASSERT_EQ(t.window[n], Definition(std::sin(kPi * (n + 0.5L) / 512.0L))) << "n=" << n;
        ASSERT_EQ(t.window[n], t.window[511 - n]) << "n=" << n;
    }
    // Traced: sin(pi * 0.5 / 512) is about 0.003068, times 32768 about 100.5, truncated to 100;
    // entries 255 and 256 fall just under 1 and give 32767.
    EXPECT_EQ(t.window[0], 100);
    EXPECT_EQ(t.window[1], 301);
    EXPECT_EQ(t.window[2], 502);
    EXPECT_EQ(t.window[3], 703);
    EXPECT_EQ(t.window[255], 32767);
    EXPECT_EQ(t.window[256], 32767);
}

TEST(TablesTest, TwiddlesMatchDefinition) {
    const TransformTables& t = Tables();
    for (int j = 0; j < 128; ++j) {
        const long double angle = 2.0L * kPi * (j + 0.125L) / 512.0L;
        ASSERT_EQ(t.cosine[j], Definition(std::cos(angle))) << "j=" << j;
        ASSERT_EQ(t.sine[j], Definition(std::sin(angle))) << "j=" << j;
    }
    // At j = 0 the angle is 2 pi * 0.125 / 512, about 0.001534 rad: 32768 * cos gives 32767.96, so
    // 32767, and 32768 * sin gives 50.3, so 50.
    EXPECT_EQ((std::array<int32_t, 4>{t.cosine[0], t.cosine[1], t.cosine[2], t.cosine[3]}),
              (std::array<int32_t, 4>{32767, 32764, 32756, 32743}));
    EXPECT_EQ((std::array<int32_t, 4>{t.sine[0], t.sine[1], t.sine[2], t.sine[3]}),
              (std::array<int32_t, 4>{50, 452, 854, 1256}));
}

TEST(TablesTest, FftTwiddleMatchesDefinitionWithExactQuarterTurns) {
    const TransformTables& t = Tables();
    // The 160 entries span a turn and a quarter, so entry i + 32 equals the cosine of entry i's
    // angle.
    for (int i = 0; i < 160; ++i) {
        // Multiples of 32 are quarter turns where the sine is exactly 0 or ±1; a computed sine
        // just under 1 would truncate to 32767, so these are pinned below as constants.
        if (i % 32 == 0)
            continue;  // exact values, checked below
        ASSERT_EQ(t.twiddle[i], Definition(std::sin(2.0L * kPi * i / 128.0L))) << "i=" << i;
    }
    EXPECT_EQ(t.twiddle[0], 0);
    EXPECT_EQ(t.twiddle[1], 1607);
    EXPECT_EQ(t.twiddle[2], 3211);
    EXPECT_EQ(t.twiddle[3], 4808);
    EXPECT_EQ(t.twiddle[32], 32768);
    EXPECT_EQ(t.twiddle[64], 0);
    EXPECT_EQ(t.twiddle[96], -32768);
    EXPECT_EQ(t.twiddle[128], 0);
}

TEST(TablesTest, BitReversalIsSevenBitReversalWith56Swaps) {
    const TransformTables& t = Tables();
    int swaps = 0;
    for (int i = 0; i < 128; ++i) {
        int expected = 0;
        for (int bit = 0; bit < 7; ++bit) {
            if (i & (1 << bit))
                expected |= 64 >> bit;
        }
        ASSERT_EQ(t.bitReverse[i], expected) << "i=" << i;
        ASSERT_EQ(t.bitReverse[t.bitReverse[i]], i);
        if (t.bitReverse[i] > i)
            ++swaps;
    }
    // Seven bits give 16 palindromic indices that map to themselves; the other 112 form 56 pairs,
    // each counted once by the bitReverse[i] > i test.
    EXPECT_EQ(swaps, 56);
    EXPECT_EQ(t.bitReverse[1], 64);
    EXPECT_EQ(t.bitReverse[2], 32);
    EXPECT_EQ(t.bitReverse[3], 96);
    EXPECT_EQ(t.bitReverse[4], 16);
    EXPECT_EQ(t.bitReverse[5], 80);
}

}  // namespace
}  // namespace mavo2
