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

#include "bench_disc.h"
#include "host_settings.h"
#include "player/player.h"
#include "ripping/tavik.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::kTracks;
using bench::WriteDisc;

// Shared between the ripping library's callback and the benchmark thread; every field is read or
// written under the mutex, and the condition variable wakes the waiter once an end event arrives.
struct Stages {
    std::mutex mutex;
    std::condition_variable cv;
    Clock::time_point firstRipped, lastRipped, encodeStart, end;
    int ripped = 0, encoded = 0;
    uint32_t endCode = 0;

    // The time is taken before the lock, so waiting for the mutex does not shift the recorded
    // moments. The wait below treats any nonzero code as the job's end.
    static void Callback(TAVIK_HANDLE, uint32_t code, int32_t, void*, void* context) {
        auto* s = static_cast<Stages*>(context);
        const auto now = Clock::now();
        std::lock_guard<std::mutex> lock(s->mutex);
        switch (code) {
            case TAVIKEV_TRACKRIPPINGDONE:
                // The post-increment makes only the first finished track set firstRipped, while
                // lastRipped moves with every track.
                if (s->ripped++ == 0)
                    s->firstRipped = now;
                s->lastRipped = now;
                break;
            case TAVIKEV_WAVETOMAVO2START:
                // This is overwritten by each start seen before the first done event, so with one
                // file encoded at a time it keeps the first start.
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
    // User and system time are added together. The microsecond sums may exceed one million, which
    // the division still turns into correct seconds.
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_RipAndEncodeWholeDisc(benchmark::State& state) {
    bench::Environment env("bench_ripping");
    const fs::path sheet = env.root / "disc.cue";
    WriteDisc(sheet);
    ::setenv(player::kImagesEnvironment, sheet.c_str(), 1);
    tavik::HostSettings settings;
    settings.player.realDrives = false;
    tavik::SetHostSettings(settings);
    const fs::path work = env.root / "XDG_DATA_HOME" / "Sonabrix" / "work";
    fs::create_directories(work);
    // Bit i & 7 of byte i >> 3 selects track i. For example, track 10 sets bit 2 (0x04) of byte 1.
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
            // The predicate covers spurious wakeups and an end event that arrives before the wait
            // begins.
            stages.cv.wait(lock, [&] { return stages.endCode != 0; });
        }
        // Measured before TAVIK_Deinit, so teardown is not counted.
        const double cpu = CpuSeconds() - cpuStart;
        TAVIK_Deinit(h);
        // A finish with fewer encoded files than tracks counts as a failure too.
        if (stages.endCode != TAVIKEV_RIPPINGFINISHED || stages.encoded != kTracks) {
            state.SkipWithError("the job did not finish");
            return;
        }
        // With UseManualTime, this time replaces the loop's wall clock as the reported result.
        state.SetIterationTime(Seconds(stages.end - start));
        state.counters["total_s"] = Seconds(stages.end - start);
        state.counters["startup_s"] = Seconds(ripStart - start);
        // Ripping and encoding may overlap, so rip_s and encode_s need not add up to the total.
        state.counters["rip_s"] = Seconds(stages.lastRipped - ripStart);
        state.counters["encode_s"] = Seconds(stages.end - stages.encodeStart);
        // On a busy machine the stages wait for a processor; this is the work itself.
        state.counters["cpu_s"] = cpu;
    }
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // On Linux, ru_maxrss is in kilobytes, so dividing by 1024 gives megabytes.
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    ::unsetenv(player::kImagesEnvironment);
}
BENCHMARK(BM_RipAndEncodeWholeDisc)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
