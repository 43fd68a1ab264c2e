// The 41-tap low-pass filter run over 16 kHz samples before encoding: flat to about 5.5 kHz,
// -3 dB near 6.07 kHz, at least 65 dB down from 7 kHz, so nothing above the highest coded bin
// is left to alias or waste bits.
#ifndef MAVO2_FILTER_H
#define MAVO2_FILTER_H

#include <cstdint>

namespace mavo2 {

inline constexpr int kLowPassTaps = 41;
inline constexpr int kLowPassCentre = 20;

// The single-precision taps, symmetric around index 20; DC gain 0.99949.
extern const float kLowPassCoefficients[kLowPassTaps];

// Output n = Σ tap[i] × x[n + i - 20] over the original samples (zero outside 0..count-1),
// summed exactly, limited to ±32767 and truncated toward zero; written over the input.
// count must be at least 41.
void LowPassInPlace(int16_t* samples, int32_t count);

}  // namespace mavo2

#endif  // MAVO2_FILTER_H
