// The .mv2 encoder: frames of 768 samples, each analysed by three MDCT blocks, quantised onto
// small level tables, packed into a byte budget with a bit reservoir, and range-coded.
#pragma once

#include <array>
#include <cstdint>

#include "frame_record.h"
#include "range_coder.h"

namespace mavo2 {

// Bytes per 48 ms frame for bit rate b (units of 1024 bit/s), check byte included.
struct RateParameters {
    int64_t nominal;  // N = b * 98304 / 16000, truncated: the average a stream may spend
    int64_t ceiling;  // M = trunc(b * 98304 * 0.00006875): the most one frame may take
};

RateParameters RateFor(int32_t bitRate);

// Largest payload the 24-bit length field of a stream can describe.
constexpr int64_t kMaxPayloadBytes = (1 << 24) - 1;

// Encoder state of one call: filters, history and reservoir carried from frame to frame.
class StreamEncoder {
  public:
    explicit StreamEncoder(int32_t bitRate);

    // Encodes n samples (1..768; fewer than 768 only for the last frame of a stream) as one frame
    // into out[0..room-1]. Returns the frame length, or -1 (no room), -3 (verification decode
    // failed) or -4 (does not fit even with no bin selected).
    int32_t EncodeFrame(const int16_t* samples, int32_t n, uint8_t* out, int64_t room);

    // Bytes lent by earlier frames that later frames may still spend.
    int64_t Reservoir() const { return reservoir_; }

  private:
    static constexpr int32_t kScratchBytes = 6776;

    void Preprocess(const int16_t* samples, int32_t n, int32_t* analysis);
    void Analyse(const int32_t* analysis);
    int32_t Pack(int64_t payloadBudget, uint8_t* payload);
    int32_t CodeAndVerify();

    RateParameters rate_;
    int64_t reservoir_ = 0;
    std::array<int32_t, 256> history_{};
    int32_t dcPrevIn_ = 0;
    int32_t dcPrevOut_ = 0;
    int32_t emphasisPrev_ = 0;

    RangeCoder coder_;
    FrameRecord record_;
    FrameRecord verify_;
    std::array<uint8_t, kScratchBytes> scratch_{};
};

// The whole-stream encoder behind pf_encaller_mem. maxPayload is the largest payload the length
// field can describe; tests lower it to reach that limit with short inputs.
int32_t EncodeStream(const int16_t* samples, int32_t count, uint8_t* out, int32_t capacity,
                     int32_t bitRate, int64_t maxPayload = kMaxPayloadBytes);

}  // namespace mavo2
