// Encoding and decoding speed of 60 s of speech-like and music-like 16 kHz audio at the two bit
// rates the system uses. The "x_realtime" counter is seconds of audio per second of wall time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "mavo2/mavo2.h"
#include "test_signals.h"

namespace {

// Sixty seconds at 16 kHz is 960000 samples, the length of both test signals.
constexpr int kSeconds = 60;
constexpr int kSamples = kSeconds * 16000;

// Both signals are built on the first call and reused by every later benchmark, so generating them
// is never timed; kind 0 gives the speech-like signal and any other value the music-like one.
const std::vector<int16_t>& Signal(int kind) {
    static const std::vector<int16_t> speech = codectest::SpeechLike(1, kSamples);
    static const std::vector<int16_t> music = codectest::MusicLike(2, kSamples);
    return kind == 0 ? speech : music;
}

// The output room is 4 bytes plus bitRate * 98304 / 16000 bytes for each 768-sample block and one
// more; at 32 and 960000 samples that is 4 + 196 * 1251 = 245200 bytes. The vector is then cut to
// the returned length, or emptied if the encoder returned zero or less.
std::vector<uint8_t> EncodeAll(const std::vector<int16_t>& x, int32_t bitRate) {
    std::vector<uint8_t> out(4 +
                             static_cast<size_t>(bitRate) * 98304 / 16000 * (x.size() / 768 + 1));
    const int32_t n = pf_encaller_mem(x.data(), static_cast<int32_t>(x.size()), out.data(),
                                      static_cast<int32_t>(out.size()), bitRate);
    out.resize(n > 0 ? n : 0);
    return out;
}

void SetLabels(benchmark::State& state) {
    state.SetLabel(std::string(state.range(0) == 0 ? "speech" : "music") + " at " +
                   std::to_string(state.range(1)));
    // With kIsIterationInvariantRate the 60 is multiplied by the iteration count and divided by
    // the elapsed time, giving seconds of audio per second.
    state.counters["x_realtime"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Encode(benchmark::State& state) {
    const std::vector<int16_t>& x = Signal(static_cast<int>(state.range(0)));
    const int32_t bitRate = static_cast<int32_t>(state.range(1));
    // An untimed encode sizes the buffer, and 4096 spare bytes are added on top.
    std::vector<uint8_t> out(EncodeAll(x, bitRate).size() + 4096);
    for (auto _ : state) {
        const int32_t n = pf_encaller_mem(x.data(), kSamples, out.data(),
                                          static_cast<int32_t>(out.size()), bitRate);
        benchmark::DoNotOptimize(n);
        if (n < 0)
            state.SkipWithError("encoding failed");
    }
    SetLabels(state);
}

void BM_Decode(benchmark::State& state) {
    // The stream is encoded once before the loop, so only decoding is measured.
    const std::vector<uint8_t> stream =
        EncodeAll(Signal(static_cast<int>(state.range(0))), static_cast<int32_t>(state.range(1)));
    // Room for one 768-sample block beyond the input length.
    std::vector<int16_t> pcm(kSamples + 768);
    for (auto _ : state) {
        const int32_t n = pf_decaller_mem(stream.data(), static_cast<int32_t>(stream.size()),
                                          pcm.data(), static_cast<int32_t>(pcm.size()));
        benchmark::DoNotOptimize(n);
        if (n < 0)
            state.SkipWithError("decoding failed");
    }
    SetLabels(state);
}

// Arguments: signal (0 speech-like, 1 music-like), bit rate.
BENCHMARK(BM_Encode)->ArgsProduct({{0, 1}, {32, 16}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Decode)->ArgsProduct({{0, 1}, {32, 16}})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
