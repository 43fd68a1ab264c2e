// 32-bit two's complement helpers for the codec's integer arithmetic. The dictionary's decoder
// computes with wrapping 32-bit integers; these helpers give the same results without relying
// on signed overflow or left shifts of negative values, so sanitised builds stay quiet.
#pragma once

#include <cstdint>

namespace mavo2 {

constexpr int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

constexpr int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

constexpr int32_t WrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

constexpr int32_t WrapNeg(int32_t a) {
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}

// Left shift by 0..31 places, keeping the low 32 bits.
constexpr int32_t WrapShl(int32_t a, int32_t places) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) << places);
}

// Arithmetic right shift by 0..31 places (rounds toward minus infinity).
constexpr int32_t Sar(int32_t a, int32_t places) {
    return a >> places;
}

constexpr int32_t Clip(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}

// Largest magnitude of 16-bit samples, kept within the codec's symmetric range.
constexpr int32_t kSampleMax = 32767;

constexpr int32_t ClipSample(int32_t v) {
    return Clip(v, -kSampleMax, kSampleMax);
}

}  // namespace mavo2
