// The conversion pipeline on its own: the lossless decoder that turns a FLAC rip into a CD
// WAV file, and the conversion thread that encodes a job's WAV files and reports to its host.
#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "convert_thread.h"
#include "platform/messages.h"
#include "ripping/convert.h"
#include "testsupport/temp_env.h"
#include "testsupport/wav_image.h"
#include "wma_to_wave.h"

namespace {

namespace fs = std::filesystem;
using testsupport::wav::Wav;

// Reads the whole file into a byte vector. A file that cannot be opened gives an empty vector,
// because the stream reads nothing.
std::vector<uint8_t> ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Writes interleaved 16-bit samples as a FLAC file.
bool WriteFlac(const fs::path& path, const std::vector<int16_t>& samples, unsigned channels,
               unsigned rate) {
    // libFLAC takes its settings only between creating the encoder and initialising it, so every
    // setter comes before init_file. Level 0 is the fastest compression; the decoded samples do
    // not depend on the level. The setters' results are not checked.
    FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels(e, channels);
    FLAC__stream_encoder_set_bits_per_sample(e, 16);
    FLAC__stream_encoder_set_sample_rate(e, rate);
    FLAC__stream_encoder_set_compression_level(e, 0);
    bool ok = FLAC__stream_encoder_init_file(e, path.c_str(), nullptr, nullptr) ==
              FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    // libFLAC takes 32-bit samples, so each 16-bit sample is widened. The count passed next is in
    // frames, not samples: 1.5 s of stereo is 132300 samples, or 66150 frames.
    std::vector<FLAC__int32> wide(samples.begin(), samples.end());
    ok = ok && FLAC__stream_encoder_process_interleaved(
                   e, wide.data(), static_cast<unsigned>(samples.size() / channels));
    // Written as finish && ok rather than ok && finish, so finish runs even when an earlier step
    // failed. The encoder is then always finished before it is deleted.
    ok = FLAC__stream_encoder_finish(e) && ok;
    FLAC__stream_encoder_delete(e);
    return ok;
}

class LosslessDecode : public ::testing::Test {
  protected:
    // Each test gets its own scratch folder, so the output checks below see only that test's
    // files.
    void SetUp() override { dir_ = testsupport::ScratchDir("decode"); }
    fs::path dir_;
};

TEST_F(LosslessDecode, GivesTheSamplesBehindTheFixedCdHeader) {
    // 1.5 s with distinct channels, so a swapped or dropped channel shows.
    std::vector<int16_t> samples = testsupport::wav::Sine(44100, 2, 1.5, 440, 9000);
    // Each right sample becomes minus half the left plus 7, so the channels differ in sign, level
    // and offset. A swapped, dropped or mixed channel then changes the output bytes.
    for (size_t i = 1; i < samples.size(); i += 2)
        samples[i] = static_cast<int16_t>(-samples[i] / 2 + 7);
    ASSERT_TRUE(WriteFlac(dir_ / "01.flac", samples, 2, 44100));

    tavik::CWmaToWaveConverter converter;
    ASSERT_EQ(converter.Open(dir_ / "01.flac"), tavik::kConvOk);
    ASSERT_EQ(converter.Convert(dir_ / "01.tavikwav"), tavik::kConvOk);
    converter.Close();

    // The expected file is the same samples behind the header that Wav writes by default.
    // Comparing byte for byte makes the header part of the check.
    Wav expected;
    expected.samples = samples;
    EXPECT_EQ(ReadAll(dir_ / "01.tavikwav"), expected.Bytes());
    // And the encoder takes it as a CD rip.
    EXPECT_EQ(convert_wave_to_mavo2(dir_ / "01.tavikwav", 32, dir_ / "trc00001.mv2"), 1);
}

TEST_F(LosslessDecode, RefusesWhatItCannotLabelAsACdRip) {
    ASSERT_TRUE(
        WriteFlac(dir_ / "mono.flac", testsupport::wav::Sine(44100, 1, 0.2, 440, 900), 1, 44100));
    ASSERT_TRUE(
        WriteFlac(dir_ / "48k.flac", testsupport::wav::Sine(48000, 2, 0.2, 440, 900), 2, 48000));
    Wav wav;
    wav.samples = testsupport::wav::Sine(44100, 2, 0.2, 440, 900);
    testsupport::wav::WriteFile(dir_ / "plain.wav", wav.Bytes());

    // Each case pairs a path with Open's expected code. After any failed Open, Convert must answer
    // kConvNotOpen and write no file. The URL is refused whatever the case of its scheme. A plain
    // WAV, a mono FLAC and a 48 kHz FLAC are all refused as bad formats.
    const struct {
        fs::path path;
        int32_t result;
    } cases[] = {
        {"", tavik::kConvBadArgument},
        {"http://host/01.flac", tavik::kConvNotSupported},
        {"HTTP://host/01.flac", tavik::kConvNotSupported},
        {dir_ / "missing.flac", tavik::kConvFailed},
        {dir_ / "plain.wav", tavik::kConvBadFormat},
        {dir_ / "mono.flac", tavik::kConvBadFormat},
        {dir_ / "48k.flac", tavik::kConvBadFormat},
    };
    for (const auto& c : cases) {
        tavik::CWmaToWaveConverter converter;
        EXPECT_EQ(converter.Open(c.path), c.result) << c.path;
        EXPECT_EQ(converter.Convert(dir_ / "out.tavikwav"), tavik::kConvNotOpen) << c.path;
        EXPECT_FALSE(fs::exists(dir_ / "out.tavikwav"));
    }
}

TEST_F(LosslessDecode, CancelLeavesNoPartialFile) {
    ASSERT_TRUE(
        WriteFlac(dir_ / "01.flac", testsupport::wav::Sine(44100, 2, 3, 440, 900), 2, 44100));
    tavik::CWmaToWaveConverter converter;
    ASSERT_EQ(converter.Open(dir_ / "01.flac"), tavik::kConvOk);
    // Convert asks the first callback whether to cancel and calls the second after each block. The
    // cancel check turns true once three blocks are counted. Exactly three blocks must run, so the
    // check comes before each block and the count after it. The cancelled output must not remain.
    int blocks = 0;
    EXPECT_EQ(converter.Convert(
                  dir_ / "01.tavikwav", [&] { return blocks >= 3; }, [&] { ++blocks; }),
              tavik::kConvCancelled);
    EXPECT_EQ(blocks, 3);
    EXPECT_FALSE(fs::exists(dir_ / "01.tavikwav"));
}

// A host window on the test's thread that records the conversion thread's reports.
class ConvertThreadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = testsupport::ScratchDir("convert_thread");
        // The window procedure runs on the test's thread when RunToEnd dispatches a message. For a
        // convert report, wParam's high word is the zero-based track index and its low word the
        // report code. onReport_ sees each report after it is recorded. Every message, reports
        // included, still goes to DefWindowProc.
        host_ = plat::CreateMessageWindow([this](plat::HWND h, plat::UINT msg, plat::WPARAM wp,
                                                 plat::LPARAM lp) -> plat::LRESULT {
            if (msg == tavik::WM_TAVIK_CONVERT_REPORT) {
                reports_.push_back({plat::HIWORD(wp), plat::LOWORD(wp)});
                if (onReport_)
                    onReport_(plat::HIWORD(wp), plat::LOWORD(wp));
            }
            return plat::DefWindowProc(h, msg, wp, lp);
        });
        ASSERT_NE(host_, nullptr);
    }
    void TearDown() override { plat::DestroyWindow(host_); }

    // Five one-second CD rips, tracks 2, 4, 5, 7, 9.
    void MakeTracks() {
        // The track numbers leave gaps, so a file named after a list position instead of the
        // track's number would show. Each tone is 300 Hz × the track number, from 600 to 2700 Hz,
        // so no two files hold the same samples.
        for (uint16_t n : {2, 4, 5, 7, 9}) {
            Wav w;
            w.samples = testsupport::wav::Sine(44100, 2, 1.0, 300.0 * n, 8000);
            const fs::path p = dir_ / (std::to_string(n) + ".wav");
            testsupport::wav::WriteFile(p, w.Bytes());
            paths_.push_back(p);
            tracks_.push_back(n);
        }
    }

    // Pumps the host's messages until the final report arrives.
    int RunToEnd() {
        // The loop stops at the first report whose code is below kConvertTrackBegin. That relies
        // on every final code (all done, stopped, failed) being below every per-track code. It
        // returns -1 if GetMessage ends, and it waits without a time limit.
        while (reports_.empty() || reports_.back().second >= tavik::kConvertTrackBegin) {
            plat::MSG m;
            if (plat::GetMessage(&m, nullptr, 0, 0) <= 0)
                return -1;
            plat::DispatchMessage(&m);
        }
        return reports_.back().second;
    }

    fs::path dir_;
    plat::HWND host_ = nullptr;
    std::vector<fs::path> paths_;
    std::vector<uint16_t> tracks_;
    // Reports in arrival order; only the message procedure appends to it.
    std::vector<std::pair<int, int>> reports_;  // (track index, code)
    std::function<void(int, int)> onReport_;
};

TEST_F(ConvertThreadTest, EncodesEveryTrackIntoItsNumberedFile) {
    MakeTracks();
    tavik::CConvertThread thread;
    thread.SetPauseMs(0);
    ASSERT_TRUE(thread.SetUp(paths_, tracks_, host_, dir_, 32));
    ASSERT_TRUE(thread.Start());
    EXPECT_EQ(RunToEnd(), tavik::kConvertAllDone);
    thread.Stop();

    // The expected order is a begin and a done for each track, under its zero-based index (track 7
    // is reported as 6), then one final all-done with index 0.
    std::vector<std::pair<int, int>> expected;
    for (uint16_t n : tracks_) {
        expected.push_back({n - 1, tavik::kConvertTrackBegin});
        expected.push_back({n - 1, tavik::kConvertTrackDone});
    }
    expected.push_back({0, tavik::kConvertAllDone});
    EXPECT_EQ(reports_, expected);
    for (size_t i = 0; i < paths_.size(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "trc%05d.mv2", tracks_[i]);
        ASSERT_TRUE(fs::exists(dir_ / name)) << name;
        // The same bytes the encoder gives for the file alone.
        ASSERT_EQ(convert_wave_to_mavo2(paths_[i], 32, dir_ / "alone.mv2"), 1);
        EXPECT_EQ(ReadAll(dir_ / name), ReadAll(dir_ / "alone.mv2")) << name;
    }
}

TEST_F(ConvertThreadTest, StopDuringTheThirdTrackKeepsThreeFiles) {
    MakeTracks();
    tavik::CConvertThread thread;
    thread.SetPauseMs(0);
    ASSERT_TRUE(thread.SetUp(paths_, tracks_, host_, dir_, 16));
    // The stop is requested on the test's thread when the third track (number 5, index 4) reports
    // its begin. Track 5's file must still exist, so the track under way is finished. Tracks 7 and
    // 9 are never written.
    onReport_ = [&](int track, int code) {
        if (track == tracks_[2] - 1 && code == tavik::kConvertTrackBegin)
            thread.RequestStop();
    };
    ASSERT_TRUE(thread.Start());
    EXPECT_EQ(RunToEnd(), tavik::kConvertStopped);
    thread.Stop();
    EXPECT_TRUE(fs::exists(dir_ / "trc00002.mv2"));
    EXPECT_TRUE(fs::exists(dir_ / "trc00004.mv2"));
    EXPECT_TRUE(fs::exists(dir_ / "trc00005.mv2"));
    EXPECT_FALSE(fs::exists(dir_ / "trc00007.mv2"));
    EXPECT_FALSE(fs::exists(dir_ / "trc00009.mv2"));
}

TEST_F(ConvertThreadTest, AFailedTrackEndsTheJob) {
    MakeTracks();
    // The second track's file is replaced by a RIFF tag with a zero size and nothing after it.
    // Track 2, converted before it, keeps its output; the failed track 4 leaves none.
    testsupport::wav::WriteFile(paths_[1], {'R', 'I', 'F', 'F', 0, 0, 0, 0});
    tavik::CConvertThread thread;
    thread.SetPauseMs(0);
    ASSERT_TRUE(thread.SetUp(paths_, tracks_, host_, dir_, 32));
    ASSERT_TRUE(thread.Start());
    EXPECT_EQ(RunToEnd(), tavik::kConvertFailed);
    EXPECT_TRUE(fs::exists(dir_ / "trc00002.mv2"));
    EXPECT_FALSE(fs::exists(dir_ / "trc00004.mv2"));
}

TEST_F(ConvertThreadTest, SetUpRefusesIncompleteJobs) {
    const std::vector<fs::path> one = {dir_ / "1.wav"};
    const std::vector<fs::path> many(100, dir_ / "1.wav");
    const struct {
        const char* what;
        std::vector<fs::path> paths;
        std::vector<uint16_t> tracks;
        fs::path folder;
        int32_t bitRate;
    } cases[] = {
        {"no files", {}, {}, dir_, 32},
        {"lists of other lengths", one, {1, 2}, dir_, 32},
        {"100 files", many, std::vector<uint16_t>(100, 1), dir_, 32},
        {"track number 0", one, {0}, dir_, 32},
        {"track number 100", one, {100}, dir_, 32},
        {"no folder", one, {1}, "", 32},
        {"bit rate 0", one, {1}, dir_, 0},
    };
    // Each incomplete job is refused by SetUp, and Start then refuses too. Track numbers 0 and 100
    // are refused, and so is a list of 100 files.
    for (const auto& c : cases) {
        tavik::CConvertThread thread;
        EXPECT_FALSE(thread.SetUp(c.paths, c.tracks, host_, c.folder, c.bitRate)) << c.what;
        EXPECT_FALSE(thread.Start()) << c.what;
    }
    tavik::CConvertThread thread;
    // This set-up succeeds although the test never wrote 1.wav, so SetUp does not open the files.
    // Once started, neither a second SetUp nor a second Start is accepted until Stop.
    ASSERT_TRUE(thread.SetUp(one, {1}, host_, dir_, 32));
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.SetUp(one, {1}, host_, dir_, 32)) << "set up while started";
    EXPECT_FALSE(thread.Start()) << "started twice";
    thread.Stop();
}

}  // namespace
