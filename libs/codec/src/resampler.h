// Conversion of mono 16-bit PCM at the common rates to 16 kHz: a polyphase interpolation
// filter (windowed sinc, Kaiser window) evaluated in double precision, one output at a time
// in a fixed summation order, so every build gives the same samples bit for bit.
#ifndef MAVO2_RESAMPLER_H
#define MAVO2_RESAMPLER_H

#include <cstdint>
#include <vector>

namespace mavo2 {

// One supported input rate: rate × up = 16000 × down.
struct RateSpec {
    int32_t rate;        // input rate in Hz
    int32_t up;          // L, interpolation factor
    int32_t down;        // M, decimation factor
    int32_t halfLength;  // Lh, the filter has 2·Lh + 1 taps at the interpolated rate
    double cutoff;       // fc in Hz
};

inline constexpr int32_t kOutputRate = 16000;

// The rate's conversion parameters, or nullptr when `rate` is not converted (16000 is copied
// without filtering and also gives nullptr; callers test it first).
const RateSpec* FindRateSpec(int32_t rate);

// Modified Bessel function of the first kind, order 0: 1 + Σ ((x/2)^k / k!)², summed until the
// unsquared factor drops to 1e-10 or less.
double BesselI0(double x);

// The Lh + 1 coefficients h[0..Lh] of the symmetric interpolation filter (h[-i] = h[i]):
// windowed sinc with gain L, Kaiser window with beta 10.
std::vector<double> BuildInterpolationFilter(const RateSpec& spec);

// Bw: how many input samples the filter spans, ceil((2·Lh + 1) / L).
int32_t WindowLength(const RateSpec& spec);

// Number of outputs for `frames` input frames: trunc(frames / rate × 16000) in double.
int64_t OutputLength(const RateSpec& spec, int64_t frames);

// First input frame of output k's sum, as the converter has always computed it: the division
// truncates toward zero and adds 1 for any remainder, so for negative numerators it lands one
// past the true ceiling.
int64_t FirstInputFrame(const RateSpec& spec, int64_t k);

// Scales a filter sum to an output sample: × 0.99609375, + 0.5, limited to ±32767, then
// truncated toward zero.
inline int16_t ToOutputSample(double sum) {
    double v = sum * 0.99609375 + 0.5;
    if (v > 32767.0)
        v = 32767.0;
    if (v < -32767.0)
        v = -32767.0;
    return static_cast<int16_t>(static_cast<int32_t>(v));
}

// Supplies the input as mono samples in order.
class MonoSource {
  public:
    virtual ~MonoSource() = default;
    // Writes up to `count` next samples into `dst`; returns how many. Fewer than asked means
    // the input ended early.
    virtual int32_t Read(int16_t* dst, int32_t count) = 0;
};

inline constexpr int32_t kShortInput = -1;

// Converts `frames` mono input frames read from `source` into `count` outputs (count no more
// than OutputLength()). Frames the outputs need must all be readable, else kShortInput is
// returned; frames past `frames` count as zero. Holds a fixed-size block of input and the
// filter tables, whatever `frames` is. Returns `count` or kShortInput.
int32_t Resample(const RateSpec& spec, int64_t frames, MonoSource& source, int16_t* out,
                 int32_t count);

// Vector width of the summing kernel. The widest the processor runs is chosen at first use;
// tests switch between them to check each gives the same samples.
enum class SumKernel { kBase, kAvx2, kAvx512 };
bool KernelAvailable(SumKernel kernel);
void UseKernel(SumKernel kernel);  // must be available
SumKernel ActiveKernel();

}  // namespace mavo2

#endif  // MAVO2_RESAMPLER_H
