// Fixed-point MDCT of one 256-coefficient block over 512 sine-windowed samples, and its
// inverse, computed through the 128-point FFT. Both are exact integer procedures: the encoder's
// coefficients and the decoder's output depend on every shift and truncation.
#pragma once

#include <cstdint>

namespace mavo2 {

constexpr int kBlockSize = 256;
constexpr int kWindowSize = 512;

// Pre-shift of the forward transform for input z[0..511]: 0 when twice the peak magnitude
// reaches 32768, else the smallest a in 1..15 that lifts the peak times 2^(a+1) to 32768 or
// more, and 15 for silence.
int32_t ForwardPreShift(const int32_t* z);

// Forward transform of z[0..511] (values within +-511, as the encoder supplies them) into
// x[0..255]. Returns the scale r: the true coefficients are x << r for r > 0, x >> -r otherwise.
int32_t ForwardMdct(const int32_t* z, int32_t* x);

// Inverse transform of x[0..255] into y[0..511], including the window and a factor 1/128.
// Returns the scale c >= 0: the true output is y * 2^c. Overlap-adding the second half of one
// block's output with the first half of the next restores the forward transform's input.
int32_t InverseMdct(const int32_t* x, int32_t* y);

}  // namespace mavo2
