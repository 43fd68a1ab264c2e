// The .mv2 decoder: range-decodes each frame's parameters, checks the frame's check byte,
// dequantises, inverse-transforms the three blocks and overlap-adds them.
#pragma once

#include <array>
#include <cstdint>

#include "frame_record.h"
#include "range_coder.h"

namespace mavo2 {

// Decoder state of one call: the overlap of the last block and the de-emphasis filter.
class StreamDecoder {
  public:
    // Decodes the frame at data[0..available-1] (check byte first) into out[0..767]. Returns the
    // frame's length in bytes, or -3 for a malformed frame (out may then be partly written).
    int32_t DecodeFrame(const uint8_t* data, int32_t available, int16_t* out);

    // Parameters of the frame decoded last.
    const FrameRecord& LastRecord() const { return record_; }

  private:
    void Synthesise(int16_t* out);

    RangeCoder coder_;
    FrameRecord record_;
    std::array<int16_t, 256> overlap_{};
    int32_t deemphasisPrev_ = 0;
};

// The whole-stream decoder behind pf_decaller_mem.
int32_t DecodeStream(const uint8_t* stream, int32_t length, int16_t* out, int32_t capacity);

}  // namespace mavo2
