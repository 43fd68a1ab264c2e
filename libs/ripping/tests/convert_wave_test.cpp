// convert_wave_to_mavo2 with the real codec library: CD rips in, .mv2 files out that decode to
// what went in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec_ops.h"
#include "mavo2/mavo2.h"
#include "ripping/convert.h"
#include "testsupport/temp_env.h"
#include "testsupport/wav_image.h"
#include "testsupport/full_disk.h"

namespace {

namespace fs = std::filesystem;
using testsupport::wav::Wav;

std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

std::vector<int16_t> Decode(const std::vector<uint8_t>& stream, int32_t capacity) {
    std::vector<int16_t> out(capacity);
    int32_t n =
        pf_decaller_mem(stream.data(), static_cast<int32_t>(stream.size()), out.data(), capacity);
    out.resize(n > 0 ? n : 0);
    EXPECT_GE(n, 0);
    return out;
}

// Amplitude of the `hz` component of 16 kHz samples, and the share of their energy it holds.
std::pair<double, double> Tone(const int16_t* s, size_t n, double hz) {
    double re = 0, im = 0, energy = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = 2 * M_PI * hz * static_cast<double>(i) / 16000;
        re += s[i] * std::cos(w);
        im += s[i] * std::sin(w);
        energy += static_cast<double>(s[i]) * s[i];
    }
    const double amplitude = 2 * std::hypot(re, im) / static_cast<double>(n);
    return {amplitude, amplitude * amplitude / 2 * static_cast<double>(n) / energy};
}

class ConvertWave : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = testsupport::ScratchDir("convert"); }
    fs::path dir_;
};

TEST_F(ConvertWave, OneSecondOfACdRip) {
    Wav w;
    w.samples = testsupport::wav::Sine(44100, 2, 1.0, 1000, 12000);
    ASSERT_EQ(w.samples.size() * 2, 176400u);
    testsupport::wav::WriteFile(dir_ / "t.wav", w.Bytes());
    for (int bitRate : {32, 16}) {
        const fs::path out = dir_ / (bitRate == 32 ? "t32.mv2" : "t16.mv2");
        ASSERT_EQ(convert_wave_to_mavo2(dir_ / "t.wav", bitRate, out), 1) << bitRate;
        const std::vector<uint8_t> stream = ReadAll(out);
        ASSERT_GE(stream.size(), 4u);
        EXPECT_EQ(stream[0], 1);
        const uint32_t payload = stream[1] | (stream[2] << 8) | (stream[3] << 16);
        EXPECT_EQ(payload + 4, stream.size());
        // 16000 samples: 21 frames; within the encoder room 4 + rate × 128 × 2.
        EXPECT_LE(stream.size(), 4u + bitRate * 128u * 2u);
        const std::vector<int16_t> pcm = Decode(stream, 21 * 768);
        ASSERT_EQ(pcm.size(), 21u * 768u);
        // The tone comes back (at the level the codec gives 0.9 of the input) and nearly alone.
        const auto [amplitude, share] = Tone(pcm.data() + 2000, 12000, 1000);
        EXPECT_GT(amplitude, 0.7 * 0.9 * 12000) << bitRate;
        EXPECT_LT(amplitude, 1.3 * 0.9 * 12000) << bitRate;
        EXPECT_GT(share, 0.95) << bitRate;
    }
}

// The chunk walk finds the same in a file's bytes in memory as in the file, whatever they hold.
TEST_F(ConvertWave, TheWalkInMemoryFindsWhatTheFileWalkFinds) {
    Wav w;
    w.samples = testsupport::wav::Sine(44100, 2, 0.1, 440, 8000);
    const std::vector<uint8_t> good = w.Bytes();
    std::vector<std::vector<uint8_t>> cases = {good, {}, {'R', 'I', 'F', 'F'}};
    cases.push_back(std::vector<uint8_t>(good.begin(), good.begin() + 40));  // cut in the header
    std::vector<uint8_t> longer = good;
    longer.push_back(0);  // one byte past the RIFF size
    cases.push_back(longer);
    std::vector<uint8_t> noData = good;
    std::memcpy(noData.data() + 36, "junk", 4);
    cases.push_back(noData);
    for (const auto& bytes : cases) {
        testsupport::wav::WriteFile(dir_ / "p.wav", bytes);
        const tavik::WaveProbe file = tavik::ProbeWave(dir_ / "p.wav");
        const tavik::WaveProbe memory = tavik::ProbeWaveBytes(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        EXPECT_EQ(memory.error, file.error) << bytes.size();
        EXPECT_EQ(memory.sysError, file.sysError) << bytes.size();
        EXPECT_EQ(memory.info.fileSize, file.info.fileSize);
        EXPECT_EQ(memory.info.rate, file.info.rate);
        EXPECT_EQ(memory.info.channels, file.info.channels);
        EXPECT_EQ(memory.info.dataSize, file.info.dataSize);
    }
    EXPECT_EQ(tavik::ProbeWaveBytes(std::string_view(reinterpret_cast<const char*>(good.data()),
                                                     good.size()))
                  .error,
              tavik::ConvertError::kNone);
}

TEST_F(ConvertWave, RefusesWhatACdRipIsNot) {
    for (auto [rate, channels] : {std::pair{48000u, uint16_t{2}}, std::pair{44100u, uint16_t{1}}}) {
        Wav w;
        w.rate = rate;
        w.channels = channels;
        w.samples = testsupport::wav::Sine(rate, channels, 0.5, 440, 8000);
        testsupport::wav::WriteFile(dir_ / "x.wav", w.Bytes());
        EXPECT_EQ(convert_wave_to_mavo2(dir_ / "x.wav", 32, dir_ / "x.mv2"), 0) << rate;
        EXPECT_FALSE(fs::exists(dir_ / "x.mv2"));
        // The same file goes through when any converter rate is allowed.
        tavik::ConvertOptions any;
        any.anyRate = true;
        EXPECT_TRUE(tavik::ConvertWave(dir_ / "x.wav", 32, dir_ / "x.mv2", any).ok()) << rate;
        fs::remove(dir_ / "x.mv2");
    }
}

TEST_F(ConvertWave, EncodesAgainWhenTheFirstEncodingClips) {
    // A full-scale square wave overshoots after the low-pass filter and the codec.
    Wav w;
    for (int i = 0; i < 44100; ++i) {
        const int16_t v = (i / 50) % 2 ? 32767 : -32768;
        w.samples.push_back(v);
        w.samples.push_back(v);
    }
    testsupport::wav::WriteFile(dir_ / "sq.wav", w.Bytes());
    tavik::ConvertResult r = tavik::ConvertWave(dir_ / "sq.wav", 32, dir_ / "sq.mv2");
    ASSERT_TRUE(r.ok()) << static_cast<int>(r.error) << " " << r.code;
    EXPECT_GE(r.passes, 2);
    const std::vector<int16_t> pcm = Decode(ReadAll(dir_ / "sq.mv2"), r.samples + 1536);
    EXPECT_FALSE(
        std::any_of(pcm.begin(), pcm.end(), [](int16_t v) { return v >= 32767 || v <= -32767; }));
}

// What the encoder was given, without encoding an hour of audio: the real reader, converter
// and filter run over the whole track, the encoder only looks at the samples.
struct Seen {
    int32_t count = 0;
    std::vector<int16_t> peaks;  // |peak| of each probe window
};
Seen g_seen;
std::vector<std::pair<int64_t, int64_t>> g_probes;  // sample ranges to measure

int32_t LookingEncoder(const int16_t* samples, int32_t count, uint8_t* out, int32_t capacity,
                       int32_t) {
    g_seen.count = count;
    g_seen.peaks.clear();
    for (auto [from, to] : g_probes) {
        int16_t peak = 0;
        for (int64_t i = from; i < to && i < count; ++i)
            peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(samples[i])));
        g_seen.peaks.push_back(peak);
    }
    if (capacity < 4)
        return -1;
    std::memcpy(out, "\1\0\0\0", 4);
    return 4;
}

// Leaves the samples in place (they do not clip) and reports them all decoded.
int32_t PassingDecoder(const uint8_t*, int32_t, int16_t*, int32_t capacity) {
    return capacity - 1536;
}

TEST_F(ConvertWave, SeventyMinutesAreCutToAnHourOnlyAtTheStandardRate) {
    // Seventy minutes of silence as a sparse file, with a tone at 59:59 and one at 69:59.
    const uint64_t frames = 70ull * 60 * 44100;
    const std::vector<int16_t> tone = testsupport::wav::Sine(44100, 2, 1.0, 500, 20000);
    const fs::path wav = dir_ / "long.wav";
    ASSERT_TRUE(testsupport::wav::WriteSparseWav(
        wav, 44100, 2, frames, {{3599ull * 44100, tone}, {4199ull * 44100, tone}}));
    g_probes = {{3599 * 16000 + 1000, 3599 * 16000 + 15000},       // the first tone
                {3600 * 16000 + 1000, 3600 * 16000 + 16000 * 60},  // the minute after the hour
                {4199 * 16000 + 1000, 4199 * 16000 + 15000}};      // the second tone
    const tavik::CodecOps codec = {fsconv16_for_wave_file, mavo2_filter, LookingEncoder,
                                   PassingDecoder};

    tavik::ConvertResult r = tavik::ConvertWaveWith(codec, wav, 32, dir_ / "32.mv2", {});
    ASSERT_TRUE(r.ok()) << static_cast<int>(r.error) << " " << r.code;
    EXPECT_TRUE(r.cutToHour);
    EXPECT_EQ(g_seen.count, 3600 * 16000);
    EXPECT_GT(g_seen.peaks[0], 15000);  // 20000 × 0.9, give or take the filter
    EXPECT_EQ(g_seen.peaks[1], 0);      // nothing past the hour
    EXPECT_EQ(g_seen.peaks[2], 0);

    r = tavik::ConvertWaveWith(codec, wav, 16, dir_ / "16.mv2", {});
    ASSERT_TRUE(r.ok()) << static_cast<int>(r.error) << " " << r.code;
    EXPECT_FALSE(r.cutToHour);
    EXPECT_EQ(g_seen.count, 4200 * 16000);
    EXPECT_GT(g_seen.peaks[0], 15000);
    EXPECT_EQ(g_seen.peaks[1], 0);
    EXPECT_GT(g_seen.peaks[2], 15000);
}

}  // namespace

namespace {

// A full disk while encoding (a file size limit below the output's size: its write fails as on
// a full disk): the conversion fails, the earlier output of the same name stays whole, and no
// half or temporary file is left beside it.
TEST_F(ConvertWave, AFullDiskKeepsTheEarlierOutputAndLeavesNothingBehind) {
    Wav w;
    w.samples = testsupport::wav::Sine(44100, 2, 2.0, 1000, 12000);
    testsupport::wav::WriteFile(dir_ / "t.wav", w.Bytes());
    const std::vector<uint8_t> earlier(3000, 7);
    testsupport::wav::WriteFile(dir_ / "trc00001.mv2", earlier);

    const int result = testsupport::RunOnFullDisk(512, [&] {
        return convert_wave_to_mavo2(dir_ / "t.wav", 32, dir_ / "trc00001.mv2") == 1 ? 1 : 0;
    });
    ASSERT_NE(result, -1) << "the encoder crashed";
    EXPECT_EQ(result, 0) << "the conversion said it succeeded";
    EXPECT_EQ(ReadAll(dir_ / "trc00001.mv2"), earlier);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"t.wav", "trc00001.mv2"}));
}

}  // namespace
