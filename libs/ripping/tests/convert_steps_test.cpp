// The steps of the WAV-to-.mv2 conversion with a scripted codec in place of libmavo2: the
// format check, the buffer and encoder sizes, the 60-minute limit, the filter threshold, the
// level loop and the output file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "codec_ops.h"
#include "ripping/convert.h"
#include "testsupport/temp_env.h"
#include "testsupport/wav_image.h"
#include "trace.h"

namespace {

namespace fs = std::filesystem;
using tavik::ConvertError;
using tavik::ConvertResult;
using testsupport::wav::Wav;

// What the scripted codec saw and what it does. Its "stream" is 8 bytes (a tag and the sample
// count); its "decoder" returns the samples last encoded multiplied by `gain`, limited to
// ±32767.
struct Script {
    // Each field left at its default makes that codec step succeed. The exception is
    // resampleResult, whose default of -1 makes resampling fail.
    int32_t resampleResult = -1;  // samples to produce; < 0: fail with it
    int16_t level = 20000;        // value of the produced samples (alternating sign)
    int32_t filterResult = 1;
    int32_t encodeResult = 0;  // 0: encode; < 0: fail with it
    int32_t decodeResult = 0;  // 0: decode; < 0: fail with it
    double gain = 1.0;

    // Arguments recorded per call, one entry per call. Their sizes count how many passes reached
    // each step.
    std::vector<int32_t> resampleMaxOut;
    std::vector<int32_t> filterCounts;
    std::vector<int32_t> encodeCapacities;
    std::vector<int32_t> encodeBitRates;
    std::vector<std::vector<int16_t>> encoded;  // the samples of each encoding
    std::vector<int32_t> decodeCapacities;
};
// The scripted codec functions read their behaviour from here. SetUp points it at the fixture's
// script before any conversion, and the fakes require it to be set.
Script* g_script = nullptr;

// Records maxOut, then either fails with the scripted code or fills min(resampleResult, maxOut)
// samples. For example, resampleResult 3 with level 20000 gives 20000, -20000, 20000.
int32_t FakeResample(const char16_t*, int16_t* out, int32_t maxOut) {
    Script& s = *g_script;
    s.resampleMaxOut.push_back(maxOut);
    if (s.resampleResult < 0)
        return s.resampleResult;
    const int32_t n = std::min(s.resampleResult, maxOut);
    for (int32_t i = 0; i < n; ++i)
        out[i] = static_cast<int16_t>(i % 2 ? -s.level : s.level);
    return n;
}

int32_t FakeFilter(int16_t*, int32_t count) {
    g_script->filterCounts.push_back(count);
    return g_script->filterResult;
}

// Records the capacity, the bit rate and the samples before deciding whether to fail. A failing
// encode still appears in encoded. A capacity below 8 fails with -1.
int32_t FakeEncode(const int16_t* samples, int32_t count, uint8_t* out, int32_t capacity,
                   int32_t bitRate) {
    Script& s = *g_script;
    s.encodeCapacities.push_back(capacity);
    s.encodeBitRates.push_back(bitRate);
    s.encoded.emplace_back(samples, samples + count);
    if (s.encodeResult < 0)
        return s.encodeResult;
    if (capacity < 8)
        return -1;
    std::memcpy(out, "MV2!", 4);
    std::memcpy(out + 4, &count, 4);
    return 8;
}

// Accepts only the 8-byte stream FakeEncode writes. It returns the last encoding's samples scaled
// by gain, rounded and clamped to ±32767, so 18000 × 1.9 = 34200 comes back as 32767. It fails
// with -1 when the capacity is smaller than the sample count.
int32_t FakeDecode(const uint8_t* stream, int32_t length, int16_t* out, int32_t capacity) {
    Script& s = *g_script;
    s.decodeCapacities.push_back(capacity);
    if (s.decodeResult < 0)
        return s.decodeResult;
    if (length != 8 || std::memcmp(stream, "MV2!", 4) != 0)
        return -3;
    const std::vector<int16_t>& samples = s.encoded.back();
    const int32_t n = static_cast<int32_t>(samples.size());
    if (n > capacity)
        return -1;
    for (int32_t i = 0; i < n; ++i) {
        out[i] =
            static_cast<int16_t>(std::clamp(std::lround(samples[i] * s.gain), -32767L, 32767L));
    }
    return n;
}

const tavik::CodecOps kFakeCodec = {FakeResample, FakeFilter, FakeEncode, FakeDecode};

class ConvertSteps : public ::testing::Test {
  protected:
    // Installs the script pointer and collects every trace line the conversion emits.
    void SetUp() override {
        g_script = &script_;
        dir_ = testsupport::ScratchDir("convert");
        tavik::SetTraceSink([this](std::string_view line) { trace_.emplace_back(line); });
    }
    void TearDown() override {
        // Clears the sink before the fixture goes away, because the installed lambda captures
        // this.
        tavik::SetTraceSink({});
        g_script = nullptr;
    }

    fs::path Write(const Wav& w, const char* name = "in.wav") {
        testsupport::wav::WriteFile(dir_ / name, w.Bytes());
        return dir_ / name;
    }

    // A CD-rip WAV of `frames` frames, all silent.
    fs::path CdRip(size_t frames) {
        Wav w;
        w.samples.assign(frames * 2, 0);
        return Write(w);
    }

    // Writes to trc00001.mv2 in the scratch folder, with a default bit rate of 32 and the strict
    // format check.
    ConvertResult Convert(const fs::path& wav, int bitRate = 32, bool anyRate = false) {
        tavik::ConvertOptions options;
        options.anyRate = anyRate;
        return tavik::ConvertWaveWith(kFakeCodec, wav, bitRate, dir_ / "trc00001.mv2", options);
    }

    bool TraceHas(const std::string& line) const {
        return std::find(trace_.begin(), trace_.end(), line) != trace_.end();
    }

    // Nothing but the input and, after a success, the output: no temporary files.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    Script script_;
    fs::path dir_;
    std::vector<std::string> trace_;
};

// 44100 frames are 176400 data bytes. (88200 + 44099) / 44100 = 2 half-seconds, which gives 16000
// samples of room. For the encoder, (16000 + 16766) / 16000 = 2, so 4 + 32 × 128 × 2 = 8196.
TEST_F(ConvertSteps, OneSecondCdRip) {
    script_.resampleResult = 16000;
    ConvertResult r = Convert(CdRip(44100));
    ASSERT_TRUE(r.ok()) << static_cast<int>(r.error);
    // a = 2 half-seconds, 16000 samples of room; encoder room 4 + 32 × 128 × 2.
    EXPECT_EQ(script_.resampleMaxOut, std::vector<int32_t>{16000});
    EXPECT_EQ(script_.filterCounts, std::vector<int32_t>{16000});
    EXPECT_EQ(script_.encodeCapacities, std::vector<int32_t>{8196});
    EXPECT_EQ(script_.encodeBitRates, std::vector<int32_t>{32});
    // The check decodes into the produced count plus 1536 samples of room.
    EXPECT_EQ(script_.decodeCapacities, std::vector<int32_t>{16000 + 1536});
    EXPECT_EQ(r.samples, 16000);
    EXPECT_EQ(r.passes, 1);
    EXPECT_EQ(fs::file_size(dir_ / "trc00001.mv2"), 8u);
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.wav", "trc00001.mv2"}));
}

// Traced cases: 1 frame is 4 bytes, so (2 + 44099) / 44100 = 1. 22050 frames give (44100 + 44099)
// / 44100 = 1, and 22051 frames give 2. For the encoder, 15234 + 16766 = 32000 divides to 2, while
// 15233 reaches only 31999 and gives 1.
TEST_F(ConvertSteps, BufferAndEncoderSizes) {
    struct Case {
        size_t frames;
        int bitRate;
        int32_t maxOut;
        int32_t produced;
        int32_t encoderRoom;
    };
    for (Case c : {
             // Room in half-seconds: ((dataSize + 1) / 2 + 44099) / 44100 × 8000 samples.
             Case{1, 32, 8000, 1, 4 + 32 * 128 * 1},
             Case{22050, 32, 8000, 8000, 4 + 32 * 128 * 1},
             Case{22051, 32, 16000, 8000, 4 + 32 * 128 * 1},
             // Encoder room: 4 + bitRate × 128 × ((n + 16766) / 16000).
             Case{44100, 16, 16000, 16000, 4 + 16 * 128 * 2},
             Case{44100, 16, 16000, 15234, 4 + 16 * 128 * 2},
             Case{44100, 16, 16000, 15233, 4 + 16 * 128 * 1},
         }) {
        // Reset each case because the recorded vectors accumulate and the checks read the first
        // entry.
        script_ = {};
        script_.resampleResult = c.produced;
        ASSERT_TRUE(Convert(CdRip(c.frames), c.bitRate).ok()) << c.frames;
        EXPECT_EQ(script_.resampleMaxOut.at(0), c.maxOut) << c.frames;
        EXPECT_EQ(script_.encodeCapacities.at(0), c.encoderRoom) << c.frames << " " << c.produced;
    }
}

// The filter runs only once at least 42 samples were produced. Counts of 0 and 41 skip it, and 42
// calls it once.
TEST_F(ConvertSteps, FiltersFrom42Samples) {
    for (int32_t n : {0, 41, 42}) {
        script_ = {};
        script_.resampleResult = n;
        ASSERT_TRUE(Convert(CdRip(44100)).ok());
        EXPECT_EQ(script_.filterCounts.size(), n >= 42 ? 1u : 0u) << n;
    }
}

// Strictly, anything but 44.1 kHz stereo 16-bit PCM is kFormat. With anyRate, 48 kHz and mono
// pass, and the other files get a specific code. A missing or short fmt chunk and a missing data
// chunk give the same code either way.
TEST_F(ConvertSteps, RefusesAnythingButACdRip) {
    struct Case {
        const char* what;
        Wav wav;
        ConvertError strict;
        ConvertError any;
    };
    // Builds a silent stereo WAV of 1000 frames with one field changed.
    auto with = [](auto change) {
        Wav w;
        w.samples.assign(2000, 0);
        change(w);
        return w;
    };
    const Case cases[] = {
        {"48 kHz", with([](Wav& w) { w.rate = 48000; }), ConvertError::kFormat,
         ConvertError::kNone},
        {"mono", with([](Wav& w) { w.channels = 1; }), ConvertError::kFormat, ConvertError::kNone},
        {"8-bit", with([](Wav& w) { w.bits = 8; }), ConvertError::kFormat, ConvertError::kNot16Bit},
        {"float", with([](Wav& w) { w.tag = 3; }), ConvertError::kFormat, ConvertError::kNotPcm},
        {"3 channels", with([](Wav& w) { w.channels = 3; }), ConvertError::kFormat,
         ConvertError::kChannels},
        {"8 kHz", with([](Wav& w) { w.rate = 8000; }), ConvertError::kFormat, ConvertError::kRate},
        {"no fmt", with([](Wav& w) { w.withFmt = false; }), ConvertError::kNoFormat,
         ConvertError::kNoFormat},
        {"short fmt", with([](Wav& w) { w.fmtSize = 14; }), ConvertError::kNoFormat,
         ConvertError::kNoFormat},
        {"no data", with([](Wav& w) { w.withData = false; }), ConvertError::kNoData,
         ConvertError::kNoData},
    };
    for (const Case& c : cases) {
        for (bool anyRate : {false, true}) {
            script_ = {};
            script_.resampleResult = 100;
            trace_.clear();
            ConvertResult r = Convert(Write(c.wav), 32, anyRate);
            const ConvertError want = anyRate ? c.any : c.strict;
            EXPECT_EQ(r.error, want) << c.what << (anyRate ? " (any rate)" : "");
            // Every refusal traces the same format line, happens before resampling and leaves no
            // output.
            if (want != ConvertError::kNone) {
                EXPECT_TRUE(TraceHas(" + ERROR: Format error.")) << c.what;
                EXPECT_TRUE(script_.resampleMaxOut.empty()) << c.what;
                EXPECT_FALSE(fs::exists(dir_ / "trc00001.mv2")) << c.what;
            }
            // Cases that succeed write the output, so it is removed before the next run checks
            // that none exists.
            fs::remove(dir_ / "trc00001.mv2");
        }
    }
}

TEST_F(ConvertSteps, RefusesBrokenFiles) {
    Wav w;
    w.samples.assign(2000, 0);
    std::vector<uint8_t> good = w.Bytes();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        ConvertError error;
    };
    // The file's length must match the RIFF size exactly: one byte more or less is kSizeMismatch.
    // A wrong tag is kNotWave.
    std::vector<uint8_t> notRiff = good, notWave = good, longer = good, shorter = good;
    notRiff[0] = 'r';
    notWave[8] = 'w';
    longer.push_back(0);
    shorter.pop_back();
    const Case cases[] = {
        {"eight bytes", std::vector<uint8_t>(good.begin(), good.begin() + 8),
         ConvertError::kNotWave},
        {"not RIFF", notRiff, ConvertError::kNotWave},
        {"not WAVE", notWave, ConvertError::kNotWave},
        {"a byte more than the RIFF size says", longer, ConvertError::kSizeMismatch},
        {"a byte less", shorter, ConvertError::kSizeMismatch},
    };
    for (const Case& c : cases) {
        testsupport::wav::WriteFile(dir_ / "bad.wav", c.bytes);
        EXPECT_EQ(Convert(dir_ / "bad.wav").error, c.error) << c.what;
    }
    // A missing file reports kCannotOpen with ENOENT as its system error. A folder cannot be
    // opened either.
    ConvertResult missing = Convert(dir_ / "missing.wav");
    EXPECT_EQ(missing.error, ConvertError::kCannotOpen);
    EXPECT_EQ(missing.sysError, ENOENT);
    EXPECT_EQ(Convert(dir_).error, ConvertError::kCannotOpen);
}

// Seventy minutes is 4200 s. At bit rate 32 the data is cut to an hour: 3600 × 2 half-seconds ×
// 8000 = 57,600,000 samples.
TEST_F(ConvertSteps, KeepsTheFirstHourAtTheStandardRate) {
    // 70 minutes, as a sparse file: nothing but the header is ever written.
    const fs::path wav = dir_ / "long.wav";
    ASSERT_TRUE(testsupport::wav::WriteSparseWav(wav, 44100, 2, 70ull * 60 * 44100));
    script_.resampleResult = 0;
    ConvertResult r = Convert(wav, 32);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r.cutToHour);
    EXPECT_EQ(script_.resampleMaxOut.at(0), 57600000);
    EXPECT_TRUE(TraceHas(" + WARNING: dataSize limited 60min."));

    script_ = {};
    script_.resampleResult = 0;
    trace_.clear();
    // At bit rate 16 the hour limit does not apply. All 8400 half-seconds are kept, so 8400 × 8000
    // = 67,200,000, with no warning.
    r = Convert(wav, 16);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.cutToHour);
    EXPECT_EQ(script_.resampleMaxOut.at(0), 67200000);
    EXPECT_FALSE(TraceHas(" + WARNING: dataSize limited 60min."));
}

// 3600 s gives the same 57,600,000 as the cut file, but cutToHour stays false.
TEST_F(ConvertSteps, ExactlyAnHourIsNotCut) {
    const fs::path wav = dir_ / "hour.wav";
    ASSERT_TRUE(testsupport::wav::WriteSparseWav(wav, 44100, 2, 3600ull * 44100));
    script_.resampleResult = 0;
    ConvertResult r = Convert(wav, 32);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.cutToHour);
    EXPECT_EQ(script_.resampleMaxOut.at(0), 57600000);
    // The limit still applies (and is traced); it just takes nothing away.
    EXPECT_TRUE(TraceHas(" + WARNING: dataSize limited 60min."));
}

TEST_F(ConvertSteps, RefusesStreamsLongerThanTheHeaderCanState) {
    // At bit rate 16 the 24-bit length ends after 8191 seconds; refused before converting.
    const fs::path wav = dir_ / "long.wav";
    ASSERT_TRUE(testsupport::wav::WriteSparseWav(wav, 44100, 2, 8200ull * 44100));
    script_.resampleResult = 0;
    // 8200 s at bit rate 16 is past the length the header can state, so the conversion stops with
    // kTooLong before resampling.
    EXPECT_EQ(Convert(wav, 16).error, ConvertError::kTooLong);
    EXPECT_TRUE(script_.resampleMaxOut.empty());
    // A zero or negative bit rate is refused as an encode error.
    EXPECT_EQ(Convert(CdRip(100), 0).error, ConvertError::kEncode);
    EXPECT_EQ(Convert(CdRip(100), -32).error, ConvertError::kEncode);
}

TEST_F(ConvertSteps, LowersTheLevelUntilNothingClips) {
    // 20000 × 0.9 = 18000 decodes at ×1.9 to 34200: clipped. 18000 × 0.95 = 17100 -> 32490.
    script_.resampleResult = 5000;
    script_.level = 20000;
    script_.gain = 1.9;
    ConvertResult r = Convert(CdRip(44100));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.passes, 2);
    ASSERT_EQ(script_.encoded.size(), 2u);
    // The scale applies to both signs of the alternating samples.
    EXPECT_EQ(script_.encoded[0][0], 18000);
    EXPECT_EQ(script_.encoded[0][1], -18000);
    EXPECT_EQ(script_.encoded[1][0], 17100);
    EXPECT_EQ(script_.encoded[1][1], -17100);
    // Each encoding starts from a fresh conversion of the file.
    EXPECT_EQ(script_.resampleMaxOut.size(), 2u);
    EXPECT_EQ(script_.filterCounts.size(), 2u);
}

TEST_F(ConvertSteps, LevelStepsTruncateEachTime) {
    // 32767: 29490 (×0.9), 28015, 26614, 25283 (×0.95 each, truncated).
    script_.resampleResult = 800;
    script_.level = 32767;
    // The fifth level, trunc(25283 × 0.95) = 24018, decodes to 31127, below full scale, so the
    // loop stops after five encodings.
    script_.gain = 1.296;  // 25283 × 1.296 = 32766.8 -> 32767: still clips; 24018 does not
    ConvertResult r = Convert(CdRip(44100));
    ASSERT_TRUE(r.ok());
    std::vector<int16_t> firsts;
    for (const auto& e : script_.encoded)
        firsts.push_back(e[0]);
    // Each level comes from truncating the one before it, not from 32767 × 0.95ⁿ.
    EXPECT_EQ(firsts, (std::vector<int16_t>{29490, 28015, 26614, 25283, 24018}));
    EXPECT_EQ(r.passes, 5);
}

// 10000 × 0.9 = 9000, and 9000 × -3.6413 clamps to -32767. Reaching negative full scale triggers a
// second pass at 8550, which decodes to about -31133.
TEST_F(ConvertSteps, NegativeFullScaleCountsAsClipping) {
    script_.resampleResult = 10;
    script_.level = 10000;
    script_.gain = -3.6413;  // 9000 -> -32771.7: limited to -32767
    ConvertResult r = Convert(CdRip(44100));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.passes, 2);
}

// Each failing stage maps to its own error and passes on the codec's negative code. Only the input
// remains afterwards, with no partial or temporary file.
TEST_F(ConvertSteps, CodecFailuresLeaveNoFile) {
    struct Case {
        const char* what;
        Script script;
        ConvertError error;
        int32_t code;
    };
    Script resample;
    resample.resampleResult = -14;
    Script filter;
    filter.resampleResult = 100;
    filter.filterResult = -1;
    Script encode;
    encode.resampleResult = 100;
    encode.encodeResult = -4;
    Script decode;
    decode.resampleResult = 100;
    decode.decodeResult = -3;
    for (const Case& c : {Case{"resample", resample, ConvertError::kResample, -14},
                          Case{"filter", filter, ConvertError::kFilter, -1},
                          Case{"encode", encode, ConvertError::kEncode, -4},
                          Case{"decode", decode, ConvertError::kDecode, -3}}) {
        script_ = c.script;
        ConvertResult r = Convert(CdRip(44100));
        EXPECT_EQ(r.error, c.error) << c.what;
        EXPECT_EQ(r.code, c.code) << c.what;
        EXPECT_EQ(Files(), std::vector<std::string>{"in.wav"}) << c.what;
    }
}

TEST_F(ConvertSteps, FailedWriteLeavesTheOldFileAndNoLeftovers) {
    script_.resampleResult = 100;
    const fs::path wav = CdRip(44100);
    // The output's folder does not exist.
    ConvertResult r = tavik::ConvertWaveWith(kFakeCodec, wav, 32, dir_ / "none" / "out.mv2", {});
    EXPECT_EQ(r.error, ConvertError::kCannotWrite);
    EXPECT_EQ(r.sysError, ENOENT);
    // The output name is taken by a folder: the rename fails, the folder stays as it was.
    fs::create_directory(dir_ / "taken.mv2");
    testsupport::wav::WriteFile(dir_ / "taken.mv2" / "keep", {1, 2, 3});
    r = tavik::ConvertWaveWith(kFakeCodec, wav, 32, dir_ / "taken.mv2", {});
    EXPECT_EQ(r.error, ConvertError::kCannotWrite);
    EXPECT_TRUE(fs::exists(dir_ / "taken.mv2" / "keep"));
    // After the failed rename onto a folder, no temporary file is left beside the input.
    EXPECT_EQ(Files(), (std::vector<std::string>{"in.wav", "taken.mv2"}));
}

TEST_F(ConvertSteps, ReplacesAnEarlierOutput) {
    // The 100000-byte earlier output is replaced by the 8-byte stream, not appended to or kept.
    testsupport::wav::WriteFile(dir_ / "trc00001.mv2", std::vector<uint8_t>(100000, 7));
    script_.resampleResult = 100;
    ASSERT_TRUE(Convert(CdRip(44100)).ok());
    EXPECT_EQ(fs::file_size(dir_ / "trc00001.mv2"), 8u);
}

// Each pass reports resampling, filtering, encoding and checking with its pass number. The gain
// makes pass 1 clip, and writing is reported once, with the final pass number 2.
TEST_F(ConvertSteps, ReportsEachStage) {
    script_.resampleResult = 5000;
    script_.gain = 1.9;
    std::vector<std::pair<tavik::ConvertStage, int>> stages;
    tavik::ConvertOptions options;
    options.progress = [&stages](tavik::ConvertStage s, int pass) { stages.emplace_back(s, pass); };
    ASSERT_TRUE(tavik::ConvertWaveWith(kFakeCodec, CdRip(44100), 32, dir_ / "o.mv2", options).ok());
    using S = tavik::ConvertStage;
    const std::vector<std::pair<S, int>> want = {
        {S::kResampling, 1}, {S::kFiltering, 1},  {S::kEncoding, 1},
        {S::kChecking, 1},   {S::kResampling, 2}, {S::kFiltering, 2},
        {S::kEncoding, 2},   {S::kChecking, 2},   {S::kWriting, 2}};
    EXPECT_EQ(stages, want);
}

}  // namespace
