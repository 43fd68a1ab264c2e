#include "fft.h"

#include <utility>

#include "fixed_point.h"
#include "tables.h"

namespace mavo2 {
namespace {

bool AnyOutside16Bits(const int32_t* re, const int32_t* im) {
    // One pass over both halves; a value is outside when it differs from its 16-bit truncation.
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

int32_t Fft128(int32_t* re, int32_t* im) {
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
        // j = 0: the twiddle is 1, so the butterfly takes the values as they are.
        for (int i = 0; i < kFftSize; i += 2 * half) {
            const int p = i + half;
            const int32_t tr = re[p];
            const int32_t ti = im[p];
            re[p] = WrapSub(re[i], tr);
            re[i] = WrapAdd(re[i], tr);
            im[p] = WrapSub(im[i], ti);
            im[i] = WrapAdd(im[i], ti);
        }
        for (int j = 1; j < half; ++j) {
            const int32_t s = t.twiddle[j * step];
            const int32_t c = t.twiddle[j * step + 32];
            for (int i = j; i < kFftSize; i += 2 * half) {
                const int p = i + half;
                const int32_t tr = Sar(WrapAdd(WrapMul(re[p], c), WrapMul(im[p], s)), 15);
                const int32_t ti = Sar(WrapSub(WrapMul(im[p], c), WrapMul(re[p], s)), 15);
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

}  // namespace mavo2
