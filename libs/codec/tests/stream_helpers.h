// Helpers of the stream-level codec tests: encode and decode into vectors, walk frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "decoder.h"
#include "encoder.h"
#include "mavo2/mavo2.h"

namespace codectest {

// Capacity that always suffices: 4 + N bytes per started frame.
inline int32_t EncoderCapacity(size_t samples, int32_t bitRate) {
    const int64_t frames = (static_cast<int64_t>(samples) + 767) / 768;
    return static_cast<int32_t>(4 + mavo2::RateFor(bitRate).nominal * frames);
}

inline std::vector<uint8_t> Encode(const std::vector<int16_t>& x, int32_t bitRate) {
    std::vector<uint8_t> out(EncoderCapacity(x.size(), bitRate));
    const int32_t n = pf_encaller_mem(x.data(), static_cast<int32_t>(x.size()), out.data(),
                                      static_cast<int32_t>(out.size()), bitRate);
    EXPECT_GE(n, 4);
    out.resize(n < 0 ? 0 : n);
    return out;
}

inline std::vector<int16_t> Decode(const std::vector<uint8_t>& stream) {
    std::vector<int16_t> out(768 * (stream.size() + 1));
    const int32_t n = pf_decaller_mem(stream.data(), static_cast<int32_t>(stream.size()),
                                      out.data(), static_cast<int32_t>(out.size()));
    EXPECT_GE(n, 0);
    out.resize(n < 0 ? 0 : n);
    return out;
}

// Length of every frame of a well-formed stream, found by decoding it.
inline std::vector<int32_t> FrameLengths(const std::vector<uint8_t>& stream) {
    std::vector<int32_t> lengths;
    mavo2::StreamDecoder decoder;
    std::vector<int16_t> pcm(768);
    for (size_t pos = 4; pos < stream.size();) {
        const int32_t length = decoder.DecodeFrame(
            stream.data() + pos, static_cast<int32_t>(stream.size() - pos), pcm.data());
        if (length < 0) {
            ADD_FAILURE() << "frame at byte " << pos << " does not decode";
            break;
        }
        lengths.push_back(length);
        pos += length;
    }
    return lengths;
}

}  // namespace codectest
