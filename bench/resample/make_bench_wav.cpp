// Writes a music-like PCM WAV file for timing the codec tools on long tracks:
//
//   build/release/bin/make_bench_wav 3600 44100 2 /tmp/hour.wav
//   /usr/bin/time -v build/release/bin/mv2enc /tmp/hour.wav /tmp/hour.mv2
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// Writes the low `n` bytes of `v`, least significant first: 0x1234 with n = 2 gives 0x34 then
// 0x12.
void PutLe(std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: make_bench_wav SECONDS RATE CHANNELS OUT.wav\n");
        return 2;
    }
    // atol and atoi give 0 for text that is not a number, which the check below rejects.
    const long seconds = std::atol(argv[1]);
    const uint32_t rate = static_cast<uint32_t>(std::atol(argv[2]));
    // A count such as 65536 wraps to 0 in uint16_t and is rejected below.
    const uint16_t channels = static_cast<uint16_t>(std::atoi(argv[3]));
    const uint64_t frames = static_cast<uint64_t>(seconds) * rate;
    // The RIFF size field is 32 bits, so dataSize + 36 must fit. For 3600 s, 44100 Hz and 2
    // channels, 158760000 frames times 4 bytes is 635040000, which fits.
    const uint64_t dataSize = frames * channels * 2;
    if (seconds <= 0 || rate == 0 || channels == 0 || dataSize + 36 > UINT32_MAX) {
        std::fprintf(stderr, "make_bench_wav: does not fit one WAV file\n");
        return 2;
    }
    FILE* out = std::fopen(argv[4], "wb");
    if (out == nullptr) {
        std::perror(argv[4]);
        return 1;
    }
    std::vector<uint8_t> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    PutLe(h, static_cast<uint32_t>(36 + dataSize), 4);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(h, 16, 4);
    PutLe(h, 1, 2);
    PutLe(h, channels, 2);
    PutLe(h, rate, 4);
    PutLe(h, rate * channels * 2, 4);
    PutLe(h, channels * 2, 2);
    PutLe(h, 16, 2);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    PutLe(h, static_cast<uint32_t>(dataSize), 4);
    std::fwrite(h.data(), 1, h.size(), out);

    // Drifting tones under noise, a slow swell, the channels differing.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1200.0);
    std::vector<uint8_t> block;
    for (uint64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        // sin lies between -1 and 1, so the swell moves between 0.2 and 1.0 over a 20-second
        // period.
        const double swell = 0.6 + 0.4 * std::sin(2 * M_PI * t / 20);
        const double v =
            swell * (6000 * std::sin(2 * M_PI * (196 + 20 * std::sin(t)) * t) +
                     3500 * std::sin(2 * M_PI * 784 * t) + 2000 * std::sin(2 * M_PI * 2637 * t));
        for (uint16_t c = 0; c < channels; ++c) {
            // Clamping before lround keeps the int16_t cast in range when the tones and noise
            // overshoot. The second and later channels take 0.85 of the signal.
            const double s = std::clamp(v * (c ? 0.85 : 1.0) + noise(rng), -32768.0, 32767.0);
            PutLe(block, static_cast<uint16_t>(static_cast<int16_t>(std::lround(s))), 2);
        }
        // Writing in blocks of about 1 MiB keeps memory flat, however long the track.
        if (block.size() >= (1 << 20)) {
            std::fwrite(block.data(), 1, block.size(), out);
            block.clear();
        }
    }
    std::fwrite(block.data(), 1, block.size(), out);
    // A failing close becomes exit status 1.
    return std::fclose(out) == 0 ? 0 : 1;
}
