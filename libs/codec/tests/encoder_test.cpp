// Stream-level behaviour of the encoder: framing, capacity, budgets and the reservoir.
#include "encoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <random>
#include <vector>

#include "mavo2/mavo2.h"
#include "stream_helpers.h"
#include "test_signals.h"

namespace mavo2 {
namespace {

using codectest::Decode;
using codectest::Encode;
using codectest::FrameLengths;

// RateFor gives per-frame byte budgets: nominal N and ceiling M. Halving the bit rate from 32 to
// 16 halves both values.
TEST(EncoderTest, RateParametersOfBothBitRates) {
    EXPECT_EQ(RateFor(32).nominal, 196);
    EXPECT_EQ(RateFor(32).ceiling, 216);
    EXPECT_EQ(RateFor(16).nominal, 98);
    EXPECT_EQ(RateFor(16).ceiling, 108);
}

TEST(EncoderTest, ZeroSamplesGiveAnEmptyStream) {
    std::vector<uint8_t> out(8, 0xEE);
    const int16_t none[1] = {0};
    // Zero samples give only the header 1,0,0,0: format 1 and payload length 0. Decoding it yields
    // 0 samples, even with a null output and capacity 0.
    ASSERT_EQ(pf_encaller_mem(none, 0, out.data(), 8, 32), 4);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4),
              (std::vector<uint8_t>{1, 0, 0, 0}));
    int16_t pcm[768];
    EXPECT_EQ(pf_decaller_mem(out.data(), 4, pcm, 768), 0);
    EXPECT_EQ(pf_decaller_mem(out.data(), 4, nullptr, 0), 0);
}

TEST(EncoderTest, OneFrameStartsForEvery768Samples) {
    const std::vector<int16_t> source = codectest::SpeechLike(5, 2400);
    for (int32_t count : {1, 2, 500, 767, 768, 769, 1536, 1537, 2400}) {
        SCOPED_TRACE(::testing::Message() << count << " samples");
        const std::vector<int16_t> x(source.begin(), source.begin() + count);
        const std::vector<uint8_t> stream = Encode(x, 32);
        // A frame is started for each 768 samples or part of them. For example, 769 samples give 2
        // frames, which decode to 1536 samples.
        const size_t frames = (count + 767) / 768;
        // The 24-bit little-endian length field equals the stream size minus the 4 header bytes.
        ASSERT_EQ(stream.size(), 4 + (stream[1] | stream[2] << 8 | stream[3] << 16));
        EXPECT_EQ(FrameLengths(stream).size(), frames);
        EXPECT_EQ(Decode(stream).size(), 768 * frames);
    }
}

TEST(EncoderTest, CapacityErrors) {
    const std::vector<int16_t> x = codectest::BandNoise(3, 6000, 3 * 768);
    std::vector<uint8_t> out(2000, 0xEE);
    // Capacity 3 cannot hold the header, even with no samples. Capacity 4 leaves no room for a
    // frame, and 4 + 195 is one byte below the 196-byte nominal at rate 32. A null output also
    // gives -1.
    EXPECT_EQ(pf_encaller_mem(x.data(), 0, out.data(), 3, 32), -1);
    EXPECT_EQ(pf_encaller_mem(x.data(), 10, out.data(), 4, 32), -1);
    EXPECT_EQ(pf_encaller_mem(x.data(), 10, out.data(), 4 + 195, 32), -1);
    EXPECT_EQ(pf_encaller_mem(x.data(), 10, nullptr, 100, 32), -1);

    // Room for two frames of N bytes but three frames of input: the third frame fails; byte 0
    // and the first two frames are written, the length field is not.
    const std::vector<uint8_t> full = Encode(x, 32);
    const std::vector<int32_t> lengths = FrameLengths(full);
    ASSERT_EQ(lengths.size(), 3u);
    const int32_t twoFrames = lengths[0] + lengths[1];
    // After the header and two frames, 195 bytes remain, one less than the nominal 196 the encoder
    // needs before it starts a frame.
    const int32_t capacity = 4 + twoFrames + 195;
    EXPECT_EQ(pf_encaller_mem(x.data(), 3 * 768, out.data(), capacity, 32), -1);
    // Byte 0 is written first, but the length field stays at the 0xEE fill because it is written
    // only when the whole stream succeeds.
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[1], 0xEE);
    EXPECT_EQ(out[2], 0xEE);
    EXPECT_EQ(out[3], 0xEE);
    EXPECT_TRUE(std::equal(out.begin() + 4, out.begin() + 4 + twoFrames, full.begin() + 4));
}

// Rates of 1 or below, including INT32_MIN, give -4 rather than a capacity error.
TEST(EncoderTest, BitRatesTooLowForAnyFrameFailWithMinus4) {
    const std::vector<int16_t> x = codectest::BandNoise(4, 3000, 1000);
    std::vector<uint8_t> out(4000);
    for (int32_t bitRate : {1, 0, -5, std::numeric_limits<int32_t>::min()}) {
        EXPECT_EQ(pf_encaller_mem(x.data(), 1000, out.data(), 4000, bitRate), -4)
            << "bit rate " << bitRate;
    }
}

TEST(EncoderTest, HighBitRates) {
    const std::vector<int16_t> x = codectest::BandNoise(6, 8000, 2 * 768);
    // 256: frames of up to M = 1730 bytes, far more than any frame needs.
    const std::vector<uint8_t> stream = Encode(x, 256);
    for (int32_t length : FrameLengths(stream))
        EXPECT_LE(length, RateFor(256).ceiling);
    EXPECT_EQ(Decode(stream).size(), 2u * 768);
    // An absurd rate asks for more room per frame than any buffer has.
    std::vector<uint8_t> out(20000);
    // INT32_MAX gives -1, the capacity error, rather than -4, because the room it asks for per
    // frame exceeds the 20000-byte buffer.
    EXPECT_EQ(
        pf_encaller_mem(x.data(), 2 * 768, out.data(), 20000, std::numeric_limits<int32_t>::max()),
        -1);
}

TEST(EncoderTest, PayloadNeverOutgrowsTheLengthField) {
    // With a lowered limit the encoder refuses a frame that would not fit, instead of writing
    // a length field that wraps.
    const std::vector<int16_t> x = codectest::BandNoise(8, 6000, 4 * 768);
    std::vector<uint8_t> out(4000);
    // The last argument caps the payload at 500 bytes. Four frames of this noise exceed it and
    // give -1; two frames stay within it.
    EXPECT_EQ(EncodeStream(x.data(), 4 * 768, out.data(), 4000, 32, 500), -1);
    const int32_t n = EncodeStream(x.data(), 2 * 768, out.data(), 4000, 32, 500);
    ASSERT_GT(n, 4);
    EXPECT_LE(n - 4, 500);
}

TEST(EncoderTest, SilenceSelectsNoBins) {
    const std::vector<int16_t> x(5 * 768, 0);
    for (int32_t bitRate : {32, 16}) {
        const std::vector<uint8_t> stream = Encode(x, bitRate);
        StreamDecoder decoder;
        // The output is filled with 1, so each 0 checked below was written by the decoder.
        std::vector<int16_t> pcm(768, 1);
        int32_t frames = 0;
        // Walks the frames one by one from offset 4. DecodeFrame returns the bytes it consumed,
        // and that return value advances pos.
        for (size_t pos = 4; pos < stream.size(); ++frames) {
            const int32_t length = decoder.DecodeFrame(
                stream.data() + pos, static_cast<int32_t>(stream.size() - pos), pcm.data());
            ASSERT_GT(length, 0);
            pos += length;
            const FrameRecord& r = decoder.LastRecord();
            // For silence, every frame's record must show shift 0, scaleIndex 1, no selected bin
            // and all exponents zero, and every decoded sample must be zero.
            EXPECT_EQ(r.shift, 0);
            EXPECT_EQ(r.scaleIndex, 1);
            for (int k = 0; k < kBins; ++k)
                ASSERT_EQ(r.selected[k], 0) << "bin " << k;
            for (const auto& block : r.exponent) {
                for (uint8_t e : block)
                    ASSERT_EQ(e, 0);
            }
            for (int16_t v : pcm)
                ASSERT_EQ(v, 0);
        }
        EXPECT_EQ(frames, 5);
    }
}

// Arbitrary lengths, levels and bit rates: every stream decodes to whole frames, no frame exceeds
// the ceiling and the running total stays within the nominal budget.
TEST(EncoderTest, RandomInputsDecodeAndKeepTheBudget) {
    // The seed is printed so a failing round can be run again.
    const uint32_t seed = std::random_device{}();
    std::printf("EncoderTest.RandomInputs seed %u\n", seed);
    std::mt19937 rng(seed);
    for (int round = 0; round < 24; ++round) {
        // Count ranges over 0..3839 samples and the bit rate over 4..63; kind chooses speech-like,
        // band noise or music-like input.
        const int32_t count = static_cast<int32_t>(rng() % (5 * 768));
        const int32_t bitRate = 4 + static_cast<int32_t>(rng() % 60);
        const int kind = static_cast<int>(rng() % 3);
        std::vector<int16_t> x =
            kind == 0 ? codectest::SpeechLike(rng(), count)
                      : (kind == 1 ? codectest::BandNoise(rng(), 100.0 + rng() % 12000, count)
                                   : codectest::MusicLike(rng(), count));
        SCOPED_TRACE(::testing::Message() << "seed " << seed << " round " << round << ": " << count
                                          << " samples at " << bitRate);
        const std::vector<uint8_t> stream = Encode(x, bitRate);
        const RateParameters rate = RateFor(bitRate);
        int64_t sum = 0;
        int64_t frames = 0;
        for (int32_t length : FrameLengths(stream)) {
            ASSERT_LE(length, rate.ceiling);
            sum += length;
            // The first k frames together may use at most k × N bytes, so any frame above N spends
            // only bytes that earlier frames left unused.
            ASSERT_LE(sum, rate.nominal * ++frames);
        }
        // A count of 0 must give no frames at all.
        EXPECT_EQ(frames, (count + 767) / 768);
        EXPECT_EQ(Decode(stream).size(), static_cast<size_t>(768 * frames));
    }
}

struct ReservoirCase {
    const char* name;
    int32_t bitRate;
    bool speech;
};

class ReservoirTest : public ::testing::TestWithParam<ReservoirCase> {};

// No frame above the ceiling M; the first T frames together never above N * T; and a buffer of
// 4 + N per frame always suffices.
TEST_P(ReservoirTest, FramesRespectCeilingAndRunningBudget) {
    const ReservoirCase c = GetParam();
    // Exactly 40 frames of 768 samples each.
    const int n = 40 * 768;
    const std::vector<int16_t> x =
        c.speech ? codectest::SpeechLike(21, n) : codectest::BandNoise(22, 9000, n);
    const std::vector<uint8_t> stream = Encode(x, c.bitRate);
    const RateParameters rate = RateFor(c.bitRate);
    const std::vector<int32_t> lengths = FrameLengths(stream);
    ASSERT_EQ(lengths.size(), 40u);
    int64_t sum = 0;
    int32_t largest = 0;
    for (size_t t = 0; t < lengths.size(); ++t) {
        ASSERT_LE(lengths[t], rate.ceiling) << "frame " << t;
        sum += lengths[t];
        ASSERT_LE(sum, rate.nominal * static_cast<int64_t>(t + 1)) << "frames 0.." << t;
        largest = std::max(largest, lengths[t]);
    }
    std::printf("%s at %d: %zu bytes, largest frame %d (N %lld, M %lld)\n", c.name, c.bitRate,
                stream.size(), largest, static_cast<long long>(rate.nominal),
                static_cast<long long>(rate.ceiling));
    if (c.speech) {
        // Pauses lend bytes to louder passages, which then spend them.
        EXPECT_GT(largest, rate.nominal);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ReservoirTest,
    ::testing::Values(ReservoirCase{"speech", 32, true}, ReservoirCase{"speech", 16, true},
                      ReservoirCase{"noise", 32, false}, ReservoirCase{"noise", 16, false}),
    [](const auto& param) {
        // Names each instance from its case, for example speech32 or noise16.
        return std::string(param.param.name) + std::to_string(param.param.bitRate);
    });

}  // namespace
}  // namespace mavo2
