// The fixed-point MDCT: pre-shift choice, silence, agreement with the double-precision
// definition, and time-domain alias cancellation across consecutive blocks.
#include "mdct.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

#include "tables.h"

namespace mavo2 {
namespace {

constexpr double kPi = std::numbers::pi;

// Real value of a fixed-point result: v times 2^r, with r negative while the forward pre-shift is
// still in it; for example v = 3, r = -2 gives 0.75.
double TrueScale(int32_t v, int32_t r) {
    return std::ldexp(static_cast<double>(v), r);
}

struct PreShiftCase {
    int32_t peak;
    int32_t expected;
};

class PreShiftTest : public ::testing::TestWithParam<PreShiftCase> {};

TEST_P(PreShiftTest, SmallestShiftThatLiftsThePeakToHalfScale) {
    std::vector<int32_t> z(kWindowSize, 0);
    z[100] = GetParam().peak;
    EXPECT_EQ(ForwardPreShift(z.data()), GetParam().expected);
    z[100] = -GetParam().peak;  // the sign does not matter
    EXPECT_EQ(ForwardPreShift(z.data()), GetParam().expected);
}

// The expected shift is the smallest s with peak·2^s >= 16384, capped at 15: 511·2^5 = 16352 falls
// short, so 511 needs 6, while 512·2^5 = 16384 is enough; 30000 needs no shift, and an all-zero
// window takes the cap.
INSTANTIATE_TEST_SUITE_P(Peaks, PreShiftTest,
                         ::testing::Values(PreShiftCase{0, 15}, PreShiftCase{1, 14},
                                           PreShiftCase{2, 13}, PreShiftCase{511, 6},
                                           PreShiftCase{512, 5}, PreShiftCase{16383, 1},
                                           PreShiftCase{16384, 0}, PreShiftCase{30000, 0}));

TEST(MdctTest, SilenceUsesShift15AndGivesZeros) {
    // Both outputs start at 7, so any element the transform leaves unwritten fails the zero check.
    std::vector<int32_t> z(kWindowSize, 0), x(kBlockSize, 7);
    // ForwardMdct returns the exponent of its output, read through TrueScale; for silence, with
    // the largest pre-shift of 15, that exponent is -15.
    EXPECT_EQ(ForwardMdct(z.data(), x.data()), -15);
    for (int32_t v : x)
        ASSERT_EQ(v, 0);

    std::vector<int32_t> coef(kBlockSize, 0), y(kWindowSize, 7);
    EXPECT_EQ(InverseMdct(coef.data(), y.data()), 0);
    for (int32_t v : y)
        ASSERT_EQ(v, 0);
}

TEST(MdctTest, ForwardMatchesDefinition) {
    // A fresh seed each run, printed so a failure can be replayed.
    const uint32_t seed = std::random_device{}();
    std::printf("MdctTest.ForwardMatchesDefinition seed %u\n", seed);
    std::mt19937 rng(seed);
    // Falling amplitudes lower the window's peak, so the forward transform runs at several
    // pre-shifts, near the cap at amplitude 3.
    for (int32_t amplitude : {511, 300, 40, 3}) {
        std::uniform_int_distribution<int32_t> value(-amplitude, amplitude);
        std::vector<int32_t> z(kWindowSize), x(kBlockSize);
        for (int32_t& v : z)
            v = value(rng);
        const int32_t r = ForwardMdct(z.data(), x.data());
        double peak = 0, worst = 0;
        for (int k = 0; k < kBlockSize; ++k) {
            double sum = 0;
            for (int n = 0; n < kWindowSize; ++n) {
                // The double-precision definition: a sine window over 512 samples times the MDCT
                // cosine kernel, whose phase offset 128.5 is half of 256 plus one half.
                sum += std::sin(kPi * (n + 0.5) / 512) * z[n] *
                       std::cos(kPi / 256 * (n + 128.5) * (k + 0.5));
            }
            peak = std::max(peak, std::abs(sum));
            worst = std::max(worst, std::abs(TrueScale(x[k], r) - sum));
        }
        // The relative term covers fixed-point rounding at large amplitudes; the four absolute
        // units matter at amplitude 3, where the coefficients are small.
        EXPECT_LT(worst, 0.002 * peak + 4.0) << "amplitude " << amplitude << " seed " << seed;
    }
}

TEST(MdctTest, InverseMatchesDefinition) {
    const uint32_t seed = std::random_device{}();
    std::printf("MdctTest.InverseMatchesDefinition seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> value(-20000, 20000);
    std::vector<int32_t> x(kBlockSize), y(kWindowSize);
    for (int32_t& v : x)
        v = value(rng);
    const int32_t c = InverseMdct(x.data(), y.data());
    EXPECT_GE(c, 0);
    double peak = 0, worst = 0;
    for (int n = 0; n < kWindowSize; ++n) {
        double sum = 0;
        for (int k = 0; k < kBlockSize; ++k) {
            sum += x[k] * std::cos(kPi / 256 * (n + 128.5) * (k + 0.5));
        }
        // The window and the 1/128 factor are the normalisation under which the overlap-add test
        // below restores its input with no extra gain.
        sum *= std::sin(kPi * (n + 0.5) / 512) / 128.0;
        peak = std::max(peak, std::abs(sum));
        worst = std::max(worst, std::abs(TrueScale(y[n], c) - sum));
    }
    // The absolute term is two units of the output scale 2^c, since each output is truncated at
    // that scale.
    EXPECT_LT(worst, 0.002 * peak + std::ldexp(2.0, c)) << "seed " << seed;
}

// Forward, true scale, inverse as the decoder feeds it (coefficients reduced to 16 bits, the
// reduction undone after the transform), overlap-add of consecutive half-overlapping blocks.
TEST(MdctTest, OverlapAddOfConsecutiveBlocksRestoresTheSignal) {
    const uint32_t seed = std::random_device{}();
    std::printf("MdctTest.OverlapAdd seed %u\n", seed);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    for (int32_t amplitude : {511, 100, 12}) {
        constexpr int kBlocksInSignal = 12;
        // Twelve transforms step by one block; the last reads into the thirteenth block, so the
        // buffer holds one block more than the transform count.
        std::vector<int32_t> signal(kBlockSize * (kBlocksInSignal + 1));
        // Weights 0.6 + 0.3 + 0.1 keep |v| within 1, so samples stay within ±amplitude.
        const double f1 = 0.01 + 0.2 * uni(rng), f2 = 0.3 * uni(rng);
        for (size_t i = 0; i < signal.size(); ++i) {
            const double v = 0.6 * std::sin(f1 * i) + 0.3 * std::sin(f2 * i + 1.0) +
                             0.1 * (2.0 * uni(rng) - 1.0);
            signal[i] = static_cast<int32_t>(std::lround(amplitude * v));
        }
        std::vector<int32_t> out(signal.size(), 0);
        int32_t largestScale = 0;
        for (int b = 0; b < kBlocksInSignal; ++b) {
            int32_t x[kBlockSize], y[kWindowSize];
            const int32_t r = ForwardMdct(signal.data() + kBlockSize * b, x);
            int32_t peak = 0;
            for (int32_t& v : x) {
                // Brings the coefficients to true scale as integers; a negative r shifts right,
                // rounding toward minus infinity.
                v = r > 0 ? v << r : v >> -r;
                peak = std::max(peak, std::abs(v));
            }
            int32_t reduce = 0;
            // Smallest reduction that fits the peak in 16 bits: a peak of 100000 gives 50000 after
            // one shift and 25000 after two, so reduce is 2.
            while ((peak >> reduce) >= 32768)
                ++reduce;
            for (int32_t& v : x)
                v >>= reduce;
            // Dividing the input by 2^reduce scales the output down equally, so the reduction is
            // added back to the output exponent.
            const int32_t c = InverseMdct(x, y) + reduce;
            largestScale = std::max(largestScale, c);
            for (int n = 0; n < kWindowSize; ++n) {
                // Each window covers its own block and the next, where the following transform's
                // first half lands on the same samples and the two add.
                out[kBlockSize * b + n] += y[n] * (1 << c);
            }
        }
        int32_t worst = 0;
        // The first and last half-blocks lack their overlapping partner.
        for (int i = kBlockSize; i < kBlockSize * kBlocksInSignal; ++i) {
            worst = std::max(worst, std::abs(out[i] - signal[i]));
        }
        std::printf("amplitude %d: largest reconstruction error %d, output scale 2^%d\n", amplitude,
                    worst, largestScale);
        // Each of the two overlapping halves truncates by up to one unit of its output scale.
        EXPECT_LE(worst, 2 * (1 << largestScale) + 2)
            << "amplitude " << amplitude << " seed " << seed;
    }
}

}  // namespace
}  // namespace mavo2
