// The 16 kHz converter against its plain definition (resample_reference.h): every rate, every
// summing kernel the machine runs, random input with silence and full-scale runs.
#include "resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "kernel_variants.h"
#include "resample_reference.h"

namespace {

using mavo2::RateSpec;

constexpr int32_t kRates[] = {48000, 44100, 32000, 22050, 11025};

class VectorSource final : public mavo2::MonoSource {
  public:
    explicit VectorSource(const std::vector<int16_t>& x, size_t limit = SIZE_MAX)
        : x_(x), limit_(std::min(limit, x.size())) {}
    int32_t Read(int16_t* dst, int32_t count) override {
        int32_t n = 0;
        while (n < count && pos_ < limit_)
            dst[n++] = x_[pos_++];
        return n;
    }

  private:
    const std::vector<int16_t>& x_;
    size_t limit_;
    size_t pos_ = 0;
};

std::vector<int16_t> Convert(const std::vector<int16_t>& x, int32_t rate, int32_t maxOut) {
    const RateSpec& spec = *mavo2::FindRateSpec(rate);
    int64_t n =
        std::min<int64_t>(mavo2::OutputLength(spec, static_cast<int64_t>(x.size())), maxOut);
    std::vector<int16_t> out(n > 0 ? n : 0, 12345);
    VectorSource source(x);
    EXPECT_EQ(mavo2::Resample(spec, static_cast<int64_t>(x.size()), source, out.data(),
                              static_cast<int32_t>(n)),
              n);
    return out;
}

TEST(BesselI0, MatchesKnownValues) {
    // Values of I0 from Abramowitz & Stegun, table 9.8 (and I0(0) = 1).
    EXPECT_EQ(mavo2::BesselI0(0.0), 1.0);
    EXPECT_NEAR(mavo2::BesselI0(1.0), 1.266065877752008, 1e-14);
    EXPECT_NEAR(mavo2::BesselI0(5.0), 27.23987182360445, 1e-12);
    EXPECT_NEAR(mavo2::BesselI0(10.0), 2815.716628466254, 1e-9);
}

TEST(InterpolationFilter, HasTheTableParameters) {
    struct Case {
        int32_t rate, window;
    };
    // Bw as the converter's memory bound states it.
    for (Case c : {Case{48000, 511}, Case{44100, 154}, Case{32000, 511}, Case{22050, 154},
                   Case{11025, 77}}) {
        const RateSpec& s = *mavo2::FindRateSpec(c.rate);
        EXPECT_EQ(s.rate * s.up, 16000 * s.down) << c.rate;
        EXPECT_EQ(mavo2::WindowLength(s), c.window) << c.rate;
        std::vector<double> h = mavo2::BuildInterpolationFilter(s);
        ASSERT_EQ(h.size(), static_cast<size_t>(s.halfLength) + 1);
        EXPECT_EQ(h[0], 2.0 * s.up * s.cutoff / (s.down * 16000.0));
        // Each polyphase branch sums to about 1: the filter's gain L spread over L phases.
        for (int64_t phase : {int64_t{0}, int64_t{s.up / 2}}) {
            double gain = 0;
            for (int64_t i = -s.halfLength; i <= s.halfLength; ++i) {
                if ((i - phase) % s.up == 0)
                    gain += h[std::llabs(i)];
            }
            EXPECT_NEAR(gain, 1.0, 2e-3) << c.rate << " phase " << phase;
        }
        // The Kaiser window takes the ends down to I0(0)/I0(10) of the sinc.
        EXPECT_LT(std::fabs(h[s.halfLength]), h[0] / 2000) << c.rate;
    }
    EXPECT_EQ(mavo2::FindRateSpec(16000), nullptr);
    EXPECT_EQ(mavo2::FindRateSpec(8000), nullptr);
}

TEST(FirstInputFrame, OvershootsTheCeilingOnlyForNegativeNumerators) {
    const RateSpec& s = *mavo2::FindRateSpec(44100);
    for (int64_t k = 0; k < 2000; ++k) {
        int64_t num = k * s.down - s.halfLength;
        int64_t ceiling = static_cast<int64_t>(std::ceil(static_cast<double>(num) / s.up));
        int64_t e = mavo2::FirstInputFrame(s, k);
        if (num < 0 && num % s.up != 0) {
            EXPECT_EQ(e, ceiling + 1) << k;
        } else {
            EXPECT_EQ(e, ceiling) << k;
        }
    }
}

TEST(Resample, MatchesTheStreamingDefinitionAtEveryRate) {
    const uint32_t seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int32_t rate : kRates) {
        const int32_t bw = mavo2::WindowLength(*mavo2::FindRateSpec(rate));
        // Lengths around the window and the output period, and a longer run that needs several
        // refills of the input block.
        for (size_t frames :
             {size_t{1}, size_t{2}, size_t{7}, size_t(bw - 1), size_t(bw), size_t(bw + 1),
              size_t{441}, size_t{883}, size_t{3000}, size_t(rate / 2 + 17), size_t{60000}}) {
            std::vector<int16_t> x = reference::RandomSignal(frames, seed + frames);
            std::vector<int16_t> want = reference::Streaming(x, rate, INT32_MAX);
            ForEachKernel([&] {
                EXPECT_EQ(Convert(x, rate, INT32_MAX), want)
                    << rate << " Hz, " << frames << " frames";
            });
        }
    }
}

TEST(Resample, StopsAtMaxOut) {
    const uint32_t seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    std::vector<int16_t> x = reference::RandomSignal(20000, seed);
    for (int32_t rate : kRates) {
        const std::vector<int16_t> full = reference::Streaming(x, rate, INT32_MAX);
        for (int32_t maxOut : {1, 31, 33, 1000}) {
            std::vector<int16_t> cut = Convert(x, rate, maxOut);
            ASSERT_EQ(cut.size(), static_cast<size_t>(maxOut));
            EXPECT_TRUE(std::equal(cut.begin(), cut.end(), full.begin()))
                << rate << " Hz, maxOut " << maxOut << ", seed " << seed;
        }
    }
}

// The streaming form and the closed form agree everywhere but at one output: at 11.025 kHz
// output 55 has (t - Lh) = -320, and the truncating ceiling starts its sum at frame 1, leaving
// out frame 0's tiny tail term (h[24255]). At the other rates the frame skipped that way lies
// before the signal.
TEST(Resample, StreamingEqualsTheClosedFormBarTheFirstFrameQuirk) {
    const uint32_t seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    for (int32_t rate : kRates) {
        std::vector<int16_t> x = reference::RandomSignal(9000, seed ^ static_cast<uint32_t>(rate));
        reference::Skip skip;
        if (rate == 11025)
            skip = {55, 0};
        EXPECT_EQ(reference::Streaming(x, rate, INT32_MAX),
                  reference::ClosedForm(x, rate, INT32_MAX, skip))
            << rate << " Hz, seed " << seed;
        EXPECT_EQ(Convert(x, rate, INT32_MAX), reference::ClosedForm(x, rate, INT32_MAX, skip))
            << rate << " Hz, seed " << seed;
    }
}

TEST(Resample, KeepsTheFirstFrameQuirkWhereItShows) {
    // Frame 1 alone puts output 55 at 0.40 before scaling; frame 0's skipped term (+0.17 at
    // full scale) would lift it to 1.
    const RateSpec& s = *mavo2::FindRateSpec(11025);
    std::vector<double> h = mavo2::BuildInterpolationFilter(s);
    std::vector<int16_t> x(2000, 0);
    x[0] = 32767;
    const double v = 0.40 / h[55 * 441 - 640];
    ASSERT_LE(std::fabs(v), 32767.0);
    x[1] = static_cast<int16_t>(v);
    EXPECT_EQ(reference::ClosedForm(x, 11025, INT32_MAX)[55], 1);
    EXPECT_EQ(reference::Streaming(x, 11025, INT32_MAX)[55], 0);
    ForEachKernel([&] { EXPECT_EQ(Convert(x, 11025, INT32_MAX)[55], 0); });
}

TEST(Resample, FullScaleStaysWithinLimits) {
    for (int32_t rate : kRates) {
        // A full-scale square wave overshoots after filtering; -32768 must never come out.
        std::vector<int16_t> x(rate / 10);
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = (i / 7) % 2 ? 32767 : -32768;
        std::vector<int16_t> out = Convert(x, rate, INT32_MAX);
        EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32767) << rate;
        EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767) << rate;
    }
}

TEST(Resample, ShortInputFailsOnlyWhenAnOutputNeedsTheMissingFrames) {
    const RateSpec& s = *mavo2::FindRateSpec(44100);
    std::vector<int16_t> x = reference::RandomSignal(44100, 7);
    std::vector<int16_t> out(16000);
    // The source stops at frame 30000 of 44100.
    VectorSource shortSource(x, 30000);
    EXPECT_EQ(mavo2::Resample(s, 44100, shortSource, out.data(), 16000), mavo2::kShortInput);
    // 10000 outputs reach frame 27640 at most: the missing tail is never needed.
    VectorSource enough(x, 30000);
    EXPECT_EQ(mavo2::Resample(s, 44100, enough, out.data(), 10000), 10000);
    std::vector<int16_t> want = reference::Streaming(x, 44100, 10000);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin()));
}

TEST(Resample, SilenceGivesSilence) {
    for (int32_t rate : kRates) {
        std::vector<int16_t> x(100000, 0);
        std::vector<int16_t> out = Convert(x, rate, INT32_MAX);
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
    }
}

}  // namespace
