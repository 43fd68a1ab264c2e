// Audio quality of decode(encode(x)) and the codec's fixed delay.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "mavo2/mavo2.h"
#include "stream_helpers.h"
#include "test_signals.h"

namespace {

using codectest::Decode;
using codectest::Encode;

constexpr int kLag = 256;
// Two seconds keeps the sanitiser build quick; every signal changes within that time.
constexpr int kSamples = 2 * 16000;

struct QualityCase {
    const char* name;
    int32_t bitRate;
    // About 2 dB under what this coder measures. The level tables are coarse by design (steps of
    // about 6 dB), so even a pure tone stays near 20 dB; a coder that loses, inverts or
    // misplaces the signal measures 0 dB or less.
    double floorDb;
    std::function<std::vector<int16_t>()> make;
};

class QualityTest : public ::testing::TestWithParam<QualityCase> {};

TEST_P(QualityTest, SnrAgainstDelayedInput) {
    const QualityCase& c = GetParam();
    const std::vector<int16_t> x = c.make();
    const std::vector<uint8_t> stream = Encode(x, c.bitRate);
    const std::vector<int16_t> y = Decode(stream);
    ASSERT_EQ(y.size(), (x.size() + 767) / 768 * 768);
    const double snr = codectest::SnrDb(x, y, kLag);
    std::printf("SNR %-10s at %2d: %6.2f dB (%zu bytes, floor %.1f dB)\n", c.name, c.bitRate, snr,
                stream.size(), c.floorDb);
    EXPECT_GE(snr, c.floorDb);
}

std::vector<QualityCase> Cases() {
    std::vector<QualityCase> cases;
    struct Signal {
        const char* name;
        double floor32, floor16;
        std::function<std::vector<int16_t>()> make;
    };
    const std::vector<Signal> signals = {
        {"tone440", 17.0, 17.0, [] { return codectest::Tone(440, 10000, kSamples); }},
        {"tone2500", 16.0, 16.0, [] { return codectest::Tone(2500, 6000, kSamples); }},
        {"chirp", 11.5, 11.5, [] { return codectest::Chirp(150, 6000, 8000, kSamples); }},
        {"noise", 5.5, 2.0, [] { return codectest::BandNoise(41, 4000, kSamples); }},
        {"speech", 10.0, 8.5, [] { return codectest::SpeechLike(42, kSamples); }},
        {"music", 12.0, 12.0, [] { return codectest::MusicLike(43, kSamples); }},
    };
    for (const Signal& s : signals) {
        cases.push_back({s.name, 32, s.floor32, s.make});
        cases.push_back({s.name, 16, s.floor16, s.make});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Signals, QualityTest, ::testing::ValuesIn(Cases()), [](const auto& param) {
    return std::string(param.param.name) + "_" + std::to_string(param.param.bitRate);
});

// The decoded signal lags the input by 256 samples: the best alignment of a burst is there.
TEST(CodecDelayTest, OutputLagsInputBy256Samples) {
    std::vector<int16_t> x(6 * 768, 0);
    const std::vector<int16_t> burst = codectest::SpeechLike(44, 1200);
    std::copy(burst.begin(), burst.end(), x.begin() + 1000);
    const std::vector<int16_t> y = Decode(Encode(x, 32));
    int bestLag = -1;
    double best = -1;
    for (int lag = 0; lag < 700; ++lag) {
        double sum = 0;
        for (size_t i = 0; i + lag < y.size(); ++i)
            sum += double(x[i]) * y[i + lag];
        if (sum > best) {
            best = sum;
            bestLag = lag;
        }
    }
    EXPECT_EQ(bestLag, kLag);
    // The first 256 decoded samples come from the zero history.
    double head = 0;
    for (int i = 0; i < kLag; ++i)
        head += std::abs(y[i]);
    EXPECT_EQ(head, 0.0);
}

}  // namespace
