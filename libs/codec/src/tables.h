// Constant tables of the fixed-point MDCT and FFT. They are computed once from their
// definitions (truncated toward zero, never rounded); the transform results depend on every
// entry bit for bit.
#pragma once

#include <array>
#include <cstdint>

namespace mavo2 {

struct TransformTables {
    // window[n] = trunc(32768 * sin(pi * (n + 1/2) / 512)), the sine window of one block.
    std::array<int32_t, 512> window;
    // cosine[j] = trunc(32768 * cos(2 * pi * (j + 1/8) / 512)), the MDCT twiddle (real part).
    std::array<int32_t, 128> cosine;
    // sine[j] = trunc(32768 * sin(2 * pi * (j + 1/8) / 512)), the MDCT twiddle (imaginary part).
    std::array<int32_t, 128> sine;
    // twiddle[i] = trunc(32768 * sin(2 * pi * i / 128)); twiddle[i + 32] is the matching cosine.
    // twiddle[32] is 32768, one above the 16-bit range.
    std::array<int32_t, 160> twiddle;
    // bitReverse[i]: i with its seven bits in reverse order.
    std::array<uint8_t, 128> bitReverse;
};

// The tables, built on first use. The window, cosine and sine entries fit 16 bits; they are held
// as 32-bit values because every product with them is a 32-bit product.
const TransformTables& Tables();

}  // namespace mavo2
