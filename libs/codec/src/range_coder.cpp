#include "range_coder.h"

namespace mavo2 {
namespace {

constexpr uint32_t kTop = 1u << 24;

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

void AdaptiveModel::Update(uint32_t s) {
    ++freq[s];
    for (int32_t i = static_cast<int32_t>(s) + 1; i <= symbols; ++i) {
        ++cum[i];
    }
    ++total;
}

void RangeCoder::StartEncoding(uint8_t* out, int32_t capacity, uint32_t bottom) {
    low_ = 0;
    range_ = 0xFFFFFFFFu;
    bottom_ = bottom;
    written_ = 0;
    out_ = out;
    limit_ = capacity;
}

template <bool kStore>
int32_t RangeCoder::EncodeSymbol(AdaptiveModel& model, uint32_t s) {
    range_ /= model.total;
    low_ += model.cum[s] * range_;
    range_ *= model.freq[s];
    while ((low_ ^ (low_ + range_)) < kTop) {
        if (limit_ - written_ <= 0) {
            return kCoderFull;
        }
        if constexpr (kStore) {
            out_[written_] = static_cast<uint8_t>(low_ >> 24);
        }
        ++written_;
        range_ <<= 8;
        low_ <<= 8;
    }
    // The interval straddles a byte boundary but has become too narrow: shrink it to end at the
    // next multiple of bottom and push bytes out until it is wide enough again. The top test is
    // deliberately not repeated afterwards.
    while (range_ < bottom_) {
        range_ = ((0u - low_) & (bottom_ - 1)) << 8;
        if (limit_ - written_ <= 0) {
            return kCoderFull;
        }
        if constexpr (kStore) {
            out_[written_] = static_cast<uint8_t>(low_ >> 24);
        }
        ++written_;
        low_ <<= 8;
    }
    model.Update(s);
    return kCoderOk;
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
    for (int32_t i = 0; i < count; ++i) {
        if (EncodeSymbol<true>(model_, symbols[i]) != kCoderOk) {
            return kCoderFull;
        }
    }
    return kCoderOk;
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
    AdaptiveModel& counting = countingModels_[model];
    for (int32_t i = 0; i < count; ++i) {
        if (EncodeSymbol<false>(counting, symbols[i]) != kCoderOk) {
            return kCoderFull;
        }
    }
    return kCoderOk;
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

void RangeCoder::ReadByte() {
    // Past the end of the input the code is left as it is.
    if (limit_ > 0) {
        code_ = (code_ << 8) | *in_++;
        --limit_;
    }
}

int32_t RangeCoder::Decode(int32_t model, uint16_t* symbols, int32_t count) {
    decoded_ = 0;
    if (count < 1) {
        return kCoderOk;
    }
    const int32_t n = ModelSymbols(model);
    if (n == 0) {
        return kCoderInvalid;
    }
    model_.Reset(n);
    AdaptiveModel& m = model_;
    for (int32_t i = 0; i < count; ++i) {
        range_ /= m.total;
        if (range_ == 0) {
            return kCoderInvalid;
        }
        const uint32_t v = (code_ - low_) / range_;
        if (v >= m.total) {
            return kCoderInvalid;
        }
        uint32_t s = 0;
        while (m.cum[s + 1] <= v) {
            ++s;
        }
        symbols[i] = static_cast<uint16_t>(s);
        ++decoded_;
        low_ += m.cum[s] * range_;
        range_ *= m.freq[s];
        m.Update(s);
        while ((low_ ^ (low_ + range_)) < kTop) {
            ReadByte();
            range_ <<= 8;
            low_ <<= 8;
        }
        while (range_ < bottom_) {
            ReadByte();
            range_ = ((0u - low_) << 8) & ((bottom_ - 1) << 8);
            low_ <<= 8;
        }
    }
    return kCoderOk;
}

}  // namespace mavo2
