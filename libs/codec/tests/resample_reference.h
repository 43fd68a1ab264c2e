// Plain implementations of the 16 kHz conversion, written straight from its definition with no
// attention to speed: the streaming form (a window of Bw samples slid along the input) and the
// closed form (a sum over input frames). The library's converter must agree with them bit for
// bit.
#ifndef MAVO2_TESTS_RESAMPLE_REFERENCE_H
#define MAVO2_TESTS_RESAMPLE_REFERENCE_H

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "resampler.h"

namespace reference {

inline int16_t Scale(double sum) {
    double v = sum * 0.99609375 + 0.5;
    if (v > 32767)
        v = 32767;
    if (v < -32767)
        v = -32767;
    return static_cast<int16_t>(v);  // truncates toward zero
}

inline int64_t OutputCount(int32_t rate, int64_t frames, int32_t maxOut) {
    int64_t n = static_cast<int64_t>(static_cast<double>(frames) / rate * 16000);
    return n < maxOut ? n : maxOut;
}

// The streaming converter: window of Bw samples, E from the truncating division plus one for a
// remainder, G stepping by L while it stays within Lh.
inline std::vector<int16_t> Streaming(const std::vector<int16_t>& x, int32_t rate, int32_t maxOut) {
    const mavo2::RateSpec& s = *mavo2::FindRateSpec(rate);
    const std::vector<double> h = mavo2::BuildInterpolationFilter(s);
    const int64_t L = s.up, M = s.down, Lh = s.halfLength;
    const int64_t frames = static_cast<int64_t>(x.size());
    const int64_t bw = (2 * Lh + 1 + L - 1) / L;
    const int64_t n = OutputCount(rate, frames, maxOut);
    std::vector<int16_t> out(n > 0 ? n : 0);
    std::vector<double> window(bw, 0.0);
    int64_t t = 0, next = 0;
    for (int64_t k = 0; k < n; ++k) {
        int64_t e = (t - Lh) / L;
        if ((t - Lh) % L != 0)
            e += 1;
        std::vector<double> slid;
        for (int64_t f = e; f < e + bw; ++f) {
            if (f < next) {
                slid.push_back(window[bw - (next - f)]);
            } else {
                while (next < f)
                    ++next;  // frames jumped over are read and dropped
                slid.push_back(next < frames ? x[next] : 0.0);
                ++next;
            }
        }
        window = slid;
        double sum = 0;
        int64_t g = L * e - t;
        for (int64_t p = 0; p < bw && g <= Lh; ++p, g += L)
            sum += window[p] * h[std::llabs(g)];
        out[k] = Scale(sum);
        t += M;
    }
    return out;
}

// The closed form: out[k] = Σ x[j]·h[|kM - jL|] over 0 <= j < frames with |kM - jL| <= Lh, in
// ascending j. `skip` names one (output, frame) term to leave out.
struct Skip {
    int64_t k = -1;
    int64_t j = -1;
};
inline std::vector<int16_t> ClosedForm(const std::vector<int16_t>& x, int32_t rate, int32_t maxOut,
                                       Skip skip = {}) {
    const mavo2::RateSpec& s = *mavo2::FindRateSpec(rate);
    const std::vector<double> h = mavo2::BuildInterpolationFilter(s);
    const int64_t L = s.up, M = s.down, Lh = s.halfLength;
    const int64_t n = OutputCount(rate, static_cast<int64_t>(x.size()), maxOut);
    std::vector<int16_t> out(n > 0 ? n : 0);
    for (int64_t k = 0; k < n; ++k) {
        double sum = 0;
        // Start a little before the first frame in reach; the test below picks the frames.
        int64_t from = (k * M - Lh) / L - 1;
        for (int64_t j = from < 0 ? 0 : from; j < static_cast<int64_t>(x.size()); ++j) {
            int64_t d = k * M - j * L;
            if (d < -Lh)
                break;
            if (std::llabs(d) > Lh || (k == skip.k && j == skip.j))
                continue;
            sum += x[j] * h[std::llabs(d)];
        }
        out[k] = Scale(sum);
    }
    return out;
}

// Random test signal: mostly loud noise, with silent stretches and full-scale runs, so the
// sums cross every rounding case the converter meets.
inline std::vector<int16_t> RandomSignal(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> sample(-32768, 32767);
    std::uniform_int_distribution<int> kind(0, 15);
    std::vector<int16_t> x(n);
    size_t i = 0;
    while (i < n) {
        size_t run = 1 + rng() % 600;
        int k = kind(rng);
        for (size_t r = 0; r < run && i < n; ++r, ++i) {
            if (k == 0) {
                x[i] = 0;
            } else if (k == 1) {
                x[i] = (rng() & 1) ? 32767 : -32768;
            } else {
                x[i] = static_cast<int16_t>(sample(rng));
            }
        }
    }
    return x;
}

}  // namespace reference

#endif  // MAVO2_TESTS_RESAMPLE_REFERENCE_H
