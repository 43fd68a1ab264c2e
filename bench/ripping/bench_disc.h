// What the whole-disc benchmarks share: a private folder tree for the platform and a generated
// 74-minute, 20-track disc image of music-like audio.
#pragma once

#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace bench {

inline constexpr int kTracks = 20;
inline constexpr int kDiscSeconds = 74 * 60;

// A private folder tree for the platform (and every program started from here), removed at
// exit.
struct Environment {
    std::filesystem::path root;
    explicit Environment(const std::string& name) {
        std::string pattern = "/tmp/" + name + ".XXXXXX";
        root = ::mkdtemp(pattern.data());
        for (const char* var : {"SONABRIX_PLATFORM_ROOT", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                                "XDG_RUNTIME_DIR", "TMPDIR", "HOME"}) {
            const std::filesystem::path dir = root / var;
            std::filesystem::create_directories(dir);
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
            ::setenv(var, dir.c_str(), 1);
        }
    }
    ~Environment() {
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
};

// Music-like audio: a few drifting partials under a slow swell, and a little noise. Writes
// `sheet` and the BIN file beside it.
inline void WriteDisc(const std::filesystem::path& sheet) {
    const std::filesystem::path bin = std::filesystem::path(sheet).replace_extension(".bin");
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

}  // namespace bench
