// The two WAV readers in front of the converter: what they accept, how they refuse, and that
// the file and the in-memory reader give the same samples as the converter's definition.
#include "wav_walk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "mavo2/mavo2.h"
#include "resample_reference.h"
#include "testsupport/temp_env.h"
#include "testsupport/wav_image.h"

namespace {

namespace fs = std::filesystem;
using testsupport::wav::Wav;

// Fill value for the output buffers; an entry that still holds it after a call was not written.
constexpr int16_t kUntouched = 0x5A5A;

std::vector<int16_t> Stereo(size_t frames, uint32_t seed) {
    return reference::RandomSignal(frames * 2, seed);
}

// Averages each left/right pair by an arithmetic shift after int promotion, so 32767 + 32767
// cannot overflow and odd sums round down: 3 and -4 give -1 >> 1 = -1.
std::vector<int16_t> MonoMix(const std::vector<int16_t>& stereo) {
    std::vector<int16_t> m(stereo.size() / 2);
    for (size_t i = 0; i < m.size(); ++i)
        m[i] = static_cast<int16_t>((stereo[2 * i] + stereo[2 * i + 1]) >> 1);
    return m;
}

struct Result {
    int32_t code;
    std::vector<int16_t> out;  // the first max(code, 0) samples
};

// Writes the bytes to a file in a scratch directory and runs the file reader on it; the buffer
// holds maxOut plus eight spare kUntouched entries and is cut back to the first code samples, or
// emptied for a negative code.
Result FromFile(const std::vector<uint8_t>& bytes, int32_t maxOut = 1 << 20) {
    fs::path p = testsupport::ScratchDir("wav") / "in.wav";
    testsupport::wav::WriteFile(p, bytes);
    std::vector<int16_t> out(static_cast<size_t>(std::max(maxOut, 0)) + 8, kUntouched);
    int32_t code = fsconv16_for_wave_file(p.u16string().c_str(), out.data(), maxOut);
    out.resize(code > 0 ? code : 0);
    return {code, out};
}

// Takes the bytes by value because the in-memory reader rewrites the data chunk of the image it is
// given, as InMemoryStereoIsMixedIntoTheImage shows.
Result FromImage(std::vector<uint8_t> bytes, int32_t maxOut = 1 << 20) {
    std::vector<int16_t> out(static_cast<size_t>(std::max(maxOut, 0)) + 8, kUntouched);
    int32_t code =
        mavo2_fsconv16(bytes.data(), static_cast<int32_t>(bytes.size()), out.data(), maxOut);
    out.resize(code > 0 ? code : 0);
    return {code, out};
}

// Per the test's name, 441 stereo frames last one hundredth of a second, which at 16 kHz is 160
// samples.
TEST(WavWalk, OneHundredthOfASecondGives160Samples) {
    Wav w;
    w.samples = Stereo(441, 1);
    EXPECT_EQ(FromFile(w.Bytes()).code, 160);
    EXPECT_EQ(FromImage(w.Bytes()).code, 160);
}

// One stereo frame at 48 kHz is too short for a single output sample: both readers return 0 and
// write none of the four entries.
TEST(WavWalk, OneFrameAt48kGivesNothing) {
    Wav w;
    w.rate = 48000;
    w.samples = {1000, -1000};
    fs::path p = testsupport::ScratchDir("wav") / "one.wav";
    testsupport::wav::WriteFile(p, w.Bytes());
    int16_t out[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(fsconv16_for_wave_file(p.u16string().c_str(), out, 4), 0);
    std::vector<uint8_t> image = w.Bytes();
    EXPECT_EQ(mavo2_fsconv16(image.data(), static_cast<int32_t>(image.size()), out, 4), 0);
    for (int16_t v : out)
        EXPECT_EQ(v, kUntouched);
}

// Every rate, mono and stereo: file reader, in-memory reader and the definition agree.
TEST(WavWalk, EveryRateMatchesTheDefinition) {
    // A fresh seed each run, printed so that a failing run can be repeated with the same signals.
    const uint32_t seed = std::random_device{}();
    std::printf("seed %u\n", seed);
    for (uint32_t rate : {48000u, 44100u, 32000u, 22050u, 16000u, 11025u}) {
        for (uint16_t channels : {1, 2}) {
            Wav w;
            w.rate = rate;
            w.channels = channels;
            // Three tenths of a second: at 44.1 kHz stereo, 44100 * 2 * 3 / 10 = 26460 values.
            w.samples = reference::RandomSignal(rate * channels * 3 / 10, seed + rate + channels);
            std::vector<int16_t> mono = channels == 2 ? MonoMix(w.samples) : w.samples;
            // At 16 kHz the mono signal is expected unchanged; every other rate must match the
            // reference streaming converter.
            std::vector<int16_t> want =
                rate == 16000 ? mono
                              : reference::Streaming(mono, static_cast<int32_t>(rate), INT32_MAX);
            Result file = FromFile(w.Bytes());
            Result image = FromImage(w.Bytes());
            EXPECT_EQ(file.code, static_cast<int32_t>(want.size())) << rate << "/" << channels;
            EXPECT_EQ(file.out, want) << rate << " Hz, " << channels << " ch, seed " << seed;
            EXPECT_EQ(image.out, want) << rate << " Hz, " << channels << " ch, seed " << seed;
        }
    }
}

TEST(WavWalk, SkipsChunksBeforeTheData) {
    Wav plain;
    plain.samples = Stereo(4410, 2);
    Wav listed = plain;
    listed.before = {testsupport::wav::ListChunk(),
                     testsupport::wav::ListChunk(7)};  // odd size, no pad byte
    Wav longFmt = plain;
    longFmt.fmtSize = 40;  // extra format bytes after the first 18 are skipped
    Result want = FromFile(plain.Bytes());
    // 4410 frames are 0.1 s, hence 1600 samples at 16 kHz; the plain layout's output is what the
    // other two layouts must reproduce.
    ASSERT_EQ(want.code, 1600);
    for (const Wav& w : {listed, longFmt}) {
        EXPECT_EQ(FromFile(w.Bytes()).out, want.out);
        EXPECT_EQ(FromImage(w.Bytes()).out, want.out);
    }
}

TEST(WavWalk, StopsAtMaxOut) {
    for (uint32_t rate : {44100u, 16000u, 11025u}) {
        Wav w;
        w.rate = rate;
        // Half a second of input gives 8000 samples at 16 kHz, so 7999 stops one short of the full
        // output; every cut result must be the prefix of the full one.
        w.samples = Stereo(rate / 2, 3);
        Result full = FromFile(w.Bytes());
        for (int32_t maxOut : {1, 100, 7999}) {
            Result file = FromFile(w.Bytes(), maxOut);
            Result image = FromImage(w.Bytes(), maxOut);
            ASSERT_EQ(file.code, maxOut) << rate;
            ASSERT_EQ(image.code, maxOut) << rate;
            std::vector<int16_t> prefix(full.out.begin(), full.out.begin() + maxOut);
            EXPECT_EQ(file.out, prefix) << rate;
            EXPECT_EQ(image.out, prefix) << rate;
        }
    }
}

TEST(WavWalk, FullScaleNeverGivesMinus32768WhenConverted) {
    // 16 kHz is left out: at that rate samples pass through unchanged, as
    // EveryRateMatchesTheDefinition expects, so -32768 would remain.
    for (uint32_t rate : {48000u, 44100u, 32000u, 22050u, 11025u}) {
        Wav w;
        w.rate = rate;
        for (uint32_t i = 0; i < rate / 5; ++i) {
            // A full-scale square wave, five samples at -32768 then five at 32767, equal on both
            // channels so the mono mix keeps -32768.
            int16_t v = (i / 5) % 2 ? 32767 : -32768;
            w.samples.push_back(v);
            w.samples.push_back(v);
        }
        Result r = FromFile(w.Bytes());
        ASSERT_GT(r.code, 0);
        // The minimum must be exactly -32767: the converted output reaches the bottom of the range
        // but stops one short of -32768.
        EXPECT_EQ(*std::min_element(r.out.begin(), r.out.end()), -32767) << rate;
    }
}

// One malformed input and the code each reader must return; the file reader uses -11 to -17, the
// in-memory reader -1 to -5 or a sample count.
struct BadFile {
    const char* what;
    std::vector<uint8_t> bytes;
    int32_t file;   // fsconv16_for_wave_file
    int32_t image;  // mavo2_fsconv16
};

std::vector<BadFile> BadFiles() {
    auto with = [](auto change) {
        Wav w;
        w.samples = Stereo(500, 4);
        change(w);
        return w.Bytes();
    };
    std::vector<uint8_t> good = with([](Wav&) {});
    std::vector<uint8_t> noWave = good;
    // Byte 8 starts the WAVE tag and byte 0 the RIFF tag of the 12-byte RIFF header.
    noWave[8] = 'X';
    std::vector<uint8_t> noRiff = good;
    noRiff[0] = 'X';
    // Cut points: 10 bytes ends inside the RIFF header, 12 + 5 inside the 8-byte header of the
    // first chunk, 12 + 8 + 10 inside the fmt chunk's body.
    std::vector<uint8_t> cutInHeader(good.begin(), good.begin() + 10);
    std::vector<uint8_t> cutInChunkHeader(good.begin(), good.begin() + 12 + 5);
    std::vector<uint8_t> cutInFmt(good.begin(), good.begin() + 12 + 8 + 10);
    std::vector<uint8_t> longSkip = with([](Wav& w) {
        std::vector<uint8_t> c;
        testsupport::wav::PutChunk(c, "LIST", {'I', 'N', 'F', 'O'}, 1 << 20);
        w.before = {c};
    });
    // With data shorter than stated the file reader refuses with -14, while the in-memory reader
    // converts what is there: 500 stereo frames give 500 samples at 16 kHz, and 500 * 16000 /
    // 44100 = 181.4, so 181, at 44.1 kHz.
    return {
        {"four bytes", {'R', 'I', 'F', 'F'}, -11, -1},
        {"not RIFF", noRiff, -11, -1},
        {"not WAVE", noWave, -11, -1},
        {"ends inside the RIFF header", cutInHeader, -11, -4},
        {"ends inside a chunk header", cutInChunkHeader, -11, -4},
        {"ends inside the fmt chunk", cutInFmt, -11, -4},
        {"a chunk reaches past the end", longSkip, -11, -4},
        {"no data chunk", with([](Wav& w) { w.withData = false; }), -11, -4},
        {"float samples", with([](Wav& w) { w.tag = 3; }), -12, -2},
        {"extensible format tag", with([](Wav& w) { w.tag = 0xFFFE; }), -12, -2},
        {"no fmt chunk", with([](Wav& w) { w.withFmt = false; }), -12, -2},
        {"data before fmt", with([](Wav& w) { w.dataFirst = true; }), -12, -2},
        {"8-bit", with([](Wav& w) { w.bits = 8; }), -13, -3},
        {"24-bit", with([](Wav& w) { w.bits = 24; }), -13, -3},
        {"8 kHz", with([](Wav& w) { w.rate = 8000; }), -15, -5},
        {"96 kHz", with([](Wav& w) { w.rate = 96000; }), -15, -5},
        {"16 kHz, data shorter than stated",
         with([](Wav& w) { w.rate = 16000, w.dataSize = 4000; }), -14, 500},
        {"44.1 kHz, data shorter than stated", with([](Wav& w) { w.dataSize = 40000; }), -14, 181},
    };
}

TEST(WavWalk, RefusesWithTheDocumentedCodes) {
    for (const BadFile& b : BadFiles()) {
        EXPECT_EQ(FromFile(b.bytes).code, b.file) << b.what;
        EXPECT_EQ(FromImage(b.bytes).code, b.image) << b.what;
    }
}

TEST(WavWalk, ChannelCounts) {
    Wav three;
    three.channels = 3;
    three.samples = reference::RandomSignal(3000, 5);
    EXPECT_EQ(FromFile(three.Bytes()).code, -16);
    // The in-memory reader takes any count other than 2 as mono.
    Wav mono = three;
    mono.channels = 1;
    EXPECT_EQ(FromImage(three.Bytes()).out, FromImage(mono.Bytes()).out);
    // 3000 samples read as mono at 44.1 kHz give 3000 * 16000 / 44100 = 1088.4, so 1088.
    EXPECT_EQ(FromImage(three.Bytes()).code, 1088);
}

TEST(WavWalk, InMemoryStereoIsMixedIntoTheImage) {
    Wav w;
    w.samples = Stereo(1000, 6);
    std::vector<uint8_t> image = w.Bytes();
    const std::vector<uint8_t> original = image;
    std::vector<int16_t> out(1000);
    // 1000 stereo frames at 44.1 kHz give 1000 * 16000 / 44100 = 362.8, so 362 samples.
    ASSERT_EQ(mavo2_fsconv16(image.data(), static_cast<int32_t>(image.size()), out.data(), 1000),
              362);
    // The data chunk ends the image and holds the 4000 bytes of 1000 stereo frames; the 2000-byte
    // little-endian mono mix must now sit at its front.
    const size_t data = original.size() - 4000;
    std::vector<int16_t> mix = MonoMix(w.samples);
    for (size_t i = 0; i < mix.size(); ++i) {
        int16_t v = static_cast<int16_t>(image[data + 2 * i] | (image[data + 2 * i + 1] << 8));
        ASSERT_EQ(v, mix[i]) << i;
    }
    // The header and the back half of the data are left as they were.
    EXPECT_TRUE(std::equal(original.begin(), original.begin() + data, image.begin()));
    EXPECT_TRUE(
        std::equal(original.begin() + data + 2000, original.end(), image.begin() + data + 2000));
}

TEST(WavWalk, FileNamesAreUtf16) {
    Wav w;
    w.samples = Stereo(441, 7);
    fs::path dir = testsupport::ScratchDir("names");
    testsupport::wav::WriteFile(dir / "音乐 ✓.wav", w.Bytes());
    // A null buffer with maxOut 0 returns 0, not the -17 that the unusable names below give.
    EXPECT_EQ(fsconv16_for_wave_file((dir / "音乐 ✓.wav").u16string().c_str(), nullptr, 0), 0);
    std::vector<int16_t> out(200);
    EXPECT_EQ(fsconv16_for_wave_file((dir / "音乐 ✓.wav").u16string().c_str(), out.data(), 200),
              160);

    // A name that is not UTF-8 travels as escaped bytes (U+DC80..U+DCFF).
    testsupport::wav::WriteFile(dir / "\xff\xfe.wav", w.Bytes());
    std::u16string escaped = dir.u16string() + u"/\xDCFF\xDCFE.wav";
    EXPECT_EQ(fsconv16_for_wave_file(escaped.c_str(), out.data(), 200), 160);

    // A lone high surrogate is refused with -17, the same code as a missing file and a null path.
    std::u16string loneHigh = dir.u16string() + u"/\xD800.wav";
    EXPECT_EQ(fsconv16_for_wave_file(loneHigh.c_str(), out.data(), 200), -17);
    EXPECT_EQ(fsconv16_for_wave_file((dir / "missing.wav").u16string().c_str(), out.data(), 200),
              -17);
    EXPECT_EQ(fsconv16_for_wave_file(nullptr, out.data(), 200), -17);
}

}  // namespace
