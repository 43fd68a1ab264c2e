// Builds WAV images for the tests: a fmt chunk with chosen fields, optional chunks before the
// data, and the data itself, each part replaceable to make malformed files.
#ifndef TESTSUPPORT_WAV_IMAGE_H
#define TESTSUPPORT_WAV_IMAGE_H

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace testsupport::wav {

inline void PutLe(std::vector<uint8_t>& b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void PutChunk(std::vector<uint8_t>& b, const char* id, const std::vector<uint8_t>& body,
                     int64_t statedSize = -1) {
    b.insert(b.end(), id, id + 4);
    PutLe(b,
          statedSize < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(statedSize),
          4);
    b.insert(b.end(), body.begin(), body.end());
}

struct Wav {
    uint16_t tag = 1;
    uint16_t channels = 2;
    uint32_t rate = 44100;
    uint16_t bits = 16;
    uint32_t fmtSize = 16;                     // 16, 18, or more (extra bytes are zero)
    std::vector<int16_t> samples;              // interleaved
    std::vector<std::vector<uint8_t>> before;  // whole chunks placed between fmt and data
    int64_t dataSize = -1;                     // stated data size; -1 for the true one
    bool withFmt = true;
    bool withData = true;
    bool dataFirst = false;

    std::vector<uint8_t> Fmt() const {
        std::vector<uint8_t> f;
        PutLe(f, tag, 2);
        PutLe(f, channels, 2);
        PutLe(f, rate, 4);
        PutLe(f, rate * channels * bits / 8, 4);
        PutLe(f, channels * bits / 8, 2);
        PutLe(f, bits, 2);
        f.resize(fmtSize, 0);
        return f;
    }

    std::vector<uint8_t> Data() const {
        std::vector<uint8_t> d;
        for (int16_t s : samples)
            PutLe(d, static_cast<uint16_t>(s), 2);
        return d;
    }

    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> body = {'W', 'A', 'V', 'E'};
        if (dataFirst && withData)
            PutChunk(body, "data", Data(), dataSize);
        if (withFmt)
            PutChunk(body, "fmt ", Fmt());
        for (const auto& c : before)
            body.insert(body.end(), c.begin(), c.end());
        if (!dataFirst && withData)
            PutChunk(body, "data", Data(), dataSize);
        std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
        PutLe(out, static_cast<uint32_t>(body.size()), 4);
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
};

inline std::vector<uint8_t> ListChunk(size_t bodySize = 26) {
    std::vector<uint8_t> c;
    std::vector<uint8_t> body(bodySize, 'x');
    std::copy_n("INFO", 4, body.begin());
    PutChunk(c, "LIST", body);
    return c;
}

inline void WriteFile(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Interleaved samples of a sine tone.
inline std::vector<int16_t> Sine(uint32_t rate, uint16_t channels, double seconds, double hz,
                                 double amplitude) {
    const size_t frames = static_cast<size_t>(seconds * rate);
    std::vector<int16_t> s(frames * channels);
    for (size_t i = 0; i < frames; ++i) {
        const double v = amplitude * std::sin(2 * 3.14159265358979323846 * hz * i / rate);
        for (uint16_t c = 0; c < channels; ++c)
            s[i * channels + c] = static_cast<int16_t>(std::lround(v));
    }
    return s;
}

// A long PCM WAV file that costs no disk space: a 44-byte header and a data chunk of `frames`
// frames left as a hole (silence), with `bursts` (frame offset, interleaved samples) written
// into it. Returns false when the file cannot be made.
inline bool WriteSparseWav(
    const std::filesystem::path& p, uint32_t rate, uint16_t channels, uint64_t frames,
    const std::vector<std::pair<uint64_t, std::vector<int16_t>>>& bursts = {}) {
    Wav w;
    w.rate = rate;
    w.channels = channels;
    const uint64_t dataSize = frames * channels * 2;
    w.dataSize = static_cast<int64_t>(dataSize);
    std::vector<uint8_t> header = w.Bytes();  // no samples: its RIFF size counts only 36
    const uint32_t riffSize = static_cast<uint32_t>(36 + dataSize);
    for (int i = 0; i < 4; ++i)
        header[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
    {
        std::ofstream f(p, std::ios::binary | std::ios::trunc);
        if (!f)
            return false;
        f.write(reinterpret_cast<const char*>(header.data()),
                static_cast<std::streamsize>(header.size()));
        for (const auto& [at, samples] : bursts) {
            f.seekp(static_cast<std::streamoff>(header.size() + at * channels * 2));
            std::vector<uint8_t> bytes;
            for (int16_t s : samples)
                PutLe(bytes, static_cast<uint16_t>(s), 2);
            f.write(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<std::streamsize>(bytes.size()));
        }
        if (!f)
            return false;
    }
    std::error_code ec;
    std::filesystem::resize_file(p, header.size() + dataSize, ec);
    return !ec;
}

}  // namespace testsupport::wav

#endif  // TESTSUPPORT_WAV_IMAGE_H
