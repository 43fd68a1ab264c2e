#pragma once
// The 44-byte header of a 16-bit PCM WAV file, as both tools write it.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace mv2 {

constexpr size_t kWavHeaderBytes = 44;

inline void PutLe(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// `dataBytes` is the size of the sample data that follows the header.
inline void MakeWavHeader(uint8_t (&header)[kWavHeaderBytes], uint32_t rate, uint32_t channels,
                          uint32_t dataBytes) {
    std::memcpy(header, "RIFF", 4);
    PutLe(header + 4, 36 + dataBytes, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe(header + 16, 16, 4);
    PutLe(header + 20, 1, 2);  // PCM
    PutLe(header + 22, channels, 2);
    PutLe(header + 24, rate, 4);
    PutLe(header + 28, rate * channels * 2, 4);  // bytes per second
    PutLe(header + 32, channels * 2, 2);         // block align
    PutLe(header + 34, 16, 2);                   // bits per sample
    std::memcpy(header + 36, "data", 4);
    PutLe(header + 40, dataBytes, 4);
}

}  // namespace mv2
