// Golden bytes: the exact streams (and decoded samples) of a few reproducible inputs. The
// dictionary decodes these bytes with its own decoder, so any change of output is a fault until
// proven otherwise. The expected values were cross-checked against a separate model of the
// format when they were recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "mavo2/mavo2.h"
#include "stream_helpers.h"
#include "tables.h"
#include "test_signals.h"

namespace {

uint64_t Fnv1a(const uint8_t* data, size_t size) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < size; ++i) {
        h = (h ^ data[i]) * 0x100000001b3ull;
    }
    return h;
}

std::string Hex(const uint8_t* data, size_t size) {
    std::string s;
    char buf[4];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(buf, sizeof buf, "%02x", data[i]);
        s += buf;
    }
    return s;
}

struct GoldenCase {
    const char* name;
    int32_t bitRate;
    std::vector<int16_t> (*make)();
    size_t length;         // stream bytes
    uint64_t streamHash;   // FNV-1a 64 of the stream
    const char* head;      // first 12 bytes, hex
    const char* tail;      // last 8 bytes, hex
    uint64_t decodedHash;  // FNV-1a 64 of the decoded samples, little-endian
};

std::vector<int16_t> TonesAndBursts() {
    return codectest::GoldenSignal(1, 5000);
}
std::vector<int16_t> TonesAndBurstsLp() {
    return codectest::GoldenSignal(2, 3000);
}
std::vector<int16_t> ShortLastFrame() {
    return codectest::GoldenSignal(4, 777);
}
std::vector<int16_t> FullScaleNoise() {
    codectest::IntegerNoise noise(3);
    std::vector<int16_t> x(1600);
    for (int16_t& v : x)
        v = static_cast<int16_t>(noise.Next());
    return x;
}
// Many steady tones from the codec's own (verified) sine table, integer arithmetic only. These
// spread the selection thinly over the spectrum, so a frame's first packing overshoots its
// budget and the bins are dropped again from the top.
std::vector<int16_t> MultiTone(uint32_t seed, int tones) {
    codectest::IntegerNoise rng(seed);
    const auto& sine = mavo2::Tables().twiddle;  // 32768 * sin(2 pi i / 128)
    std::vector<uint32_t> phase(tones, 0), step(tones);
    std::vector<int32_t> amplitude(tones);
    for (int t = 0; t < tones; ++t) {
        step[t] = 300 + static_cast<uint32_t>(rng.Next() + 32768) % 12000;
        amplitude[t] = 200 + (rng.Next() + 32768) % 1500;
    }
    std::vector<int16_t> x(6 * 768);
    for (int16_t& sample : x) {
        int64_t v = 0;
        for (int t = 0; t < tones; ++t) {
            phase[t] += step[t];
            v += static_cast<int64_t>(sine[(phase[t] >> 8) & 127]) * amplitude[t] >> 15;
        }
        sample = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
    }
    return x;
}
std::vector<int16_t> MultiTone25() {
    return MultiTone(9, 25);
}
std::vector<int16_t> MultiTone50() {
    return MultiTone(7, 50);
}
std::vector<int16_t> Long() {
    return codectest::GoldenSignal(7, 30000);
}
std::vector<int16_t> Quiet() {
    std::vector<int16_t> x = codectest::GoldenSignal(5, 2304);
    for (int16_t& v : x)
        v = static_cast<int16_t>(v / 128);
    return x;
}

class GoldenTest : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenTest, StreamAndDecodedSamplesAreUnchanged) {
    const GoldenCase& c = GetParam();
    const std::vector<int16_t> x = c.make();
    const std::vector<uint8_t> stream = codectest::Encode(x, c.bitRate);
    ASSERT_GE(stream.size(), 12u);
    const std::vector<int16_t> y = codectest::Decode(stream);
    std::vector<uint8_t> pcm;
    for (int16_t v : y) {
        pcm.push_back(static_cast<uint8_t>(v));
        pcm.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    const uint64_t streamHash = Fnv1a(stream.data(), stream.size());
    const uint64_t decodedHash = Fnv1a(pcm.data(), pcm.size());
    const std::string head = Hex(stream.data(), 12);
    const std::string tail = Hex(stream.data() + stream.size() - 8, 8);
    // Printed in the table's form, for a deliberate change of the format.
    std::printf("{\"%s\", %d, ..., %zu, 0x%016llxull, \"%s\", \"%s\", 0x%016llxull}\n", c.name,
                c.bitRate, stream.size(), static_cast<unsigned long long>(streamHash), head.c_str(),
                tail.c_str(), static_cast<unsigned long long>(decodedHash));
    EXPECT_EQ(stream.size(), c.length);
    EXPECT_EQ(head, c.head);
    EXPECT_EQ(tail, c.tail);
    EXPECT_EQ(streamHash, c.streamHash);
    EXPECT_EQ(decodedHash, c.decodedHash);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, GoldenTest,
    ::testing::Values(
        GoldenCase{"TonesAndBursts32", 32, TonesAndBursts, 1195, 0xd3777fa93ffdbc69ull,
                   "01a70400f9842946674ccbc2", "723d667828d4d600", 0xb516b4db0404eeaaull},
        GoldenCase{"TonesAndBursts16", 16, TonesAndBurstsLp, 384, 0xe2bf19a5434128a0ull,
                   "017c010019842945c04978c4", "70aa63068ca7d000", 0x98ad6200be3208d3ull},
        GoldenCase{"ShortLastFrame32", 32, ShortLastFrame, 252, 0x0b74e3047c225e4full,
                   "01f80000f08429467e59ca93", "ea74565c196f442e", 0x2bfed9ad092d3e52ull},
        GoldenCase{"FullScaleNoise16", 16, FullScaleNoise, 291, 0xdf394837db577ee4ull,
                   "011f0100ebe0e0be1533ec69", "85877f3d23ae9800", 0xf6e43d10827b4f80ull},
        GoldenCase{"Long32", 32, Long, 6424, 0x413665951948e584ull, "0114190011842944e4c6b25b",
                   "ffc355ff20ea1800", 0xa19770d80d785e8full},
        GoldenCase{"Long16", 16, Long, 3744, 0x768619482b7c6bbbull, "019c0e00b1842944c25cbf6e",
                   "ffc355ff20ea1800", 0x33939c1c3b0e1329ull},
        GoldenCase{"MultiTone24", 24, MultiTone25, 875, 0x58390523669f71b9ull,
                   "016703006bbd12ec647e5954", "a768e2c2cbf6e200", 0xfaede978e32507e8ull},
        GoldenCase{"MultiTone28", 28, MultiTone50, 1035, 0x7227e49b5af2996eull,
                   "01070400fce0a61a191ec25e", "d087abb2a0648800", 0x02424c37267f7f37ull},
        GoldenCase{"Quiet32", 32, Quiet, 423, 0x31675b5a12ccdc3bull, "01a30100670538176a5e1bfa",
                   "4dc1706d41f13400", 0xb8beed2ce0770c07ull}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
