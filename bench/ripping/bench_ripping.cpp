// A 74-minute, 20-track disc image ripped and encoded through TAVIK_A_ReqStartRipping into its
// 20 .mv2 files, with the product's waits. Counters: seconds of the whole job and of each
// stage (start-up with the player's settling time, ripping, encoding), the processor time
// the job used, and the peak resident memory of the process.
//
//   build/release/bin/bench_ripping
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "host_settings.h"
#include "player/player.h"
#include "ripping/tavik.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kTracks = 20;
constexpr int kDiscSeconds = 74 * 60;

// A private folder tree for the platform, removed at exit.
struct Environment {
    fs::path root;
    Environment() {
        char pattern[] = "/tmp/bench_ripping.XXXXXX";
        root = ::mkdtemp(pattern);
        for (const char* var : {"SONABRIX_PLATFORM_ROOT", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                "XDG_RUNTIME_DIR", "TMPDIR", "HOME"}) {
            const fs::path dir = root / var;
            fs::create_directories(dir);
            fs::permissions(dir, fs::perms::owner_all);
            ::setenv(var, dir.c_str(), 1);
        }
    }
    ~Environment() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

// Music-like audio: a few drifting partials under a slow swell, and a little noise.
void WriteDisc(const fs::path& sheet) {
    const fs::path bin = fs::path(sheet).replace_extension(".bin");
    std::ofstream out(bin, std::ios::binary);
    std::string cue = "TITLE \"Benchmark\"\nPERFORMER \"Sonabrix\"\nFILE \"" +
                      bin.filename().string() + "\" BINARY\n";
    const int64_t sectorsPerTrack = static_cast<int64_t>(kDiscSeconds) * 75 / kTracks;
    std::mt19937 noise(7);
    std::normal_distribution<double> n(0, 300);
    std::vector<int16_t> block(588 * 2);
    int64_t sector = 0;
    for (int t = 0; t < kTracks; ++t) {
        char line[96];
        std::snprintf(line, sizeof line, "  TRACK %02d AUDIO\n    INDEX 01 %02d:%02d:%02d\n", t + 1,
                      static_cast<int>(sector / 75 / 60), static_cast<int>(sector / 75 % 60),
                      static_cast<int>(sector % 75));
        cue += line;
        const double base = 110.0 * (1 + t % 5);
        for (int64_t s = 0; s < sectorsPerTrack; ++s, ++sector) {
            for (int i = 0; i < 588; ++i) {
                const double time = (static_cast<double>(sector) * 588 + i) / 44100.0;
                const double swell = 0.6 + 0.4 * std::sin(2 * M_PI * 0.2 * time);
                double v = 0;
                for (int k = 1; k <= 4; ++k)
                    v += std::sin(2 * M_PI * base * k * (1 + 0.001 * std::sin(time)) * time) / k;
                v = 5000 * swell * v;
                block[2 * i] = static_cast<int16_t>(v + n(noise));
                block[2 * i + 1] = static_cast<int16_t>(0.8 * v + n(noise));
            }
            out.write(reinterpret_cast<const char*>(block.data()),
                      static_cast<std::streamsize>(block.size() * 2));
        }
    }
    std::ofstream(sheet) << cue;
}

struct Stages {
    std::mutex mutex;
    std::condition_variable cv;
    Clock::time_point firstRipped, lastRipped, encodeStart, end;
    int ripped = 0, encoded = 0;
    uint32_t endCode = 0;

    static void Callback(TAVIK_HANDLE, uint32_t code, int32_t, void*, void* context) {
        auto* s = static_cast<Stages*>(context);
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(s->mutex);
        switch (code) {
            case TAVIKEV_TRACKRIPPINGDONE:
                if (s->ripped++ == 0)
                    s->firstRipped = now;
                s->lastRipped = now;
                break;
            case TAVIKEV_WAVETOMAVO2START:
                if (s->encoded == 0)
                    s->encodeStart = now;
                break;
            case TAVIKEV_WAVETOMAVO2DONE:
                ++s->encoded;
                break;
            case TAVIKEV_RIPPINGFINISHED:
            case TAVIKEV_RIPPINGCANCELLED:
            case TAVIKEV_RIPPINGERROR:
                s->end = now;
                s->endCode = code;
                s->cv.notify_all();
                break;
            default:
                break;
        }
    }
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Processor time of every thread of the process so far.
double CpuSeconds() {
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_RipAndEncodeWholeDisc(benchmark::State& state) {
    Environment env;
    const fs::path sheet = env.root / "disc.cue";
    WriteDisc(sheet);
    ::setenv(player::kImagesEnvironment, sheet.c_str(), 1);
    tavik::HostSettings settings;
    settings.player.realDrives = false;
    tavik::SetHostSettings(settings);
    const fs::path work = env.root / "XDG_DATA_HOME" / "Sonabrix" / "work";
    fs::create_directories(work);
    std::vector<uint8_t> all(TAVIK_SELECTION_BYTES, 0);
    for (int i = 0; i < kTracks; ++i)
        all[static_cast<size_t>(i >> 3)] |= static_cast<uint8_t>(1u << (i & 7));

    for (auto _ : state) {
        Stages stages;
        const double cpuStart = CpuSeconds();
        const auto start = Clock::now();
        TAVIK_HANDLE h =
            TAVIK_F_InitA(TAVIK_COMPAT_VALUE, nullptr, &Stages::Callback, &stages, work.c_str());
        if (!h) {
            state.SkipWithError("TAVIK_F_InitA failed");
            return;
        }
        if (TAVIK_A_ReqStartRipping(h, 0, all.data(), TAVIK_BITRATE_STANDARD) != 0) {
            TAVIK_Deinit(h);
            state.SkipWithError("TAVIK_A_ReqStartRipping refused");
            return;
        }
        const auto ripStart = Clock::now();
        {
            std::unique_lock<std::mutex> lock(stages.mutex);
            stages.cv.wait(lock, [&] { return stages.endCode != 0; });
        }
        const double cpu = CpuSeconds() - cpuStart;
        TAVIK_Deinit(h);
        if (stages.endCode != TAVIKEV_RIPPINGFINISHED || stages.encoded != kTracks) {
            state.SkipWithError("the job did not finish");
            return;
        }
        state.SetIterationTime(Seconds(stages.end - start));
        state.counters["total_s"] = Seconds(stages.end - start);
        state.counters["startup_s"] = Seconds(ripStart - start);
        state.counters["rip_s"] = Seconds(stages.lastRipped - ripStart);
        state.counters["encode_s"] = Seconds(stages.end - stages.encodeStart);
        // On a busy machine the stages wait for a processor; this is the work itself.
        state.counters["cpu_s"] = cpu;
    }
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    ::unsetenv(player::kImagesEnvironment);
}
BENCHMARK(BM_RipAndEncodeWholeDisc)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
