#include "filter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "mavo2/mavo2.h"
#include "resampler.h"

namespace mavo2 {
namespace {

// Taps 0 to 20; tap i equals tap 40 - i.
constexpr float kHalfTaps[kLowPassCentre + 1] = {
    -0.000539195549f, 0.000484737597f, 8.96334386e-05f, -0.00141448097f, 0.00292989681f,
    -0.00339638558f,  0.00149195199f,  0.00312468945f,  -0.00889332034f, 0.012364476f,
    -0.00961018167f,  -0.00129692408f, 0.0179298054f,   -0.0328258611f,  0.0354749933f,
    -0.0166670661f,   -0.0265611354f,  0.0878735483f,   -0.152392194f,   0.201497003f,
    0.780159473f,
};

constexpr float TapAt(int i) {
    return kHalfTaps[i <= kLowPassCentre ? i : kLowPassTaps - 1 - i];
}

// The filter is defined as a sum of float taps × float samples in extended precision. Every
// tap is a multiple of 2^-37 (the smallest, 8.96e-05, has the finest grid) and every sample an
// integer, so each product and every partial sum is a multiple of 2^-37 below 2^17 in
// magnitude: at most 54 bits, which the 64-bit significand holds exactly. The extended sum is
// therefore the exact sum.
//
// Doubles hold 53 bits, so the sum is split: each tap into a coarse part on the 2^-20 grid and
// a fine rest below 2^-21 on the 2^-37 grid. The coarse sum needs at most 17 + 20 bits and the
// fine sum at most 37 bits, so both are exact in doubles whatever the order, and together in
// 64-bit integers of 2^-37 they give the exact sum.
constexpr double kFixedScale = 137438953472.0;  // 2^37
constexpr int64_t kFixedOne = int64_t{1} << 37;
constexpr int kCoarseDrop = 17;  // 2^-37 grid to 2^-20 grid

constexpr int64_t FixedTap(int i) {
    return static_cast<int64_t>(static_cast<double>(TapAt(i)) * kFixedScale);
}

constexpr bool FixedTapsAreExact() {
    for (int i = 0; i < kLowPassTaps; ++i) {
        double scaled = static_cast<double>(TapAt(i)) * kFixedScale;
        if (static_cast<double>(static_cast<int64_t>(scaled)) != scaled)
            return false;
    }
    return true;
}
static_assert(FixedTapsAreExact(), "every tap must lie on the 2^-37 grid");

struct SplitTaps {
    double coarse[kLowPassTaps];
    double fine[kLowPassTaps];
};

constexpr SplitTaps MakeSplitTaps() {
    SplitTaps t{};
    for (int i = 0; i < kLowPassTaps; ++i) {
        const int64_t f = FixedTap(i);
        // Nearest multiple of 2^17 units, so the rest stays within ±2^16 units (2^-21).
        const int64_t half = int64_t{1} << (kCoarseDrop - 1);
        const int64_t coarse = (f + half) >> kCoarseDrop << kCoarseDrop;
        t.coarse[i] = static_cast<double>(coarse) / kFixedScale;
        t.fine[i] = static_cast<double>(f - coarse) / kFixedScale;
    }
    return t;
}
constexpr SplitTaps kSplitTaps = MakeSplitTaps();

constexpr bool FineTapsAreSmall() {
    for (int i = 0; i < kLowPassTaps; ++i) {
        const double limit = 1.0 / (1 << 21);
        if (kSplitTaps.fine[i] > limit || kSplitTaps.fine[i] < -limit)
            return false;
    }
    return true;
}
static_assert(FineTapsAreSmall(), "the fine sums must stay exact in doubles");

// Outputs per block; the block's input plus 20 samples either side is copied first so the
// outputs can overwrite the buffer.
constexpr int32_t kBlock = 2048;
constexpr int32_t kEdge = kLowPassCentre;

int16_t Limit(double coarse, double fine) {
    const int64_t sum =
        static_cast<int64_t>(coarse * kFixedScale) + static_cast<int64_t>(fine * kFixedScale);
    // Division truncates toward zero, as the filter always has.
    return static_cast<int16_t>(std::clamp<int64_t>(sum / kFixedOne, -32767, 32767));
}

// Coarse and fine sums of outputs 0 .. n-1 from x[0 .. n + 40). The taps are symmetric, so
// each pair of samples is added first (exactly: integers) and multiplied once.
template <typename V>
[[gnu::always_inline]] inline void BlockSums(const double* x, int32_t n, double* coarse,
                                             double* fine) {
    constexpr int kW = sizeof(V) / sizeof(double);
    constexpr int kU = 2;  // vectors of outputs in flight
    int32_t j = 0;
    for (; j + kU * kW <= n; j += kU * kW) {
        V c[kU] = {}, f[kU] = {};
        for (int i = 0; i < kEdge; ++i) {
#pragma GCC unroll 4
            for (int u = 0; u < kU; ++u) {
                V a, b;
                std::memcpy(&a, x + j + u * kW + i, sizeof a);
                std::memcpy(&b, x + j + u * kW + 2 * kEdge - i, sizeof b);
                const V pair = a + b;
                c[u] += pair * kSplitTaps.coarse[i];
                f[u] += pair * kSplitTaps.fine[i];
            }
        }
#pragma GCC unroll 4
        for (int u = 0; u < kU; ++u) {
            V m;
            std::memcpy(&m, x + j + u * kW + kEdge, sizeof m);
            c[u] += m * kSplitTaps.coarse[kEdge];
            f[u] += m * kSplitTaps.fine[kEdge];
            std::memcpy(coarse + j + u * kW, &c[u], sizeof(V));
            std::memcpy(fine + j + u * kW, &f[u], sizeof(V));
        }
    }
    for (; j < n; ++j) {
        double c = 0, f = 0;
        for (int i = 0; i < kEdge; ++i) {
            const double pair = x[j + i] + x[j + 2 * kEdge - i];
            c += pair * kSplitTaps.coarse[i];
            f += pair * kSplitTaps.fine[i];
        }
        coarse[j] = c + x[j + kEdge] * kSplitTaps.coarse[kEdge];
        fine[j] = f + x[j + kEdge] * kSplitTaps.fine[kEdge];
    }
}

using BlockFn = void (*)(const double*, int32_t, double*, double*);

typedef double Vec2 __attribute__((vector_size(16)));
void BlockSumsBase(const double* x, int32_t n, double* coarse, double* fine) {
    BlockSums<Vec2>(x, n, coarse, fine);
}

#if defined(__x86_64__)
typedef double Vec4 __attribute__((vector_size(32)));
typedef double Vec8 __attribute__((vector_size(64)));
[[gnu::target("avx2")]] void BlockSumsAvx2(const double* x, int32_t n, double* coarse,
                                           double* fine) {
    BlockSums<Vec4>(x, n, coarse, fine);
}
[[gnu::target("avx512f")]] void BlockSumsAvx512(const double* x, int32_t n, double* coarse,
                                                double* fine) {
    BlockSums<Vec8>(x, n, coarse, fine);
}
#endif

BlockFn PickBlockFn() {
    switch (ActiveKernel()) {
#if defined(__x86_64__)
        case SumKernel::kAvx512:
            return BlockSumsAvx512;
        case SumKernel::kAvx2:
            return BlockSumsAvx2;
#endif
        default:
            return BlockSumsBase;
    }
}

}  // namespace

const float kLowPassCoefficients[kLowPassTaps] = {
    TapAt(0),  TapAt(1),  TapAt(2),  TapAt(3),  TapAt(4),  TapAt(5),  TapAt(6),
    TapAt(7),  TapAt(8),  TapAt(9),  TapAt(10), TapAt(11), TapAt(12), TapAt(13),
    TapAt(14), TapAt(15), TapAt(16), TapAt(17), TapAt(18), TapAt(19), TapAt(20),
    TapAt(21), TapAt(22), TapAt(23), TapAt(24), TapAt(25), TapAt(26), TapAt(27),
    TapAt(28), TapAt(29), TapAt(30), TapAt(31), TapAt(32), TapAt(33), TapAt(34),
    TapAt(35), TapAt(36), TapAt(37), TapAt(38), TapAt(39), TapAt(40),
};

void LowPassInPlace(int16_t* samples, int32_t count) {
    const BlockFn blockSums = PickBlockFn();
    int16_t in[kBlock + 2 * kEdge];
    double x[kBlock + 2 * kEdge];
    double coarse[kBlock];
    double fine[kBlock];
    // The 20 original samples before the block; zeros before the start of the buffer.
    int16_t before[kEdge] = {};
    for (int32_t b = 0; b < count; b += kBlock) {
        const int32_t n = std::min(kBlock, count - b);
        const int32_t ahead = std::min(kEdge, count - b - n);
        std::memcpy(in, before, sizeof before);
        std::memcpy(in + kEdge, samples + b, static_cast<size_t>(n + ahead) * sizeof(int16_t));
        std::fill(in + kEdge + n + ahead, in + kEdge + n + kEdge, int16_t{0});
        std::memcpy(before, in + n, sizeof before);
        // Silence stays silence; skipping it keeps long quiet stretches cheap.
        if (std::all_of(in, in + n + 2 * kEdge, [](int16_t v) { return v == 0; }))
            continue;
        for (int32_t j = 0; j < n + 2 * kEdge; ++j)
            x[j] = in[j];
        blockSums(x, n, coarse, fine);
        for (int32_t j = 0; j < n; ++j)
            samples[b + j] = Limit(coarse[j], fine[j]);
    }
}

}  // namespace mavo2

int32_t mavo2_filter(int16_t* samples, int32_t count) {
    if (samples == nullptr || count < mavo2::kLowPassTaps)
        return MAVO2_FILTER_TOO_SHORT;
    mavo2::LowPassInPlace(samples, count);
    return 1;
}
