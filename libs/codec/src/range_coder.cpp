#include "range_coder.h"

namespace mavo2 {
namespace {

constexpr uint32_t kTop = 1u << 24;

// range / total by multiplication: for a 32-bit numerator and a divisor d from 2 up to
// kReciprocals - 1, floor(n * ceil(2^64 / d) / 2^64) equals floor(n / d) exactly (the rounding
// up adds less than 2^-32, below the 1/d gap to the next integer). Totals stay far below the
// table's end in this codec; larger ones fall back to the division.
constexpr uint32_t kReciprocals = 1025;

constexpr std::array<uint64_t, kReciprocals> MakeReciprocals() {
    std::array<uint64_t, kReciprocals> value{};
    for (uint32_t d = 2; d < kReciprocals; ++d) {
        value[d] = ~uint64_t{0} / d + 1;
    }
    return value;
}

constexpr std::array<uint64_t, kReciprocals> kReciprocalTable = MakeReciprocals();

inline uint32_t DivideByTotal(uint32_t n, uint32_t total) {
    if (total >= 2 && total < kReciprocals) {
        return static_cast<uint32_t>(
            (static_cast<unsigned __int128>(n) * kReciprocalTable[total]) >> 64);
    }
    return n / total;
}

// Model update with the alphabet size known at compile time: freq[s] + 1, cum[i] + 1 for
// i = s + 1..n (over all i, so no branch depends on the symbol), total + 1.
template <int32_t kSymbols>
inline void UpdateModel(AdaptiveModel& m, uint32_t s) {
    ++m.freq[s];
    for (int32_t i = 1; i <= kSymbols; ++i) {
        m.cum[i] += static_cast<uint32_t>(i) > s;
    }
    ++m.total;
}

}  // namespace

int32_t ModelSymbols(int32_t model) {
    switch (model) {
        case kModelLowLevels:
            return 23;
        case kModelMiddleLevels:
            return 13;
        case kModelHighLevels:
            return 9;
        case kModelExponent:
            return 5;
        case kModelShift:
            return 7;
        case kModelScale:
            return 8;
        case kModelFlag:
            return 2;
        default:
            return 0;
    }
}

void AdaptiveModel::Reset(int32_t n) {
    symbols = n;
    for (int32_t i = 0; i < n; ++i) {
        freq[i] = 1;
        cum[i] = static_cast<uint32_t>(i);
    }
    cum[n] = static_cast<uint32_t>(n);
    total = static_cast<uint32_t>(n);
}

void RangeCoder::StartEncoding(uint8_t* out, int32_t capacity, uint32_t bottom) {
    low_ = 0;
    range_ = 0xFFFFFFFFu;
    bottom_ = bottom;
    written_ = 0;
    out_ = out;
    limit_ = capacity;
}

// Codes symbols in order with the given model. kStore false is the counting twin: the same
// arithmetic, but bytes are only counted.
template <bool kStore, int32_t kSymbols>
int32_t RangeCoder::EncodeSymbols(AdaptiveModel& model, const uint16_t* symbols, int32_t count) {
    uint32_t low = low_;
    uint32_t range = range_;
    int32_t written = written_;
    // Emits (or counts) the top byte of low; false when the buffer is full.
    const auto emit = [&] {
        if (limit_ - written <= 0) {
            return false;
        }
        if constexpr (kStore) {
            out_[written] = static_cast<uint8_t>(low >> 24);
        }
        ++written;
        return true;
    };
    int32_t result = kCoderOk;
    for (int32_t i = 0; i < count && result == kCoderOk; ++i) {
        const uint32_t s = symbols[i];
        range = DivideByTotal(range, model.total);
        low += model.cum[s] * range;
        range *= model.freq[s];
        while (result == kCoderOk && (low ^ (low + range)) < kTop) {
            if (!emit()) {
                result = kCoderFull;
                break;
            }
            range <<= 8;
            low <<= 8;
        }
        // The interval straddles a byte boundary but has become too narrow: shrink it to end
        // at the next multiple of bottom and push bytes out until it is wide enough again. The
        // top test is deliberately not repeated afterwards.
        while (result == kCoderOk && range < bottom_) {
            range = ((0u - low) & (bottom_ - 1)) << 8;
            if (!emit()) {
                result = kCoderFull;
                break;
            }
            low <<= 8;
        }
        if (result == kCoderOk) {
            UpdateModel<kSymbols>(model, s);
        }
    }
    low_ = low;
    range_ = range;
    written_ = written;
    return result;
}

template <bool kStore>
int32_t RangeCoder::EncodeSymbols(AdaptiveModel& model, const uint16_t* symbols, int32_t count) {
    switch (model.symbols) {
        case 2:
            return EncodeSymbols<kStore, 2>(model, symbols, count);
        case 5:
            return EncodeSymbols<kStore, 5>(model, symbols, count);
        case 7:
            return EncodeSymbols<kStore, 7>(model, symbols, count);
        case 8:
            return EncodeSymbols<kStore, 8>(model, symbols, count);
        case 9:
            return EncodeSymbols<kStore, 9>(model, symbols, count);
        case 13:
            return EncodeSymbols<kStore, 13>(model, symbols, count);
        case 23:
            return EncodeSymbols<kStore, 23>(model, symbols, count);
        default:
            return kCoderFull;
    }
}

int32_t RangeCoder::Encode(int32_t model, const uint16_t* symbols, int32_t count) {
    if (count < 1) {
        return kCoderOk;
    }
    const int32_t n = ModelSymbols(model);
    if (n == 0) {
        return kCoderFull;
    }
    model_.Reset(n);
    return EncodeSymbols<true>(model_, symbols, count);
}

int32_t RangeCoder::FinishEncoding() {
    if (limit_ - written_ < 4) {
        return kCoderFull;
    }
    for (int shift = 24; shift >= 0; shift -= 8) {
        out_[written_++] = static_cast<uint8_t>(low_ >> shift);
    }
    return written_;
}

void RangeCoder::ResetCountingModels() {
    for (int32_t m = 0; m < 3; ++m) {
        countingModels_[m].Reset(ModelSymbols(m));
    }
}

int32_t RangeCoder::Count(int32_t model, const uint16_t* symbols, int32_t count) {
    if (model < 0 || model >= static_cast<int32_t>(countingModels_.size())) {
        return kCoderFull;
    }
    return EncodeSymbols<false>(countingModels_[model], symbols, count);
}

void RangeCoder::StartDecoding(const uint8_t* in, int32_t length, uint32_t bottom) {
    low_ = 0;
    range_ = 0xFFFFFFFFu;
    bottom_ = bottom;
    code_ = 0;
    in_ = in;
    initialLength_ = length;
    limit_ = length;
    decoded_ = 0;
    for (int i = 0; i < 4 && limit_ > 0; ++i) {
        code_ = (code_ << 8) | *in_++;
        --limit_;
    }
}

template <int32_t kSymbols>
int32_t RangeCoder::DecodeSymbols(uint16_t* symbols, int32_t count) {
    AdaptiveModel& m = model_;
    uint32_t low = low_;
    uint32_t range = range_;
    uint32_t code = code_;
    const uint8_t* in = in_;
    int32_t limit = limit_;
    // Past the end of the input the code is left as it is.
    const auto readByte = [&] {
        if (limit > 0) {
            code = (code << 8) | *in++;
            --limit;
        }
    };
    int32_t result = kCoderOk;
    int32_t i = 0;
    for (; i < count; ++i) {
        range = DivideByTotal(range, m.total);
        if (range == 0) {
            result = kCoderInvalid;
            break;
        }
        // v = (code - low) / range must stay below total, and the symbol is the largest s with
        // cum[s] <= v. Both are tested as products (cum[s] * range <= code - low, exact since
        // no product exceeds the range before the division), saving the division; cum is
        // increasing, so the symbol is the number of cum[1..n-1] at or below v, counted without
        // branches.
        const uint32_t offset = code - low;
        if (offset >= m.total * range) {
            result = kCoderInvalid;
            break;
        }
        uint32_t s = 0;
        for (int32_t k = 1; k < kSymbols; ++k) {
            s += m.cum[k] * range <= offset;
        }
        symbols[i] = static_cast<uint16_t>(s);
        low += m.cum[s] * range;
        range *= m.freq[s];
        UpdateModel<kSymbols>(m, s);
        while ((low ^ (low + range)) < kTop) {
            readByte();
            range <<= 8;
            low <<= 8;
        }
        while (range < bottom_) {
            readByte();
            range = ((0u - low) << 8) & ((bottom_ - 1) << 8);
            low <<= 8;
        }
    }
    decoded_ = i;
    low_ = low;
    range_ = range;
    code_ = code;
    in_ = in;
    limit_ = limit;
    return result;
}

int32_t RangeCoder::Decode(int32_t model, uint16_t* symbols, int32_t count) {
    decoded_ = 0;
    if (count < 1) {
        return kCoderOk;
    }
    const int32_t n = ModelSymbols(model);
    model_.Reset(n);
    switch (n) {
        case 2:
            return DecodeSymbols<2>(symbols, count);
        case 5:
            return DecodeSymbols<5>(symbols, count);
        case 7:
            return DecodeSymbols<7>(symbols, count);
        case 8:
            return DecodeSymbols<8>(symbols, count);
        case 9:
            return DecodeSymbols<9>(symbols, count);
        case 13:
            return DecodeSymbols<13>(symbols, count);
        case 23:
            return DecodeSymbols<23>(symbols, count);
        default:
            return kCoderInvalid;
    }
}

}  // namespace mavo2
