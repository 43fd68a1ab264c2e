// How fast the 16 kHz converter and the low-pass filter run, as multiples of real time
// ("x_realtime": seconds of audio per second of one core).
//
//   build/release/bin/bench_resample
//   build/release/bin/bench_resample --benchmark_filter=File/44100
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "mavo2/mavo2.h"
#include "resample_reference.h"
#include "resampler.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSeconds = 600;  // ten minutes

// A music-like test signal: a few drifting tones under noise, left and right differing.
std::vector<int16_t> Music(uint32_t rate, int channels, int seconds) {
    std::mt19937 rng(1234);
    std::normal_distribution<double> noise(0.0, 1500.0);
    std::vector<int16_t> s(static_cast<size_t>(rate) * channels * seconds);
    for (size_t i = 0; i < s.size() / channels; ++i) {
        double t = static_cast<double>(i) / rate;
        double v = 7000 * std::sin(2 * M_PI * 220 * t + std::sin(t)) +
                   4000 * std::sin(2 * M_PI * 1375 * t) + 2500 * std::sin(2 * M_PI * 5200 * t);
        for (int c = 0; c < channels; ++c) {
            s[i * channels + c] =
                static_cast<int16_t>(std::lround(v * (c ? 0.8 : 1.0) + noise(rng)));
        }
    }
    return s;
}

std::vector<uint8_t> WavImage(uint32_t rate, int channels, const std::vector<int16_t>& s) {
    std::vector<uint8_t> b;
    auto put = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto id = [&b](const char* text) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<uint8_t>(text[i]));
    };
    const uint32_t dataSize = static_cast<uint32_t>(s.size() * 2);
    id("RIFF");
    put(36 + dataSize, 4);
    id("WAVE");
    id("fmt ");
    put(16, 4);
    put(1, 2);
    put(channels, 2);
    put(rate, 4);
    put(rate * channels * 2, 4);
    put(channels * 2, 2);
    put(16, 2);
    id("data");
    put(dataSize, 4);
    const uint8_t* p = reinterpret_cast<const uint8_t*>(s.data());
    b.insert(b.end(), p, p + dataSize);  // little-endian host
    return b;
}

// One ten-minute stereo WAV file per rate, written once and removed at exit.
const fs::path& WavFile(uint32_t rate) {
    static std::vector<std::pair<uint32_t, fs::path>> files;
    for (auto& f : files) {
        if (f.first == rate)
            return f.second;
    }
    fs::path p = fs::temp_directory_path() / ("bench_resample_" + std::to_string(getpid()) + "_" +
                                              std::to_string(rate) + ".wav");
    std::vector<uint8_t> image = WavImage(rate, 2, Music(rate, 2, kSeconds));
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()),
               static_cast<std::streamsize>(image.size()));
    files.emplace_back(rate, p);
    static struct Cleanup {
        ~Cleanup() {
            for (auto& f : files)
                fs::remove(f.second);
        }
    } cleanup;
    return files.back().second;
}

void SetRealtime(benchmark::State& state, double seconds) {
    state.counters["x_realtime"] = benchmark::Counter(
        seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The path the ripping library takes: streaming from a WAV file (served from the page cache).
void File(benchmark::State& state) {
    const uint32_t rate = static_cast<uint32_t>(state.range(0));
    const std::u16string path = WavFile(rate).u16string();
    std::vector<int16_t> out(16000 * kSeconds + 16);
    for (auto _ : state) {
        int32_t n =
            fsconv16_for_wave_file(path.c_str(), out.data(), static_cast<int32_t>(out.size()));
        if (n <= 0)
            state.SkipWithError("conversion failed");
        benchmark::DoNotOptimize(out.data());
    }
    SetRealtime(state, kSeconds);
}
BENCHMARK(File)->Arg(44100)->Arg(48000)->Arg(32000)->Arg(22050)->Arg(11025)->Unit(
    benchmark::kMillisecond);

// The same job from memory, with each summing kernel the processor has.
void Memory(benchmark::State& state) {
    const mavo2::SumKernel kernel = static_cast<mavo2::SumKernel>(state.range(0));
    if (!mavo2::KernelAvailable(kernel)) {
        state.SkipWithError("kernel not available on this processor");
        return;
    }
    const mavo2::SumKernel saved = mavo2::ActiveKernel();
    mavo2::UseKernel(kernel);
    const std::vector<uint8_t> original = WavImage(44100, 2, Music(44100, 2, kSeconds));
    std::vector<uint8_t> image = original;
    std::vector<int16_t> out(16000 * kSeconds + 16);
    for (auto _ : state) {
        state.PauseTiming();
        image = original;  // the reader mixes stereo into the image
        state.ResumeTiming();
        mavo2_fsconv16(image.data(), static_cast<int32_t>(image.size()), out.data(),
                       static_cast<int32_t>(out.size()));
        benchmark::DoNotOptimize(out.data());
    }
    SetRealtime(state, kSeconds);
    mavo2::UseKernel(saved);
}
BENCHMARK(Memory)
    ->ArgName("kernel")
    ->Arg(static_cast<int>(mavo2::SumKernel::kBase))
    ->Arg(static_cast<int>(mavo2::SumKernel::kAvx2))
    ->Arg(static_cast<int>(mavo2::SumKernel::kAvx512))
    ->Unit(benchmark::kMillisecond);

// The plain streaming definition the converter is tested against, on ten seconds.
void Reference(benchmark::State& state) {
    const std::vector<int16_t> mono = Music(44100, 1, 10);
    for (auto _ : state)
        benchmark::DoNotOptimize(reference::Streaming(mono, 44100, INT32_MAX));
    SetRealtime(state, 10);
}
BENCHMARK(Reference)->Unit(benchmark::kMillisecond);

// The low-pass filter over ten minutes of 16 kHz samples.
void Filter(benchmark::State& state) {
    const std::vector<int16_t> original = Music(16000, 1, kSeconds);
    std::vector<int16_t> samples = original;
    for (auto _ : state) {
        state.PauseTiming();
        samples = original;
        state.ResumeTiming();
        mavo2_filter(samples.data(), static_cast<int32_t>(samples.size()));
        benchmark::DoNotOptimize(samples.data());
    }
    SetRealtime(state, kSeconds);
}
BENCHMARK(Filter)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
