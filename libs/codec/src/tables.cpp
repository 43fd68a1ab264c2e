#include "tables.h"

#include <cmath>
#include <numbers>

namespace mavo2 {
namespace {

// The products are far from integers except where the exact value is one (0 and +-32768), so
// double precision truncates each entry the same way as the exact value would.
int32_t TruncScaled(double v) {
    return static_cast<int32_t>(std::trunc(32768.0 * v));
}

TransformTables Build() {
    constexpr double kPi = std::numbers::pi;
    TransformTables t{};
    for (int n = 0; n < 512; ++n) {
        t.window[n] = TruncScaled(std::sin(kPi * (n + 0.5) / 512.0));
    }
    for (int j = 0; j < 128; ++j) {
        t.cosine[j] = TruncScaled(std::cos(2.0 * kPi * (j + 0.125) / 512.0));
        t.sine[j] = TruncScaled(std::sin(2.0 * kPi * (j + 0.125) / 512.0));
    }
    for (int i = 0; i < 160; ++i) {
        t.twiddle[i] = TruncScaled(std::sin(2.0 * kPi * i / 128.0));
    }
    for (int i = 0; i < 128; ++i) {
        int r = 0;
        for (int bit = 0; bit < 7; ++bit) {
            r |= ((i >> bit) & 1) << (6 - bit);
        }
        t.bitReverse[i] = static_cast<uint8_t>(r);
    }
    return t;
}

}  // namespace

const TransformTables& Tables() {
    static const TransformTables tables = Build();
    return tables;
}

}  // namespace mavo2
