/*
 * Decodes .mv2 streams: DecodeStream checks the 4-byte header and passes the frames in order to
 * one StreamDecoder, whose overlap and de-emphasis state carries from frame to frame. DecodeFrame
 * range-decodes a FrameRecord after the check byte, verifies that byte over exactly the bytes the
 * coder consumed, and Synthesise then dequantises, inverse-transforms, overlap-adds and
 * de-emphasises each block into the output.
 */
#include "decoder.h"

#include <memory>
#include <new>

#include "crc16.h"
#include "fixed_point.h"
#include "mavo2/mavo2.h"
#include "mdct.h"

namespace mavo2 {

int32_t StreamDecoder::DecodeFrame(const uint8_t* data, int32_t available, int16_t* out) {
    if (available < 1) {
        return MAVO2_DEC_MALFORMED;
    }
    coder_.StartDecoding(data + 1, available - 1, kCoderBottom);
    if (ReadFrameRecord(coder_, record_) != kCoderOk) {
        return MAVO2_DEC_MALFORMED;
    }
    const int32_t consumed = coder_.BytesConsumed();
    // The frame length is not stored in the stream; the check covers the bytes the range coder
    // read, and that count plus the check byte gives the next frame's position.
    if (FrameCheckByte(data + 1, consumed) != data[0]) {
        return MAVO2_DEC_MALFORMED;
    }
    Synthesise(out);
    return consumed + 1;
}

void StreamDecoder::Synthesise(int16_t* out) {
    // Scale as a 15-bit value and a left shift applied after the inverse transform.
    int32_t scale = kScaleTable[record_.scaleIndex];
    int32_t scaleShift = 0;
    // E.g. a table value of 100000 becomes 25000 with scaleShift 2.
    while (scale >= 32768) {
        scale >>= 1;
        ++scaleShift;
    }
    // y << (c + n) and then << s keep the same low 32 bits as one shift by the sum (below 32).
    const auto outputShift = [&](int32_t c) {
        // A negative c + scaleShift counts as 0, so only record_.shift remains.
        return (c + scaleShift > 0 ? c + scaleShift : 0) + record_.shift;
    };

    for (int32_t b = 0; b < kBlocks; ++b) {
        int32_t coef[kBins] = {};
        for (int32_t i = 0; i < record_.selectedBinCount; ++i) {
            const int32_t k = record_.selectedBins[i];
            const Region& region = kRegions[RegionOf(k)];
            int32_t d = region.levels[record_.level[b][k]];
            // Bins below kFirstMiddleBin skip the band exponent and shift by 7; the others are
            // scaled by their band's exponent, cut to 16 bits and shift by 9.
            if (k < kFirstMiddleBin) {
                coef[k] = Sar(WrapMul(d, scale), 7);
            } else {
                d = static_cast<int16_t>(WrapShl(d, record_.exponent[b][kBandOfBin[k]]));
                coef[k] = Sar(WrapMul(d, scale), 9);
            }
        }

        int32_t y[kWindowSize];
        const int32_t shift = outputShift(InverseMdct(coef, y));
        int16_t z[kWindowSize];
        for (int32_t i = 0; i < kWindowSize; ++i) {
            z[i] = static_cast<int16_t>(ClipSample(WrapShl(y[i], shift)));
        }

        // Overlap-add wraps modulo 2^16, as the dictionary does.
        int32_t o[kBlockSize + 1];
        // o[0] holds the last value before de-emphasis from the previous block, or from the
        // previous frame, so the first sample has its predecessor.
        o[0] = deemphasisPrev_;
        for (int32_t i = 0; i < kBlockSize; ++i) {
            o[i + 1] = static_cast<int16_t>(static_cast<uint16_t>(overlap_[i] + z[i]));
            overlap_[i] = z[kBlockSize + i];
        }
        // De-emphasis: (3 * previous + 4 * current) >> 2 on the values before de-emphasis.
        int16_t* block = out + kBlockSize * b;
        for (int32_t i = 0; i < kBlockSize; ++i) {
            // E.g. o[i] = 100 and o[i+1] = 200 give (300 + 800) >> 2 = 275.
            block[i] = static_cast<int16_t>(ClipSample(Sar(3 * o[i] + 4 * o[i + 1], 2)));
        }
        deemphasisPrev_ = o[kBlockSize];
    }
}

int32_t DecodeStream(const uint8_t* stream, int32_t length, int16_t* out, int32_t capacity) {
    // A stream shorter than its header cannot carry the length field it is checked against.
    if (stream == nullptr || length < 4 || stream[0] != 1) {
        return MAVO2_DEC_MALFORMED;
    }
    // The payload length is 24-bit little-endian: bytes 10 00 00 give 16, so length must be 20.
    const int32_t payload = stream[1] | (stream[2] << 8) | (stream[3] << 16);
    if (length != payload + 4) {
        return MAVO2_DEC_MALFORMED;
    }
    std::unique_ptr<StreamDecoder> decoder(new (std::nothrow) StreamDecoder());
    if (!decoder) {
        // An allocation failure is also reported as MAVO2_DEC_NO_ROOM.
        return MAVO2_DEC_NO_ROOM;
    }
    int32_t samples = 0;
    for (int32_t pos = 4; pos < length;) {
        // Each frame needs room for a full frame before decoding starts; the 64-bit sum cannot
        // overflow. An empty payload returns 0 without touching `out`.
        if (out == nullptr ||
            static_cast<int64_t>(capacity) < static_cast<int64_t>(samples) + kFrameSamples) {
            return MAVO2_DEC_NO_ROOM;
        }
        const int32_t frameLength = decoder->DecodeFrame(stream + pos, length - pos, out + samples);
        if (frameLength < 0) {
            // Frames decoded earlier stay in `out`.
            return frameLength;
        }
        pos += frameLength;
        samples += kFrameSamples;
    }
    return samples;
}

}  // namespace mavo2

extern "C" int32_t pf_decaller_mem(const uint8_t* stream, int32_t length, int16_t* out,
                                   int32_t capacity) {
    return mavo2::DecodeStream(stream, length, out, capacity);
}
