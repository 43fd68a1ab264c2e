// 128-point complex FFT in 32-bit integer arithmetic with block floating point.
#pragma once

#include <cstdint>

namespace mavo2 {

constexpr int kFftSize = 128;

// Transforms re[0..127], im[0..127] in place into sum x[n] * e^(-2 pi i n k / 128). After every
// radix-2 stage all 256 values are halved (arithmetic shift) until each lies within
// -32768..32767. Returns the number of halvings; the result is the true transform divided by
// 2 to that power.
int32_t Fft128(int32_t* re, int32_t* im);

// The same transform computed step by step as defined, one butterfly at a time. Fft128 gives
// identical results (it packs the 16-bit stage inputs for vector multiply-adds); tests compare
// the two.
int32_t Fft128Reference(int32_t* re, int32_t* im);

}  // namespace mavo2
