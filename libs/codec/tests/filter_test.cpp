// The 41-tap low-pass filter against a plain delay-line implementation that sums in extended
// precision, and its response against the figures the encoder relies on.
#include "filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "kernel_variants.h"
#include "mavo2/mavo2.h"

namespace {

// Taps 0..20 as the filter's design gives them; the rest mirror them.
const float kDesignTaps[21] = {
    -0.000539195549f, 0.000484737597f, 8.96334386e-05f, -0.00141448097f, 0.00292989681f,
    -0.00339638558f,  0.00149195199f,  0.00312468945f,  -0.00889332034f, 0.012364476f,
    -0.00961018167f,  -0.00129692408f, 0.0179298054f,   -0.0328258611f,  0.0354749933f,
    -0.0166670661f,   -0.0265611354f,  0.0878735483f,   -0.152392194f,   0.201497003f,
    0.780159473f,
};

float DesignTap(int i) {
    return kDesignTaps[i <= 20 ? i : 40 - i];
}

// A delay line of 41 floats: the first 20 samples preloaded behind 21 zeros, then one shift
// per output, the sum taken in long double, limited and truncated.
std::vector<int16_t> ReferenceFilter(const std::vector<int16_t>& x) {
    const int32_t count = static_cast<int32_t>(x.size());
    std::vector<int16_t> out(x.size());
    float d[41] = {};
    for (int i = 0; i < 20; ++i)
        d[21 + i] = x[i];
    for (int32_t n = 0; n < count; ++n) {
        for (int i = 1; i < 41; ++i)
            d[i - 1] = d[i];
        d[40] = n + 20 < count ? static_cast<float>(x[n + 20]) : 0.0f;
        long double y = 0;
        for (int i = 0; i < 41; ++i) {
            y += static_cast<long double>(DesignTap(i)) * static_cast<long double>(d[i]);
        }
        if (y > 32767)
            y = 32767;
        if (y < -32767)
            y = -32767;
        out[n] = static_cast<int16_t>(y);
    }
    return out;
}

std::vector<int16_t> Filtered(std::vector<int16_t> x) {
    EXPECT_EQ(mavo2_filter(x.data(), static_cast<int32_t>(x.size())), 1);
    return x;
}

TEST(LowPass, TapsAreTheDesignTaps) {
    double gain = 0;
    for (int i = 0; i < mavo2::kLowPassTaps; ++i) {
        EXPECT_EQ(mavo2::kLowPassCoefficients[i], DesignTap(i)) << i;
        gain += mavo2::kLowPassCoefficients[i];
    }
    EXPECT_NEAR(gain, 0.99949, 5e-6);
}

TEST(LowPass, ResponseMatchesTheCodedBand) {
    auto responseDb = [](double hz) {
        double re = 0, im = 0;
        for (int i = 0; i < mavo2::kLowPassTaps; ++i) {
            double w = 2 * std::numbers::pi * hz / 16000 * (i - 20);
            re += mavo2::kLowPassCoefficients[i] * std::cos(w);
            im += mavo2::kLowPassCoefficients[i] * std::sin(w);
        }
        return 20 * std::log10(std::hypot(re, im));
    };
    for (double hz = 0; hz <= 5500; hz += 100)
        EXPECT_NEAR(responseDb(hz), 0.0, 0.5) << hz;
    EXPECT_NEAR(responseDb(6070), -3.0, 0.3);
    for (double hz = 7000; hz <= 8000; hz += 50)
        EXPECT_LT(responseDb(hz), -65.0) << hz;
}

TEST(LowPass, MatchesTheExtendedPrecisionDelayLine) {
    const uint32_t seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    // Lengths around the edges and around the filter's internal block of 2048.
    for (size_t n : {size_t{41}, size_t{42}, size_t{60}, size_t{2047}, size_t{2048}, size_t{2049},
                     size_t{2068}, size_t{2069}, size_t{10000}}) {
        std::vector<int16_t> x(n);
        for (auto& v : x)
            v = static_cast<int16_t>(sample(rng));
        std::vector<int16_t> want = ReferenceFilter(x);
        ForEachKernel([&] { EXPECT_EQ(Filtered(x), want) << n << " samples, seed " << seed; });
        // Full-scale runs drive the sum past the limits; silent runs take the quiet path.
        for (size_t i = 0; i < n; ++i) {
            x[i] = (i / 50) % 3 == 0 ? 0 : ((i / 3) % 2 ? 32767 : -32768);
        }
        want = ReferenceFilter(x);
        ForEachKernel([&] { EXPECT_EQ(Filtered(x), want) << n << " samples, square"; });
    }
}

TEST(LowPass, SmallIntegerSumsTruncateTowardZero) {
    // Every sum here lies within one unit of an integer or exactly on one: the cases where a
    // rounding slip would show.
    for (int16_t v : {1, -1, 2, -2, 1000, -1000, 32767, -32768}) {
        for (size_t at : {size_t{0}, size_t{20}, size_t{40}, size_t{100}}) {
            std::vector<int16_t> x(200, 0);
            x[at] = v;
            std::vector<int16_t> want = ReferenceFilter(x);
            ForEachKernel([&] { EXPECT_EQ(Filtered(x), want) << v << " at " << at; });
        }
    }
}

TEST(LowPass, FiltersExactly41AndRefuses40) {
    std::vector<int16_t> x(41);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<int16_t>(i * 700 - 14000);
    EXPECT_EQ(Filtered(x), ReferenceFilter(x));

    std::vector<int16_t> y(x.begin(), x.end() - 1);
    std::vector<int16_t> before = y;
    EXPECT_EQ(mavo2_filter(y.data(), 40), -1);
    EXPECT_EQ(y, before);
    EXPECT_EQ(mavo2_filter(y.data(), -5), -1);
    EXPECT_EQ(mavo2_filter(nullptr, 100), -1);
}

TEST(LowPass, ConstantInputLosesItsEdges) {
    // DC gain 0.99949, truncated: 999 wherever all 41 taps see the signal. Within 20 samples
    // of either end zeros enter the delay line: the outermost output keeps only the centre tap
    // and one side (0.8898), the others ripple around 1000 as the side taps drop out.
    std::vector<int16_t> in(500, 1000);
    std::vector<int16_t> out = Filtered(in);
    EXPECT_EQ(out, ReferenceFilter(in));
    for (size_t i = 20; i < 480; ++i)
        ASSERT_EQ(out[i], 999) << i;
    EXPECT_EQ(out[0], 889);
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(out[i], out[499 - i]) << i;
}

}  // namespace
