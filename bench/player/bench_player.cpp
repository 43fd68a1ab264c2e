// Costs of the media player: reading a 99-track CUE sheet, and ripping a 10-minute image in
// ten tracks into WAV (record mode 4) and FLAC (record mode 3) files. The x_realtime counter
// is seconds of audio ripped per second. Everything runs in a private folder made for the run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "player/player.h"

namespace {

namespace fs = std::filesystem;

// Each of the six variables, HOME included, points to its own owner-only subfolder of a fresh
// mkdtemp folder, and the run aborts if that folder cannot be made. The images variable is cleared
// so that no value inherited from the shell reaches the player.
class PrivateRoot {
  public:
    PrivateRoot() {
        std::string templ = (fs::temp_directory_path() / "sonabrix-bench-XXXXXX").string();
        if (!mkdtemp(templ.data())) {
            std::abort();
        }
        root_ = templ;
        for (const char* var : {"SONABRIX_PLATFORM_ROOT", "XDG_RUNTIME_DIR", "XDG_DATA_HOME",
                                "XDG_CONFIG_HOME", "TMPDIR", "HOME"}) {
            fs::path dir = root_ / var;
            fs::create_directories(dir);
            fs::permissions(dir, fs::perms::owner_all);
            setenv(var, dir.c_str(), 1);
        }
        unsetenv(player::kImagesEnvironment);
    }
    ~PrivateRoot() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& Path() const { return root_; }

  private:
    fs::path root_;
};

// Built on first use and destroyed at exit, which removes the whole tree.
PrivateRoot& Root() {
    static PrivateRoot root;
    return root;
}

// 75 sectors make a second and 4500 make a minute: 6075 sectors give 6075/4500 = 1, 81 % 60 = 21
// and 0, so "01:21:00".
std::string Msf(int sectors) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", sectors / 4500, sectors / 75 % 60,
                  sectors % 75);
    return buf;
}

// A disc of `tracks` tracks of `seconds` each, one BIN; returns the sheet.
fs::path MakeImage(const std::string& name, int tracks, int seconds) {
    const fs::path dir = Root().Path() / "images";
    fs::create_directories(dir);
    const fs::path bin = dir / (name + ".bin");
    std::string cue = "FILE \"" + name + ".bin\" BINARY\n";
    const int sectors = seconds * 75;
    // One sector holds 588 stereo frames of 16-bit samples, which is 2352 bytes, and 75 sectors
    // hold one second at 44100 Hz.
    std::vector<int16_t> sector(588 * 2);
    std::ofstream out(bin, std::ios::binary);
    for (int t = 0; t < tracks; ++t) {
        char line[64];
        std::snprintf(line, sizeof line, "TRACK %02d AUDIO\nINDEX 01 ", t + 1);
        // Track t starts at t * sectors, so with 60-second tracks (4500 sectors) the third track's
        // INDEX 01 is "02:00:00".
        cue += line + Msf(t * sectors) + "\n";
        for (int s = 0; s < sectors; ++s) {
            for (size_t i = 0; i < sector.size(); ++i) {
                sector[i] = static_cast<int16_t>((s * 31 + i * 17 + t) % 20000 - 10000);
            }
            out.write(reinterpret_cast<const char*>(sector.data()), 2352);
        }
    }
    const fs::path sheet = dir / (name + ".cue");
    std::ofstream(sheet) << cue;
    return sheet;
}

// The static sheet is generated once per process, however often the benchmark is rerun, and each
// iteration parses the whole 99-track sheet again.
void BM_ReadSheet99Tracks(benchmark::State& state) {
    static const fs::path sheet = MakeImage("sheet99", 99, 1);
    for (auto _ : state) {
        player::DiscLayout disc;
        player::SheetError error;
        if (!player::LoadDiscImage(sheet, &disc, &error)) {
            state.SkipWithError(error.Text().c_str());
            return;
        }
        benchmark::DoNotOptimize(disc.leadOut);
    }
}
BENCHMARK(BM_ReadSheet99Tracks)->Unit(benchmark::kMicrosecond);

// Turns the rip callbacks into a blocking wait. Only the stopped state counts, and `ok_` records
// whether it ended as completed.
class Waiter : public player::PlayerEvents {
  public:
    void OnRipStateChange(int, player::RipState state, player::RipEnd end) override {
        if (state == player::RipState::wmprsStopped) {
            std::lock_guard lock(m_);
            done_ = true;
            ok_ = end == player::RipEnd::kCompleted;
            cv_.notify_all();
        }
    }
    bool Wait() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [this] { return done_; });
        // Resetting `done_` makes the next Wait() block until the next rip has stopped.
        done_ = false;
        return ok_;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool done_ = false;
    bool ok_ = false;
};

// The record folder and mode are stored under the preferences key before the player is created.
// Each iteration starts a rip of the first slot and blocks on the Waiter until it stops.
void BM_Rip(benchmark::State& state) {
    const int mode = static_cast<int>(state.range(0));
    static const fs::path sheet = MakeImage("rip", 10, 60);
    const fs::path rips = Root().Path() / "rips";
    plat::RegKey key;
    key.Create(plat::HKEY_CURRENT_USER, player::kPreferencesKey);
    key.SetString(player::kPrefRecordPath, rips.string());
    key.SetDword(player::kPrefRecordMode, static_cast<plat::DWORD>(mode));
    player::PlayerOptions options;
    options.realDrives = false;
    options.pollMilliseconds = 60000;
    options.libraryFile = Root().Path() / "library.wmdb";
    auto p = player::MediaPlayer::Create(options);
    Waiter waiter;
    p->SetEventSink(&waiter);
    p->InsertImage(sheet);
    for (auto _ : state) {
        if (p->StartRip(0) != player::kPlayerOk || !waiter.Wait()) {
            state.SkipWithError("the rip failed");
            return;
        }
    }
    // 600 is the image's ten tracks of 60 seconds, reported as a rate against elapsed time.
    state.counters["x_realtime"] = benchmark::Counter(
        600.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    // `waiter` is declared after `p` and is destroyed first, so the sink is cleared to leave the
    // player no pointer to it.
    p->SetEventSink(nullptr);
}
// Because the loop waits on the Waiter, real time is used; two iterations keep the ten-minute rips
// short.
BENCHMARK(BM_Rip)
    ->Arg(player::kRecordModeWave)
    ->Arg(player::kRecordModeLossless)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
