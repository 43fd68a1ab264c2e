#include "resampler.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <numbers>
#include <numeric>

// Every output is a sum of products taken in ascending input order with one rounding per
// multiply and per add; fusing them into multiply-adds would change the last bits. The build
// compiles this file with -ffp-contract=off (clang also takes the pragma).
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

namespace mavo2 {
namespace {

constexpr RateSpec kRateSpecs[] = {
    {48000, 1, 3, 255, 7700.0},       {44100, 160, 441, 12289, 7700.0}, {32000, 1, 2, 255, 7700.0},
    {22050, 320, 441, 24575, 7700.0}, {11025, 640, 441, 24575, 5300.0},
};

int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if (a % b != 0 && ((a < 0) != (b < 0)))
        --q;
    return q;
}

int64_t CeilDiv(int64_t a, int64_t b) {
    return -FloorDiv(-a, b);
}

// Outputs are computed in groups of kLanes consecutive outputs that share one run of input
// frames (each lane has zero coefficients outside its own span). The phase pattern of the
// outputs repeats every period, so one group's coefficients serve the same group of kPeriods
// successive periods at once: the coefficients are loaded once for kPeriods independent sums,
// which also lets their adds overlap. Zero terms leave a sum unchanged, and each output still
// adds its own products in ascending input order, so the result is the plain sum.
constexpr int kLanes = 8;
constexpr int kPeriods = 4;
constexpr int kBatch = kLanes * kPeriods;

// Coefficients of every group within one period of the output phase pattern.
struct Plan {
    int32_t period = 0;  // outputs per period
    int32_t groupsPerPeriod = 0;
    int64_t periodFrames = 0;         // input frames one period of outputs advances
    int32_t width = 0;                // input frames a group spans (the widest group)
    std::vector<int64_t> groupStart;  // first input frame of each group within a period
    std::vector<double> coefs;        // [group][frame offset][lane]

    const double* CoefsOf(int32_t group) const {
        return coefs.data() + static_cast<size_t>(group) * static_cast<size_t>(width) * kLanes;
    }
};

Plan MakePlan(const RateSpec& spec, const std::vector<double>& h) {
    const int64_t up = spec.up, down = spec.down, half = spec.halfLength;
    // The phase of output k against the input grid repeats after `up` outputs (up and down
    // share no factor); a period is also a whole number of groups.
    const int64_t period = std::lcm(up, static_cast<int64_t>(kLanes));
    Plan plan;
    plan.period = static_cast<int32_t>(period);
    plan.groupsPerPeriod = static_cast<int32_t>(period / kLanes);
    plan.periodFrames = period * down / up;
    plan.groupStart.resize(plan.groupsPerPeriod);
    int64_t width = 0;
    for (int32_t g = 0; g < plan.groupsPerPeriod; ++g) {
        int64_t first = static_cast<int64_t>(g) * kLanes;
        plan.groupStart[g] = CeilDiv(first * down - half, up);
        int64_t last = FloorDiv((first + kLanes - 1) * down + half, up);
        width = std::max(width, last - plan.groupStart[g] + 1);
    }
    plan.width = static_cast<int32_t>(width);
    plan.coefs.assign(static_cast<size_t>(plan.groupsPerPeriod) * width * kLanes, 0.0);
    for (int32_t g = 0; g < plan.groupsPerPeriod; ++g) {
        double* c = plan.coefs.data() + static_cast<size_t>(g) * width * kLanes;
        for (int lane = 0; lane < kLanes; ++lane) {
            int64_t t = (static_cast<int64_t>(g) * kLanes + lane) * down;
            for (int64_t j = CeilDiv(t - half, up); j * up - t <= half; ++j) {
                int64_t p = j - plan.groupStart[g];
                c[p * kLanes + lane] = h[static_cast<size_t>(std::llabs(j * up - t))];
            }
        }
    }
    return plan;
}

// The sums of kBatch outputs: the group's lanes in kPeriods successive periods, period r
// reading frames x[r * stride + p] for p in 0 .. width, all with coefficients c[p][lane].
template <typename V>
[[gnu::always_inline]] inline void BatchSums(const double* x, int64_t stride, const double* c,
                                             int32_t width, double* sums) {
    constexpr int kVecLanes = sizeof(V) / sizeof(double);
    constexpr int kVecs = kLanes / kVecLanes;
    V acc[kPeriods][kVecs] = {};
    for (int32_t p = 0; p < width; ++p) {
        const double* cp = c + static_cast<size_t>(p) * kLanes;
        V cv[kVecs];
#pragma GCC unroll 8
        for (int v = 0; v < kVecs; ++v)
            std::memcpy(&cv[v], cp + v * kVecLanes, sizeof(V));
#pragma GCC unroll 4
        for (int r = 0; r < kPeriods; ++r) {
            const double xv = x[r * stride + p];
#pragma GCC unroll 8
            for (int v = 0; v < kVecs; ++v)
                acc[r][v] += cv[v] * xv;
        }
    }
    for (int r = 0; r < kPeriods; ++r) {
        for (int v = 0; v < kVecs; ++v) {
            std::memcpy(sums + r * kLanes + v * kVecLanes, &acc[r][v], sizeof(V));
        }
    }
}

using BatchFn = void (*)(const double*, int64_t, const double*, int32_t, double*);

typedef double Vec2 __attribute__((vector_size(16)));
void BatchSumsBase(const double* x, int64_t stride, const double* c, int32_t width, double* sums) {
    BatchSums<Vec2>(x, stride, c, width, sums);
}

#if defined(__x86_64__)
typedef double Vec4 __attribute__((vector_size(32)));
typedef double Vec8 __attribute__((vector_size(64)));
[[gnu::target("avx2")]] void BatchSumsAvx2(const double* x, int64_t stride, const double* c,
                                           int32_t width, double* sums) {
    BatchSums<Vec4>(x, stride, c, width, sums);
}
[[gnu::target("avx512f")]] void BatchSumsAvx512(const double* x, int64_t stride, const double* c,
                                                int32_t width, double* sums) {
    BatchSums<Vec8>(x, stride, c, width, sums);
}
#endif

BatchFn KernelFn(SumKernel kernel) {
    switch (kernel) {
#if defined(__x86_64__)
        case SumKernel::kAvx512:
            return BatchSumsAvx512;
        case SumKernel::kAvx2:
            return BatchSumsAvx2;
#endif
        default:
            return BatchSumsBase;
    }
}

SumKernel BestKernel() {
    if (KernelAvailable(SumKernel::kAvx512))
        return SumKernel::kAvx512;
    if (KernelAvailable(SumKernel::kAvx2))
        return SumKernel::kAvx2;
    return SumKernel::kBase;
}

std::atomic<SumKernel> g_kernel{BestKernel()};

// A block of input frames as doubles, refilled from the source as the outputs advance. Frames
// before 0 and from `frames` on are zero.
class InputBlock {
  public:
    InputBlock(MonoSource& source, int64_t frames, int64_t neededEnd, int64_t start,
               int32_t capacity)
        : source_(source),
          frames_(frames),
          neededEnd_(neededEnd),
          start_(start),
          end_(start),
          capacity_(capacity),
          x_(static_cast<size_t>(capacity)),
          nonZero_(static_cast<size_t>(capacity) + 1),
          raw_(static_cast<size_t>(capacity)) {}

    // Makes frames [lo, hi) present; lo never goes back and hi - lo fits the block. Returns
    // false when the input ends before a frame that an output needs.
    bool Cover(int64_t lo, int64_t hi) {
        if (hi <= end_)
            return true;
        if (lo > end_)
            lo = end_;  // every frame is produced in order
        int64_t keep = end_ - lo;
        std::memmove(x_.data(), x_.data() + (lo - start_),
                     static_cast<size_t>(keep) * sizeof(double));
        start_ = lo;
        int64_t fillEnd = start_ + capacity_;
        while (end_ < fillEnd) {
            double* dst = x_.data() + (end_ - start_);
            int64_t n = fillEnd - end_;
            if (end_ < 0) {
                n = std::min(n, -end_);
                std::fill_n(dst, n, 0.0);
            } else if (end_ >= available_) {
                std::fill_n(dst, n, 0.0);
            } else {
                n = std::min(n, available_ - end_);
                int32_t got = source_.Read(raw_.data(), static_cast<int32_t>(n));
                for (int32_t i = 0; i < got; ++i)
                    dst[i] = raw_[i];
                if (got < n) {
                    available_ = end_ + got;
                    if (available_ < neededEnd_)
                        return false;
                    n = got;
                }
            }
            end_ += n;
        }
        // Running count of non-zero frames, so silent stretches are found in constant time.
        int32_t count = 0;
        nonZero_[0] = 0;
        for (int64_t i = 0; i < end_ - start_; ++i) {
            count += x_[i] != 0.0;
            nonZero_[i + 1] = count;
        }
        return hi <= end_;
    }

    const double* At(int64_t frame) const { return x_.data() + (frame - start_); }
    double Value(int64_t frame) const { return x_[frame - start_]; }
    bool Silent(int64_t lo, int64_t hi) const {
        return nonZero_[hi - start_] == nonZero_[lo - start_];
    }
    int64_t Start() const { return start_; }
    int64_t End() const { return end_; }

  private:
    MonoSource& source_;
    const int64_t frames_;
    const int64_t neededEnd_;
    int64_t start_;
    int64_t end_;
    int64_t available_ = frames_;
    const int32_t capacity_;
    std::vector<double> x_;
    std::vector<int32_t> nonZero_;
    std::vector<int16_t> raw_;
};

}  // namespace

bool KernelAvailable(SumKernel kernel) {
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (kernel == SumKernel::kAvx512)
        return __builtin_cpu_supports("avx512f");
    if (kernel == SumKernel::kAvx2)
        return __builtin_cpu_supports("avx2");
#endif
    return kernel == SumKernel::kBase;
}

void UseKernel(SumKernel kernel) {
    if (KernelAvailable(kernel))
        g_kernel.store(kernel, std::memory_order_relaxed);
}

SumKernel ActiveKernel() {
    return g_kernel.load(std::memory_order_relaxed);
}

const RateSpec* FindRateSpec(int32_t rate) {
    for (const RateSpec& s : kRateSpecs) {
        if (s.rate == rate)
            return &s;
    }
    return nullptr;
}

double BesselI0(double x) {
    const double halfX = x / 2.0;
    double sum = 1.0;
    double factor = 1.0;  // (x/2)^k / k!
    for (int k = 1;; ++k) {
        factor = factor * halfX / k;
        if (factor <= 1e-10)
            break;
        sum += factor * factor;
    }
    return sum;
}

std::vector<double> BuildInterpolationFilter(const RateSpec& spec) {
    const double fint = static_cast<double>(spec.down) * kOutputRate;
    const double omega = 2.0 * std::numbers::pi * spec.cutoff / fint;
    const double h0 = 2.0 * spec.up * spec.cutoff / fint;
    const double i0Beta = BesselI0(10.0);
    std::vector<double> h(static_cast<size_t>(spec.halfLength) + 1);
    h[0] = h0;
    for (int32_t i = 1; i <= spec.halfLength; ++i) {
        const double r = static_cast<double>(i) / spec.halfLength;
        h[i] = h0 * (std::sin(omega * i) / (omega * i)) * BesselI0(10.0 * std::sqrt(1.0 - r * r)) /
               i0Beta;
    }
    return h;
}

int32_t WindowLength(const RateSpec& spec) {
    return (2 * spec.halfLength + 1 + spec.up - 1) / spec.up;
}

int64_t OutputLength(const RateSpec& spec, int64_t frames) {
    return static_cast<int64_t>(static_cast<double>(frames) / spec.rate * 16000.0);
}

int64_t FirstInputFrame(const RateSpec& spec, int64_t k) {
    const int64_t num = k * spec.down - spec.halfLength;
    int64_t e = num / spec.up;
    if (num % spec.up != 0)
        ++e;
    return e;
}

namespace {

// A rate's filter and plan, built at its first use and kept: they depend on the rate alone, and
// building them costs more than converting a short file.
struct RateTables {
    std::vector<double> h;
    Plan plan;
};

const RateTables& TablesFor(const RateSpec& spec) {
    static std::mutex mutex;
    using Key = std::tuple<int32_t, int32_t, int32_t, int32_t, double>;
    static std::map<Key, RateTables> tables;
    const Key key{spec.rate, spec.up, spec.down, spec.halfLength, spec.cutoff};
    std::lock_guard<std::mutex> lock(mutex);
    auto it = tables.find(key);
    if (it == tables.end()) {
        std::vector<double> h = BuildInterpolationFilter(spec);
        Plan plan = MakePlan(spec, h);
        it = tables.emplace(key, RateTables{std::move(h), std::move(plan)}).first;
    }
    return it->second;
}

}  // namespace

int32_t Resample(const RateSpec& spec, int64_t frames, MonoSource& source, int16_t* out,
                 int32_t count) {
    if (count <= 0)
        return count;
    const BatchFn batchSums = KernelFn(g_kernel.load(std::memory_order_relaxed));
    const RateTables& tables = TablesFor(spec);
    const std::vector<double>& h = tables.h;
    const Plan& plan = tables.plan;
    const int64_t up = spec.up, down = spec.down, half = spec.halfLength;

    // The input the last output reaches; a file that ends before it is short.
    const int64_t neededEnd = std::min(frames, FloorDiv((count - 1) * down + half, up) + 1);
    // One pass covers kPeriods periods; its input runs from its first group's start to the
    // last group's end in the last period.
    const int64_t passFrames = kPeriods * plan.periodFrames;
    const int64_t passSpan = (kPeriods - 1) * plan.periodFrames + plan.groupStart.back() -
                             plan.groupStart.front() + plan.width;
    // The block holds two passes, but never more than every pass together needs: a short
    // conversion then fills, zeroes and scans only the frames it reads.
    const int64_t passes = CeilDiv(count, kPeriods * plan.period);
    const int64_t allPasses = (passes - 1) * passFrames + passSpan;
    const int64_t capacity = std::min(std::max<int64_t>(16384, 2 * passSpan), allPasses);
    InputBlock in(source, frames, neededEnd, plan.groupStart.front(),
                  static_cast<int32_t>(capacity));

    // Outputs whose sum would begin before the signal start where the first input frame is
    // taken one past the true ceiling (see FirstInputFrame); where that skips a real frame the
    // output is summed here exactly as the converter defines it.
    struct Fix {
        int64_t k;
        int16_t value;
    };
    std::vector<Fix> fixes;

    double sums[kBatch];
    for (int64_t pass = 0; pass * kPeriods * plan.period < count; ++pass) {
        const int64_t passStart = pass * passFrames;
        if (!in.Cover(passStart + plan.groupStart.front(),
                      passStart + passSpan + plan.groupStart.front())) {
            return kShortInput;
        }
        if (pass == 0) {
            for (int64_t k = 0; k < count && k * down < half; ++k) {
                const int64_t first = FirstInputFrame(spec, k);
                const int64_t trueFirst = CeilDiv(k * down - half, up);
                if (first == trueFirst || trueFirst < 0 || trueFirst >= frames)
                    continue;
                double sum = 0.0;
                for (int64_t j = first; j * up - k * down <= half; ++j) {
                    const double v = (j >= 0 && j < frames) ? in.Value(j) : 0.0;
                    sum += v * h[static_cast<size_t>(std::llabs(j * up - k * down))];
                }
                fixes.push_back({k, ToOutputSample(sum)});
            }
        }
        for (int32_t g = 0; g < plan.groupsPerPeriod; ++g) {
            const int64_t k0 = pass * kPeriods * plan.period + static_cast<int64_t>(g) * kLanes;
            if (k0 >= count)
                break;
            const int64_t x0 = passStart + plan.groupStart[g];
            bool silent = true;
            for (int r = 0; r < kPeriods && silent; ++r) {
                const int64_t lo = x0 + r * plan.periodFrames;
                silent = in.Silent(lo, lo + plan.width);
            }
            if (silent) {
                std::fill_n(sums, kBatch, 0.0);
            } else {
                batchSums(in.At(x0), plan.periodFrames, plan.CoefsOf(g), plan.width, sums);
            }
            for (int r = 0; r < kPeriods; ++r) {
                const int64_t k = k0 + static_cast<int64_t>(r) * plan.period;
                const int64_t n = std::min<int64_t>(kLanes, count - k);
                for (int64_t i = 0; i < n; ++i)
                    out[k + i] = ToOutputSample(sums[r * kLanes + i]);
            }
        }
    }
    for (const Fix& f : fixes)
        out[f.k] = f.value;
    return count;
}

}  // namespace mavo2
