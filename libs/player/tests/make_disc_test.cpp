// Disc images made from audio files read back as the player reads any image.
#include <gtest/gtest.h>

#include <cmath>

#include "image_fixture.h"
#include "platform/codepage.h"
#include "player/make_disc.h"
#include "testsupport/temp_env.h"

namespace {

using namespace player;
using playertest::Pattern;

constexpr int64_t F = kFramesPerSector;

// Three inputs of different shapes go in: a CD-format WAV whose length is not a whole number of
// sectors, a mono 22.05 kHz WAV and a stereo FLAC. The image is then loaded back with
// LoadDiscImage, and its tracks, CD-TEXT and samples are checked against what was written.
TEST(MakeDisc, RoundTripGivesTracksCdTextAndTheSamples) {
    const auto dir = testsupport::ScratchDir("mkdisc");
    const auto cd = Pattern(44100 * 5 + 7, 3);  // 5 s and 7 frames: padded to whole sectors
    playertest::WriteWav(dir / "cd.wav", cd);
    // 22.05 kHz mono, one second: resampled and doubled to stereo, padded to 4 s.
    std::vector<int16_t> tone(22050);
    for (size_t i = 0; i < tone.size(); ++i) {
        // A 441 Hz sine at amplitude 8000. At 22050 Hz one cycle is exactly 50 samples, so the
        // one-second buffer holds 441 whole cycles, and the peak after resampling should stay near
        // 8000.
        tone[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 441 * i / 22050.0));
    }
    playertest::WriteWav(dir / "tone.wav", tone, 22050, 1);
    playertest::WriteWav(dir / "tagged.flac", Pattern(44100 * 4, 4), 44100, 2, SF_FORMAT_FLAC);

    MakeDiscOptions options;
    options.title = "我的光盘";
    options.performer = "Some \"Band\"";
    int64_t lastDone = -1;
    int64_t lastTotal = 0;
    // Each call must report a done count no lower than the one before. The last pair is kept so
    // the check after the make can confirm that progress ends with done equal to total.
    options.progress = [&](int64_t done, int64_t total) {
        EXPECT_GE(done, lastDone);
        lastDone = done;
        lastTotal = total;
    };
    std::string error;
    ASSERT_TRUE(MakeDiscImage(
        dir / "out.cue", {dir / "cd.wav", dir / "tone.wav", dir / "tagged.flac"}, options, &error))
        << error;
    EXPECT_EQ(lastDone, lastTotal);

    DiscLayout d;
    SheetError e;
    ASSERT_TRUE(LoadDiscImage(dir / "out.cue", &d, &e)) << e.Text();
    ASSERT_EQ(d.tracks.size(), 3u);
    // The CD-TEXT title reads back in the ANSI codepage, so the UTF-8 literal is converted before
    // comparing.
    EXPECT_EQ(d.title, plat::Utf8ToAnsi("我的光盘"));
    // The double quotes inside the performer come back as single quotes.
    EXPECT_EQ(d.performer, "Some 'Band'");
    EXPECT_EQ(d.tracks[0].title, "cd");
    // The length is rounded up to whole sectors by ceiling division: (44100 * 5 + 7 + F - 1) / F.
    EXPECT_EQ(d.tracks[0].length, (44100 * 5 + 7 + F - 1) / F);
    EXPECT_EQ(d.tracks[1].length, 4 * kSectorsPerSecond);
    // Track three starts right after track two's four padded seconds, with no gap between them in
    // the layout.
    EXPECT_EQ(d.tracks[2].start, d.tracks[1].start + 4 * kSectorsPerSecond);
    EXPECT_EQ(playertest::DiscFrames(d, 0, 44100 * 5 + 7), cd);
    // The 10 frames after the first input's samples fall in its padding and read back as 20 zero
    // samples, two per frame.
    const auto tail = playertest::DiscFrames(d, 44100 * 5 + 7, 10);
    EXPECT_EQ(tail, std::vector<int16_t>(20, 0));
    // The resampled tone keeps its level and is the same on both sides.
    const auto t = playertest::DiscFrames(d, int64_t{d.tracks[1].start} * F, 44100);
    int peak = 0;
    // Skipping the first 1000 and last 2000 samples keeps resampler edge effects out. The step of
    // 2 visits each stereo frame's left sample and compares it with the right one.
    for (size_t i = 1000; i < t.size() - 2000; i += 2) {
        EXPECT_EQ(t[i], t[i + 1]);
        peak = std::max(peak, std::abs(static_cast<int>(t[i])));
    }
    EXPECT_NEAR(peak, 8000, 200);
    // After a successful make, no temporary ".part" data file is left beside the output.
    EXPECT_FALSE(std::filesystem::exists(dir / ".out.bin.part"));
}

// Each refused input set must produce an error naming the cause or the offending file, and must
// create neither the sheet nor the data file.
TEST(MakeDisc, RefusalsLeaveNoImage) {
    const auto dir = testsupport::ScratchDir("mkdisc-bad");
    playertest::WriteWav(dir / "ok.wav", Pattern(44100, 1));
    std::vector<int16_t> quad(4 * 4410);
    // A four-channel file, which the disc cannot hold.
    playertest::WriteWav(dir / "quad.wav", quad, 44100, 4);
    playertest::WriteBytes(dir / "junk.wav", "not audio at all");
    struct Case {
        std::vector<std::filesystem::path> inputs;
        const char* says;
    } cases[] = {
        {{}, "no input"},
        {{dir / "ok.wav", dir / "missing.wav"}, "missing.wav"},
        {{dir / "quad.wav"}, "only mono and stereo"},
        {{dir / "junk.wav"}, "junk.wav"},
        {std::vector<std::filesystem::path>(100, dir / "ok.wav"), "99 tracks"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(MakeDiscImage(dir / "out.cue", c.inputs, {}, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        EXPECT_FALSE(std::filesystem::exists(dir / "out.cue"));
        EXPECT_FALSE(std::filesystem::exists(dir / "out.bin"));
    }
    // Counting every directory entry shows that no refusal left anything behind, not even a
    // partial file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir),
                            std::filesystem::directory_iterator()),
              3);  // the inputs only
}

}  // namespace
