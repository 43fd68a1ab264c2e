#include "fft.h"

#include <array>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fixed_point.h"
#include "tables.h"

namespace mavo2 {
namespace {

bool AnyOutside16Bits(const int32_t* re, const int32_t* im) {
    int32_t outside = 0;
    for (int i = 0; i < kFftSize; ++i) {
        outside |= (re[i] != static_cast<int16_t>(re[i])) | (im[i] != static_cast<int16_t>(im[i]));
    }
    return outside != 0;
}

int32_t NormaliseStage(int32_t* re, int32_t* im) {
    int32_t halvings = 0;
    while (AnyOutside16Bits(re, im)) {
        for (int i = 0; i < kFftSize; ++i) {
            re[i] = Sar(re[i], 1);
            im[i] = Sar(im[i], 1);
        }
        ++halvings;
    }
    return halvings;
}

}  // namespace

int32_t Fft128Reference(int32_t* re, int32_t* im) {
    const TransformTables& t = Tables();
    for (int i = 0; i < kFftSize; ++i) {
        const int r = t.bitReverse[i];
        if (r > i) {
            std::swap(re[i], re[r]);
            std::swap(im[i], im[r]);
        }
    }
    int32_t halvings = 0;
    for (int half = 1; half < kFftSize; half *= 2) {
        const int step = (kFftSize / 2) / half;
        for (int j = 0; j < half; ++j) {
            const int32_t s = t.twiddle[j * step];
            const int32_t c = t.twiddle[j * step + 32];
            for (int i = j; i < kFftSize; i += 2 * half) {
                const int p = i + half;
                int32_t tr = re[p];
                int32_t ti = im[p];
                if (j != 0) {
                    tr = Sar(WrapAdd(WrapMul(re[p], c), WrapMul(im[p], s)), 15);
                    ti = Sar(WrapSub(WrapMul(im[p], c), WrapMul(re[p], s)), 15);
                }
                re[p] = WrapSub(re[i], tr);
                re[i] = WrapAdd(re[i], tr);
                im[p] = WrapSub(im[i], ti);
                im[i] = WrapAdd(im[i], ti);
            }
        }
        halvings += NormaliseStage(re, im);
    }
    return halvings;
}

#if defined(__SSE2__)

namespace {

// The fast transform works on one interleaved buffer w[2k] = Re[k], w[2k + 1] = Im[k].
//
// Stages 3 to 7 multiply 16-bit values (block floating point guarantees it) by 16-bit twiddles
// with pmaddwd, which forms re * c + im * s exactly in 32 bits, four butterflies at a time. Only
// the twiddle value 32768 (cos 0 and sin 90 degrees) does not fit 16 bits; those lanes multiply
// by -32768 instead and negate the result, which is exact because x * 32768 >> 15 is x.
constexpr int kVectorStages = 5;  // half = 4, 8, 16, 32, 64

struct VectorTwiddles {
    // Per stage, per butterfly j: {c, s} for tr = (re * c + im * s) >> 15 and {-s, c} for
    // ti = (im * c - re * s) >> 15, and -1 where the result must be negated.
    std::array<std::array<int16_t, kFftSize>, kVectorStages> trPair{};
    std::array<std::array<int16_t, kFftSize>, kVectorStages> tiPair{};
    std::array<std::array<int32_t, kFftSize / 2>, kVectorStages> trNegate{};
    std::array<std::array<int32_t, kFftSize / 2>, kVectorStages> tiNegate{};
};

int16_t FitTwiddle(int32_t v, int32_t& negate) {
    if (v == 32768) {
        negate = -1;
        return -32768;
    }
    return static_cast<int16_t>(v);
}

VectorTwiddles BuildVectorTwiddles() {
    const TransformTables& t = Tables();
    VectorTwiddles vt;
    for (int stage = 0, half = 4; stage < kVectorStages; ++stage, half *= 2) {
        const int step = (kFftSize / 2) / half;
        for (int j = 0; j < half; ++j) {
            const int32_t s = t.twiddle[j * step];
            const int32_t c = t.twiddle[j * step + 32];
            int32_t trNegate = 0;
            int32_t tiNegate = 0;
            // A lane holds at most one 32768, the other factor being 0.
            vt.trPair[stage][2 * j] = FitTwiddle(c, trNegate);
            vt.trPair[stage][2 * j + 1] = FitTwiddle(s, trNegate);
            vt.tiPair[stage][2 * j] = static_cast<int16_t>(-s);  // -32768 fits as it is
            vt.tiPair[stage][2 * j + 1] = FitTwiddle(c, tiNegate);
            vt.trNegate[stage][j] = trNegate;
            vt.tiNegate[stage][j] = tiNegate;
        }
    }
    return vt;
}

const VectorTwiddles& Twiddles() {
    static const VectorTwiddles twiddles = BuildVectorTwiddles();
    return twiddles;
}

// v ^ (v >> 31): its bits above 15 are set exactly when v lies outside -32768..32767.
inline int32_t Fold(int32_t v) {
    return v ^ (v >> 31);
}
inline __m128i Fold(__m128i v) {
    return _mm_xor_si128(v, _mm_srai_epi32(v, 31));
}

constexpr int32_t kOutside16Bits = ~0x7FFF;

// Block floating point after a stage: halve all values until each fits 16 bits.
int32_t Normalise(int32_t* w, int32_t folded) {
    int32_t halvings = 0;
    while (folded & kOutside16Bits) {
        __m128i acc = _mm_setzero_si128();
        for (int i = 0; i < 2 * kFftSize; i += 4) {
            __m128i* p = reinterpret_cast<__m128i*>(w + i);
            const __m128i v = _mm_srai_epi32(_mm_load_si128(p), 1);
            _mm_store_si128(p, v);
            acc = _mm_or_si128(acc, Fold(v));
        }
        acc = _mm_or_si128(acc, _mm_shuffle_epi32(acc, 0x4E));
        acc = _mm_or_si128(acc, _mm_shuffle_epi32(acc, 0xB1));
        folded = _mm_cvtsi128_si32(acc);
        ++halvings;
    }
    return halvings;
}

inline __m128i Negate(__m128i v, __m128i mask) {
    return _mm_sub_epi32(_mm_xor_si128(v, mask), mask);
}

}  // namespace

int32_t Fft128(int32_t* re, int32_t* im) {
    const TransformTables& t = Tables();
    const VectorTwiddles& vt = Twiddles();
    alignas(16) int32_t w[2 * kFftSize];
    for (int k = 0; k < kFftSize; ++k) {
        const int r = t.bitReverse[k];
        w[2 * k] = re[r];
        w[2 * k + 1] = im[r];
    }

    // Stage 1: twiddle 1, and the inputs may still exceed 16 bits, so no products.
    int32_t folded = 0;
    for (int k = 0; k < 2 * kFftSize; k += 4) {
        const int32_t r0 = w[k], i0 = w[k + 1], r1 = w[k + 2], i1 = w[k + 3];
        w[k] = WrapAdd(r0, r1);
        w[k + 1] = WrapAdd(i0, i1);
        w[k + 2] = WrapSub(r0, r1);
        w[k + 3] = WrapSub(i0, i1);
        folded |= Fold(w[k]) | Fold(w[k + 1]) | Fold(w[k + 2]) | Fold(w[k + 3]);
    }
    int32_t halvings = Normalise(w, folded);

    // Stage 2: twiddles 1 and -i, exact without products: (x * 32768) >> 15 is x.
    folded = 0;
    for (int k = 0; k < 2 * kFftSize; k += 8) {
        int32_t* c = w + k;  // complex values g, g + 1 (i rows) and g + 2, g + 3 (p rows)
        const int32_t tr0 = c[4], ti0 = c[5];
        const int32_t tr1 = c[7], ti1 = WrapNeg(c[6]);
        c[4] = WrapSub(c[0], tr0);
        c[5] = WrapSub(c[1], ti0);
        c[0] = WrapAdd(c[0], tr0);
        c[1] = WrapAdd(c[1], ti0);
        c[6] = WrapSub(c[2], tr1);
        c[7] = WrapSub(c[3], ti1);
        c[2] = WrapAdd(c[2], tr1);
        c[3] = WrapAdd(c[3], ti1);
        for (int m = 0; m < 8; ++m)
            folded |= Fold(c[m]);
    }
    halvings += Normalise(w, folded);

    for (int stage = 0, half = 4; stage < kVectorStages; ++stage, half *= 2) {
        const int16_t* trPair = vt.trPair[stage].data();
        const int16_t* tiPair = vt.tiPair[stage].data();
        const int32_t* trNegate = vt.trNegate[stage].data();
        const int32_t* tiNegate = vt.tiNegate[stage].data();
        __m128i acc = _mm_setzero_si128();
        for (int group = 0; group < kFftSize; group += 2 * half) {
            for (int j = 0; j < half; j += 4) {
                __m128i* lo = reinterpret_cast<__m128i*>(w + 2 * (group + j));
                __m128i* hi = reinterpret_cast<__m128i*>(w + 2 * (group + j + half));
                // Four p-row values as 16-bit {re, im} pairs; they fit, so packing is exact.
                const __m128i p16 = _mm_packs_epi32(_mm_load_si128(hi), _mm_load_si128(hi + 1));
                __m128i tr = _mm_madd_epi16(
                    p16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(trPair + 2 * j)));
                __m128i ti = _mm_madd_epi16(
                    p16, _mm_loadu_si128(reinterpret_cast<const __m128i*>(tiPair + 2 * j)));
                tr = Negate(_mm_srai_epi32(tr, 15),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(trNegate + j)));
                ti = Negate(_mm_srai_epi32(ti, 15),
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(tiNegate + j)));
                const __m128i t0 = _mm_unpacklo_epi32(tr, ti);
                const __m128i t1 = _mm_unpackhi_epi32(tr, ti);
                const __m128i i0 = _mm_load_si128(lo);
                const __m128i i1 = _mm_load_si128(lo + 1);
                const __m128i p0 = _mm_sub_epi32(i0, t0);
                const __m128i p1 = _mm_sub_epi32(i1, t1);
                const __m128i q0 = _mm_add_epi32(i0, t0);
                const __m128i q1 = _mm_add_epi32(i1, t1);
                _mm_store_si128(hi, p0);
                _mm_store_si128(hi + 1, p1);
                _mm_store_si128(lo, q0);
                _mm_store_si128(lo + 1, q1);
                acc = _mm_or_si128(acc, _mm_or_si128(_mm_or_si128(Fold(p0), Fold(p1)),
                                                     _mm_or_si128(Fold(q0), Fold(q1))));
            }
        }
        acc = _mm_or_si128(acc, _mm_shuffle_epi32(acc, 0x4E));
        acc = _mm_or_si128(acc, _mm_shuffle_epi32(acc, 0xB1));
        halvings += Normalise(w, _mm_cvtsi128_si32(acc));
    }

    for (int k = 0; k < kFftSize; ++k) {
        re[k] = w[2 * k];
        im[k] = w[2 * k + 1];
    }
    return halvings;
}

#else

int32_t Fft128(int32_t* re, int32_t* im) {
    return Fft128Reference(re, im);
}

#endif

}  // namespace mavo2
