// The 128-point integer FFT: impulses, block floating point, and agreement with a double DFT.
#include "fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <numbers>
#include <random>

namespace mavo2 {
namespace {

// Each case gives the impulse height placed at re[0], the halving count Fft128 must return, and
// the value expected in every Re bin.
struct ImpulseCase {
    int32_t height;
    int32_t halvings;
    int32_t output;  // every Re after the transform
};

class FftImpulseTest : public ::testing::TestWithParam<ImpulseCase> {};

// An impulse at n = 0 transforms to the same value in every bin, scaled down by 2 to the power of
// the halvings Fft128 returns, with every Im equal to zero.
TEST_P(FftImpulseTest, ImpulseAtZeroIsFlat) {
    const ImpulseCase c = GetParam();
    int32_t re[kFftSize] = {};
    int32_t im[kFftSize] = {};
    re[0] = c.height;
    EXPECT_EQ(Fft128(re, im), c.halvings);
    for (int k = 0; k < kFftSize; ++k) {
        ASSERT_EQ(re[k], c.output) << "k=" << k;
        ASSERT_EQ(im[k], 0) << "k=" << k;
    }
}

// Heights within 16 bits need no halving. 65536 is halved twice, giving 65536 / 4 = 16384, and
// 40000 once, giving 20000.
INSTANTIATE_TEST_SUITE_P(Heights, FftImpulseTest,
                         ::testing::Values(ImpulseCase{1, 0, 1}, ImpulseCase{1000, 0, 1000},
                                           ImpulseCase{32767, 0, 32767},
                                           ImpulseCase{-32768, 0, -32768},
                                           // Outside 16 bits: halved after the first stage.
                                           ImpulseCase{65536, 2, 16384},
                                           ImpulseCase{40000, 1, 20000}));

TEST(FftTest, MatchesDoubleDftWithinFixedPointError) {
    const uint32_t seed = std::random_device{}();
    std::printf("FftTest seed %u\n", seed);
    std::mt19937 rng(seed);
    // Inputs of up to ±16000 in both Re and Im.
    std::uniform_int_distribution<int32_t> value(-16000, 16000);
    for (int round = 0; round < 20; ++round) {
        int32_t re[kFftSize], im[kFftSize];
        double xr[kFftSize], xi[kFftSize];
        for (int n = 0; n < kFftSize; ++n) {
            xr[n] = re[n] = value(rng);
            xi[n] = im[n] = value(rng);
        }
        const int32_t halvings = Fft128(re, im);
        // Multiplying each output by 2^halvings brings it back to the scale of the unscaled double
        // DFT, which uses the kernel e^(−2πink/128).
        const double scale = std::ldexp(1.0, halvings);
        double peak = 0, worst = 0;
        for (int k = 0; k < kFftSize; ++k) {
            double sr = 0, si = 0;
            for (int n = 0; n < kFftSize; ++n) {
                const double a = -2.0 * std::numbers::pi * n * k / kFftSize;
                sr += xr[n] * std::cos(a) - xi[n] * std::sin(a);
                si += xr[n] * std::sin(a) + xi[n] * std::cos(a);
            }
            peak = std::max({peak, std::abs(sr), std::abs(si)});
            worst = std::max({worst, std::abs(re[k] * scale - sr), std::abs(im[k] * scale - si)});
            // Whatever the input, every output Re must stay within the 16-bit range.
            ASSERT_GE(re[k], -32768);
            ASSERT_LE(re[k], 32767);
        }
        // Each halving and each twiddle product truncates: a few units per stage at the final
        // scale.
        EXPECT_LT(worst, 16.0 * scale + 1e-4 * peak) << "seed " << seed << " round " << round;
    }
}

// The vectorised transform against the step-by-step one, bit for bit, over inputs that need no
// halving, some, or many (the forward MDCT hands the FFT values beyond 16 bits).
TEST(FftTest, FastTransformEqualsStepByStepTransform) {
    const uint32_t seed = std::random_device{}();
    std::printf("FftTest.FastEqualsReference seed %u\n", seed);
    std::mt19937 rng(seed);
    // Ranges run from 0 up to 2^26, so rounds exercise no halving, a few halvings and many.
    const int32_t ranges[] = {0, 1, 100, 4000, 32767, 32768, 70000, 1 << 20, 1 << 26};
    for (int round = 0; round < 400; ++round) {
        const int32_t range = ranges[round % std::size(ranges)];
        std::uniform_int_distribution<int32_t> value(-range, range);
        int32_t re[kFftSize], im[kFftSize], re2[kFftSize], im2[kFftSize];
        // Rounds 3, 10, 17 and so on use only ±range, which drives growth through the stages as
        // far as this range allows.
        const bool extremes = round % 7 == 3;  // only the two ends of the range
        for (int n = 0; n < kFftSize; ++n) {
            re[n] = extremes ? (rng() % 2 ? range : -range) : value(rng);
            im[n] = extremes ? (rng() % 2 ? range : -range) : value(rng);
            re2[n] = re[n];
            im2[n] = im[n];
        }
        const int32_t h1 = Fft128(re, im);
        const int32_t h2 = Fft128Reference(re2, im2);
        // The two transforms must agree on the halving count and on every bin bit for bit.
        ASSERT_EQ(h1, h2) << "seed " << seed << " round " << round;
        for (int k = 0; k < kFftSize; ++k) {
            ASSERT_EQ(re[k], re2[k]) << "seed " << seed << " round " << round << " k " << k;
            ASSERT_EQ(im[k], im2[k]) << "seed " << seed << " round " << round << " k " << k;
        }
    }
}

TEST(FftTest, ComplexExponentialLandsInItsBin) {
    int32_t re[kFftSize], im[kFftSize];
    const int bin = 5;
    for (int n = 0; n < kFftSize; ++n) {
        // The input is 200·e^(+2πi·5n/128). With the forward kernel, all 128 samples add in phase
        // in bin 5, giving about 200 × 128 = 25600 with no halving needed.
        re[n] = static_cast<int32_t>(
            std::lround(200.0 * std::cos(2 * std::numbers::pi * bin * n / 128)));
        im[n] = static_cast<int32_t>(
            std::lround(200.0 * std::sin(2 * std::numbers::pi * bin * n / 128)));
    }
    const int32_t halvings = Fft128(re, im);
    EXPECT_EQ(halvings, 0);
    EXPECT_NEAR(re[bin], 200 * 128, 64);
    for (int k = 0; k < kFftSize; ++k) {
        if (k != bin) {
            // The other bins receive only rounding residue from the lround-quantised input, kept
            // under 96 in |Re| + |Im|.
            EXPECT_LT(std::abs(re[k]) + std::abs(im[k]), 96) << "k=" << k;
        }
    }
}

}  // namespace
}  // namespace mavo2
