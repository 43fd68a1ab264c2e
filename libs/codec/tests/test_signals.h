// Test and benchmark signals for the codec, 16 kHz mono. The floating-point generators feed
// quality measurements; the integer generators feed the golden-byte tests, whose input must not
// depend on the maths library.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

namespace codectest {

constexpr double kRate = 16000.0;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

inline int16_t ToSample(double v) {
    return static_cast<int16_t>(std::lround(std::clamp(v, -32767.0, 32767.0)));
}

inline std::vector<int16_t> Tone(double hz, double amplitude, int n) {
    std::vector<int16_t> x(n);
    for (int i = 0; i < n; ++i) {
        x[i] = ToSample(amplitude * std::sin(kTwoPi * hz * i / kRate));
    }
    return x;
}

// Linear sweep from f0 to f1 Hz over the n samples.
inline std::vector<int16_t> Chirp(double f0, double f1, double amplitude, int n) {
    std::vector<int16_t> x(n);
    const double seconds = n / kRate;
    for (int i = 0; i < n; ++i) {
        const double t = i / kRate;
        x[i] =
            ToSample(amplitude * std::sin(kTwoPi * (f0 * t + 0.5 * (f1 - f0) * t * t / seconds)));
    }
    return x;
}

// Second-order band-pass resonator (constant peak gain), used to shape noise and pulses.
class Resonator {
  public:
    Resonator(double hz, double bandwidthHz) {
        const double r = std::exp(-std::numbers::pi * bandwidthHz / kRate);
        a1_ = 2.0 * r * std::cos(kTwoPi * hz / kRate);
        a2_ = -r * r;
        gain_ = 1.0 - r;
    }
    double operator()(double in) {
        const double out = gain_ * in + a1_ * y1_ + a2_ * y2_;
        y2_ = y1_;
        y1_ = out;
        return out;
    }

  private:
    double a1_ = 0, a2_ = 0, gain_ = 0, y1_ = 0, y2_ = 0;
};

// White noise band-limited to roughly 200 Hz..4 kHz (inside the band the codec carries), scaled
// to the given RMS.
inline std::vector<int16_t> BandNoise(uint32_t seed, double rms, int n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<double> v(n);
    double low1 = 0, low2 = 0, low3 = 0, high = 0;
    for (int i = 0; i < n; ++i) {
        // Three one-pole low-passes near 4 kHz, less a one-pole low-pass near 200 Hz.
        low1 += 0.75 * (uni(rng) - low1);
        low2 += 0.75 * (low1 - low2);
        low3 += 0.75 * (low2 - low3);
        high += 0.08 * (low3 - high);
        v[i] = low3 - high;
    }
    double energy = 0;
    for (double s : v)
        energy += s * s;
    const double scale = rms / std::sqrt(energy / std::max(1, n));
    std::vector<int16_t> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = ToSample(v[i] * scale);
    return x;
}

// Speech-like: syllables of a glottal pulse train (pitch 90..220 Hz, gliding) through three
// formant resonators, unvoiced noise bursts, and short pauses.
inline std::vector<int16_t> SpeechLike(uint32_t seed, int n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    std::vector<int16_t> x(n);
    int i = 0;
    double phase = 0;
    while (i < n) {
        const int length = static_cast<int>(1600 + 3200 * uni(rng));  // 100..300 ms
        const double kind = uni(rng);
        const double pitch0 = 90 + 130 * uni(rng);
        const double pitch1 = pitch0 * (0.8 + 0.4 * uni(rng));
        Resonator f1(300 + 600 * uni(rng), 90), f2(900 + 1400 * uni(rng), 120),
            f3(2300 + 1200 * uni(rng), 200);
        const double level = 4000 + 9000 * uni(rng);
        for (int k = 0; k < length && i < n; ++k, ++i) {
            const double env = std::sin(std::numbers::pi * k / length);
            double s = 0;
            if (kind < 0.65) {  // voiced
                const double pitch = pitch0 + (pitch1 - pitch0) * k / length;
                phase += pitch / kRate;
                const double pulse = phase >= 1.0 ? 1.0 : 0.0;
                if (phase >= 1.0)
                    phase -= 1.0;
                const double e = 60.0 * pulse;
                s = 3.0 * f1(e) + 2.0 * f2(e) + 1.0 * f3(e);
                s *= level / 18.0;
            } else if (kind < 0.85) {  // unvoiced
                const double w = 2.0 * uni(rng) - 1.0;
                s = 0.25 * level * (f3(w) * 6.0 + f2(w) * 2.0);
            }  // else a pause
            x[i] = ToSample(s * env);
        }
    }
    return x;
}

// Music-like: notes of four voices with a few harmonics each, changing every 125..500 ms, with
// attack-decay envelopes.
inline std::vector<int16_t> MusicLike(uint32_t seed, int n) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> uni(0.0, 1.0);
    std::vector<double> mix(n, 0.0);
    for (int voice = 0; voice < 4; ++voice) {
        int i = 0;
        while (i < n) {
            const int length = static_cast<int>(2000 + 6000 * uni(rng));
            const int semitone = static_cast<int>(uni(rng) * 36) - 12 + 12 * voice;
            const double hz = 110.0 * std::pow(2.0, semitone / 12.0);
            const double level = 1500 + 2500 * uni(rng);
            for (int k = 0; k < length && i < n; ++k, ++i) {
                const double t = k / kRate;
                const double env = std::min(1.0, t * 200.0) * std::exp(-3.0 * t);
                double s = 0;
                for (int h = 1; h <= 5; ++h) {
                    if (hz * h < 6000)
                        s += std::sin(kTwoPi * hz * h * t) / h;
                }
                mix[i] += level * env * s;
            }
        }
    }
    std::vector<int16_t> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = ToSample(mix[i]);
    return x;
}

// Exactly reproducible inputs (integer arithmetic only), for golden bytes.
class IntegerNoise {
  public:
    explicit IntegerNoise(uint32_t seed) : state_(seed) {}
    // Uniform in -32768..32767 (32-bit LCG, high half).
    int32_t Next() {
        state_ = state_ * 1664525u + 1013904223u;
        return static_cast<int32_t>(state_ >> 16) - 32768;
    }

  private:
    uint32_t state_;
};

// A decaying two-tone signal with noise bursts: integer oscillators and integer filters.
inline std::vector<int16_t> GoldenSignal(uint32_t seed, int n) {
    IntegerNoise noise(seed);
    std::vector<int16_t> x(n);
    // y[n] = 2 cos(w) y[n-1] - y[n-2] with 2 cos(w) in Q14: about 440 Hz and 1.3 kHz.
    constexpr int64_t kCoefA = 32534;  // 2 cos(2 pi 440 / 16000) * 16384
    constexpr int64_t kCoefB = 30649;  // 2 cos(2 pi 1300 / 16000) * 16384
    // Started at y[-1] = 0, y[-2] = -A sin(w): amplitudes about 9000 and 4000.
    int64_t a1 = 0, a2 = -1548, b1 = 0, b2 = -1988;
    int32_t lp = 0;
    for (int i = 0; i < n; ++i) {
        const int64_t a0 = ((kCoefA * a1) >> 14) - a2;
        a2 = a1;
        a1 = a0;
        const int64_t b0 = ((kCoefB * b1) >> 14) - b2;
        b2 = b1;
        b1 = b0;
        lp += (noise.Next() - lp) / 4;
        const int32_t burst = ((i / 1000) % 3 == 1) ? lp / 2 : lp / 64;
        const int32_t gate = (i / 2500) % 2 ? 1 : 3;
        const int64_t v = (a0 + b0) / gate + burst;
        x[i] = static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767));
    }
    return x;
}

// Signal-to-noise ratio in dB of `decoded` against `reference` delayed by `lag` samples, over
// the samples both cover.
inline double SnrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& decoded,
                    int lag) {
    double signal = 0, noise = 0;
    const size_t end = std::min(decoded.size(), reference.size() + lag);
    for (size_t i = lag; i < end; ++i) {
        const double r = reference[i - lag];
        const double e = decoded[i] - r;
        signal += r * r;
        noise += e * e;
    }
    if (noise == 0)
        return 200.0;
    return 10.0 * std::log10(signal / noise);
}

}  // namespace codectest
