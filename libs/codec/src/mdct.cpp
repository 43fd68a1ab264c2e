#include "mdct.h"

#include "fft.h"
#include "fixed_point.h"
#include "tables.h"

namespace mavo2 {
namespace {

// (c * a + s * b) >> 15 and (c * b - s * a) >> 15: one complex rotation by a table twiddle.
inline void Rotate(int32_t c, int32_t s, int32_t a, int32_t b, int32_t& outA, int32_t& outB) {
    outA = Sar(WrapAdd(WrapMul(c, a), WrapMul(s, b)), 15);
    outB = Sar(WrapSub(WrapMul(c, b), WrapMul(s, a)), 15);
}

}  // namespace

int32_t ForwardPreShift(const int32_t* z) {
    int32_t peak = 0;
    for (int n = 0; n < kWindowSize; ++n) {
        const int32_t m = z[n] < 0 ? WrapNeg(z[n]) : z[n];
        if (m > peak) {
            peak = m;
        }
    }
    // Compared in 64 bits: the peak of arbitrary input times 2^16 does not fit 32.
    const int64_t m = peak;
    if (2 * m >= 32768) {
        return 0;
    }
    for (int32_t a = 1; a <= 15; ++a) {
        if ((m << (a + 1)) >= 32768) {
            return a;
        }
    }
    return 15;
}

int32_t ForwardMdct(const int32_t* z, int32_t* x) {
    const TransformTables& t = Tables();
    const int32_t a = ForwardPreShift(z);

    // Rotated, windowed sequence: the last quarter of the block moves to the front, negated.
    int32_t u[kWindowSize];
    for (int n = 0; n < 128; ++n) {
        u[n] = Sar(WrapMul(WrapShl(WrapNeg(z[n + 384]), a), t.window[n + 384]), 15);
    }
    for (int n = 128; n < kWindowSize; ++n) {
        u[n] = Sar(WrapMul(WrapShl(z[n - 128], a), t.window[n - 128]), 15);
    }

    int32_t re[kFftSize];
    int32_t im[kFftSize];
    for (int j = 0; j < kFftSize; ++j) {
        const int32_t fa = WrapSub(u[2 * j], u[511 - 2 * j]);
        const int32_t fb = WrapSub(u[255 - 2 * j], u[256 + 2 * j]);
        Rotate(t.cosine[j], t.sine[j], fa, fb, re[j], im[j]);
    }

    const int32_t h = Fft128(re, im);

    for (int j = 0; j < kFftSize; ++j) {
        x[2 * j] = Sar(WrapAdd(WrapMul(t.cosine[j], re[j]), WrapMul(t.sine[j], im[j])), 15);
        const int mirror = 127 - j;
        // Shift first, then negate.
        x[2 * j + 1] = WrapNeg(
            Sar(WrapSub(WrapMul(t.cosine[mirror], im[mirror]), WrapMul(t.sine[mirror], re[mirror])),
                15));
    }
    return h - a;
}

int32_t InverseMdct(const int32_t* x, int32_t* y) {
    const TransformTables& t = Tables();
    int32_t re[kFftSize];
    int32_t im[kFftSize];
    for (int j = 0; j < kFftSize; ++j) {
        Rotate(t.cosine[j], t.sine[j], x[2 * j], x[255 - 2 * j], re[j], im[j]);
    }

    const int32_t c = Fft128(re, im);

    // q[0..127] = rotated real parts, q[128..255] = rotated imaginary parts.
    int32_t q[2 * kFftSize];
    for (int j = 0; j < kFftSize; ++j) {
        Rotate(t.cosine[j], t.sine[j], re[j], im[j], q[j], q[kFftSize + j]);
    }

    // Window and unfold. The negated terms negate the product before the shift.
    for (int k = 0; k < 192; ++k) {
        y[2 * k] = Sar(WrapMul(t.window[2 * k], q[64 + k]), 22);
        y[2 * k + 1] = Sar(WrapNeg(WrapMul(t.window[2 * k + 1], q[191 - k])), 22);
    }
    for (int k = 0; k < 64; ++k) {
        y[384 + 2 * k] = Sar(WrapNeg(WrapMul(t.window[384 + 2 * k], q[k])), 22);
        y[385 + 2 * k] = Sar(WrapMul(t.window[385 + 2 * k], q[255 - k]), 22);
    }
    return c;
}

}  // namespace mavo2
