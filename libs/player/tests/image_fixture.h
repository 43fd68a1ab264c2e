// Small disc images made by the tests: raw and WAV files of known samples, and sheets.
#ifndef PLAYER_TESTS_IMAGE_FIXTURE_H
#define PLAYER_TESTS_IMAGE_FIXTURE_H

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "player/disc_image.h"

namespace playertest {

// Interleaved stereo frames whose every sample tells where it came from: `seed` marks the
// file, the frame number the position, the channel the side.
inline std::vector<int16_t> Pattern(int64_t frames, int seed) {
    std::vector<int16_t> s(static_cast<size_t>(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        s[2 * i] = static_cast<int16_t>((i * 7 + seed * 1013) % 30000 + 1);
        s[2 * i + 1] = static_cast<int16_t>(-((i * 3 + seed * 517) % 30000) - 1);
    }
    return s;
}

inline void WriteBytes(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void WriteRaw(const std::filesystem::path& p, const std::vector<int16_t>& samples,
                     bool bigEndian = false, size_t extraBytes = 0) {
    std::string bytes;
    for (int16_t v : samples) {
        const uint16_t u = static_cast<uint16_t>(v);
        if (bigEndian) {
            bytes.push_back(static_cast<char>(u >> 8));
            bytes.push_back(static_cast<char>(u & 0xFF));
        } else {
            bytes.push_back(static_cast<char>(u & 0xFF));
            bytes.push_back(static_cast<char>(u >> 8));
        }
    }
    bytes.append(extraBytes, '\x11');
    WriteBytes(p, bytes);
}

inline void WriteWav(const std::filesystem::path& p, const std::vector<int16_t>& samples,
                     int rate = 44100, int channels = 2, int format = SF_FORMAT_WAV) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
    sf_writef_short(f, samples.data(), static_cast<sf_count_t>(samples.size() / channels));
    sf_close(f);
}

// Every sample of a sound file (WAV or FLAC), interleaved; empty when it cannot be read.
inline std::vector<int16_t> ReadSound(const std::filesystem::path& p, SF_INFO* infoOut = nullptr) {
    SF_INFO info{};
    SNDFILE* f = sf_open(p.c_str(), SFM_READ, &info);
    if (f == nullptr) {
        return {};
    }
    std::vector<int16_t> s(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(f, s.data(), info.frames);
    sf_close(f);
    if (infoOut != nullptr) {
        *infoOut = info;
    }
    return s;
}

// The frames of the disc from `first` on, as the player reads them.
inline std::vector<int16_t> DiscFrames(const player::DiscLayout& disc, int64_t first,
                                       int64_t count) {
    std::vector<int16_t> s(static_cast<size_t>(count) * 2);
    std::string reason;
    if (!player::ReadDiscFrames(disc, first, count, s.data(), &reason)) {
        s.clear();
    }
    return s;
}

inline std::vector<int16_t> Slice(const std::vector<int16_t>& s, int64_t firstFrame,
                                  int64_t frames) {
    return std::vector<int16_t>(s.begin() + firstFrame * 2, s.begin() + (firstFrame + frames) * 2);
}

// A one-BIN image of `sectors` sectors per track with the given CUE lines per track (TITLE..).
inline std::filesystem::path MakeSingleBinImage(const std::filesystem::path& dir,
                                                const std::string& name,
                                                const std::vector<int>& sectors,
                                                const std::string& header = "",
                                                const std::vector<std::string>& trackLines = {}) {
    int64_t total = 0;
    for (int s : sectors) {
        total += s;
    }
    WriteRaw(dir / (name + ".bin"), Pattern(total * player::kFramesPerSector, 1));
    std::string cue = header + "FILE \"" + name + ".bin\" BINARY\n";
    int64_t at = 0;
    for (size_t i = 0; i < sectors.size(); ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "  TRACK %02zu AUDIO\n", i + 1);
        cue += line;
        if (i < trackLines.size()) {
            cue += trackLines[i];
        }
        std::snprintf(line, sizeof line, "    INDEX 01 %02lld:%02lld:%02lld\n",
                      static_cast<long long>(at / 4500), static_cast<long long>(at / 75 % 60),
                      static_cast<long long>(at % 75));
        cue += line;
        at += sectors[i];
    }
    const std::filesystem::path sheet = dir / (name + ".cue");
    WriteBytes(sheet, cue);
    return sheet;
}

}  // namespace playertest

#endif  // PLAYER_TESTS_IMAGE_FIXTURE_H
