#include "encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "crc16.h"
#include "fixed_point.h"
#include "mavo2/mavo2.h"
#include "mdct.h"

namespace mavo2 {
namespace {

constexpr int32_t kAnalysisSize = 1024;  // 256 samples of history + one frame
constexpr int32_t kHistory = 256;

// Room the selection keeps free for the side information (shift, scale, flags, exponents) and
// the coder's four finishing bytes.
constexpr int64_t kSideInfoReserve = 38;

// Level index for every value in -512..511: the first index whose decision threshold (midpoint
// to the next level, rounded down) the value does not exceed, ties going to the lower level.
struct LevelMap {
    std::array<uint8_t, 1024> index{};
    constexpr uint8_t operator()(int32_t v) const { return index[v + 512]; }
};

constexpr LevelMap MakeLevelMap(const int32_t* levels, int32_t count) {
    LevelMap map{};
    for (int32_t v = -512; v < 512; ++v) {
        int32_t q = count - 1;
        for (int32_t i = 0; i < count - 1; ++i) {
            if (v <= levels[i] + ((levels[i + 1] - levels[i]) >> 1)) {
                q = i;
                break;
            }
        }
        map.index[v + 512] = static_cast<uint8_t>(q);
    }
    return map;
}

constexpr std::array<LevelMap, 3> kLevelMaps = {
    MakeLevelMap(kLevelsLow.data(), static_cast<int32_t>(kLevelsLow.size())),
    MakeLevelMap(kLevelsMiddle.data(), static_cast<int32_t>(kLevelsMiddle.size())),
    MakeLevelMap(kLevelsHigh.data(), static_cast<int32_t>(kLevelsHigh.size())),
};

constexpr int32_t Magnitude(int32_t v) {
    return v < 0 ? -v : v;
}

// Largest per-bin energy: three low-region levels of 127.
constexpr int32_t kMaxEnergy = 3 * 127;

}  // namespace

RateParameters RateFor(int32_t bitRate) {
    const int64_t bytesPerFrameTimes16000 = static_cast<int64_t>(bitRate) * 98304;
    RateParameters rate{};
    rate.nominal = bytesPerFrameTimes16000 / 16000;
    rate.ceiling =
        static_cast<int64_t>(std::trunc(static_cast<double>(bytesPerFrameTimes16000) * 0.00006875));
    return rate;
}

StreamEncoder::StreamEncoder(int32_t bitRate) : rate_(RateFor(bitRate)) {}

void StreamEncoder::Preprocess(const int16_t* samples, int32_t n, int32_t* analysis) {
    std::copy(history_.begin(), history_.end(), analysis);
    int32_t* fresh = analysis + kHistory;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = samples[i];
        // DC filter: d = (127 * d_prev) >> 7 - x_prev + x, with 127 * d_prev as (d_prev << 7) -
        // d_prev.
        const int32_t d =
            WrapAdd(WrapSub(Sar(WrapSub(WrapShl(dcPrevOut_, 7), dcPrevOut_), 7), dcPrevIn_), x);
        dcPrevIn_ = x;
        dcPrevOut_ = d;
        // Emphasis: e = ((d << 2) - 3 * e_prev) >> 2, kept unclipped in the filter.
        const int32_t e = Sar(WrapSub(WrapShl(d, 2), WrapMul(3, emphasisPrev_)), 2);
        emphasisPrev_ = e;
        fresh[i] = ClipSample(e);
    }
    // A short last frame repeats its last sample.
    std::fill(fresh + n, fresh + kFrameSamples, fresh[n - 1]);
    std::copy(analysis + kFrameSamples, analysis + kAnalysisSize, history_.begin());
}

void StreamEncoder::Analyse(const int32_t* analysis) {
    // Input shift: bring the peak within the +-511 the transform expects.
    int32_t peak = 0;
    for (int32_t i = 0; i < kAnalysisSize; ++i) {
        peak = std::max(peak, Magnitude(analysis[i]));
    }
    int32_t shift = 0;
    while ((peak >> shift) > 511) {
        ++shift;
    }
    record_.shift = shift;
    int32_t z[kAnalysisSize];
    for (int32_t i = 0; i < kAnalysisSize; ++i) {
        z[i] = Sar(analysis[i], shift);
    }

    int32_t coef[kBlocks][kBins];
    for (int32_t b = 0; b < kBlocks; ++b) {
        const int32_t r = ForwardMdct(z + kBlockSize * b, coef[b]);
        for (int32_t k = kFirstCodedBin; k < kEndCodedBin; ++k) {
            coef[b][k] = r > 0 ? WrapShl(coef[b][k], r) : Sar(coef[b][k], -r);
        }
    }

    // Global scale: the first table entry above the largest coefficient (at least 16384).
    int32_t largest = 16384;
    for (int32_t b = 0; b < kBlocks; ++b) {
        for (int32_t k = kFirstCodedBin; k < kEndCodedBin; ++k) {
            largest = std::max(largest, Magnitude(coef[b][k]));
        }
    }
    int32_t g = static_cast<int32_t>(kScaleTable.size()) - 1;
    for (int32_t i = 0; i < static_cast<int32_t>(kScaleTable.size()); ++i) {
        if (kScaleTable[i] > largest) {
            g = i;
            break;
        }
    }
    record_.scaleIndex = g;
    const int32_t scale = kScaleTable[g];

    for (int32_t b = 0; b < kBlocks; ++b) {
        // Uniform quantisation, truncating toward zero.
        int32_t v[kBins];
        for (int32_t k = kFirstCodedBin; k < kEndCodedBin; ++k) {
            const int32_t x = std::clamp(coef[b][k], 1 - scale, scale - 1);
            if (k < kFirstMiddleBin) {
                v[k] = std::clamp(x * 128 / scale, -127, 127);
            } else {
                v[k] = std::clamp(x * 512 / scale, -511, 511);
            }
        }
        // Band exponents bring each band of the middle and high regions within +-31.
        for (int32_t j = 0; j < kBands; ++j) {
            int32_t m = 0;
            for (int32_t k = kBandEdges[j]; k < kBandEdges[j + 1]; ++k) {
                m = std::max(m, Magnitude(v[k]));
            }
            int32_t e = 0;
            while ((m >> e) >= 32) {
                ++e;
            }
            record_.exponent[b][j] = static_cast<uint8_t>(e);
            for (int32_t k = kBandEdges[j]; k < kBandEdges[j + 1]; ++k) {
                v[k] = Sar(v[k], e);
            }
        }
        for (int32_t k = kFirstCodedBin; k < kEndCodedBin; ++k) {
            record_.level[b][k] = kLevelMaps[RegionOf(k)](v[k]);
        }
    }
}

int32_t StreamEncoder::CodeAndVerify() {
    coder_.StartEncoding(scratch_.data(), kScratchBytes, kCoderBottom);
    if (WriteFrameRecord(coder_, record_) != kCoderOk) {
        return MAVO2_ENC_NO_ROOM;
    }
    const int32_t written = coder_.FinishEncoding();
    if (written < 0) {
        return MAVO2_ENC_NO_ROOM;
    }
    // The frame must decode with the decoder's own arithmetic; its length is what the decoder
    // consumes, since frames carry no length of their own.
    coder_.StartDecoding(scratch_.data(), written, kCoderBottom);
    if (ReadFrameRecord(coder_, verify_) != kCoderOk) {
        return MAVO2_ENC_VERIFY_FAILED;
    }
    return coder_.BytesConsumed();
}

int32_t StreamEncoder::Pack(int64_t payloadBudget, uint8_t* payload) {
    // Any payloadBudget below 1 fails the same way (-4), so the coder's limit stays within 32 bits.
    const int32_t limit = static_cast<int32_t>(
        std::clamp<int64_t>(payloadBudget, -1, std::numeric_limits<int32_t>::max()));
    coder_.StartEncoding(payload, limit, kCoderBottom);
    coder_.ResetCountingModels();
    record_.selected.fill(0);

    // Energy of a bin: its three level values, exponents left out.
    std::array<int32_t, kBins> energy{};
    std::array<int32_t, kMaxEnergy + 2> atEnergy{};
    for (int32_t k = kFirstCodedBin; k < kEndCodedBin; ++k) {
        const Region& region = kRegions[RegionOf(k)];
        int32_t e = 0;
        for (int32_t b = 0; b < kBlocks; ++b) {
            e += Magnitude(region.levels[record_.level[b][k]]);
        }
        energy[k] = e;
        ++atEnergy[e];
    }
    // Bins in the order the selection visits them: energy descending, ties to the lower bin.
    // Bins of energy 0 are never selected.
    std::array<int32_t, kMaxEnergy + 2> start{};
    int32_t candidates = 0;
    for (int32_t e = kMaxEnergy; e >= 1; --e) {
        start[e] = candidates;
        candidates += atEnergy[e];
    }
    std::array<uint8_t, kCodedBins> order{};
    for (int32_t k = kFirstCodedBin; k < kEndCodedBin; ++k) {
        if (energy[k] > 0) {
            order[start[energy[k]]++] = static_cast<uint8_t>(k);
        }
    }

    // Take bins while the counted size of their levels stays below the payloadBudget less the room
    // kept for side information.
    int32_t selectedCount = 0;
    for (int32_t i = 0; i < candidates; ++i) {
        const int32_t k = order[i];
        const uint16_t symbols[kBlocks] = {record_.level[0][k], record_.level[1][k],
                                           record_.level[2][k]};
        if (coder_.Count(kRegions[RegionOf(k)].model, symbols, kBlocks) != kCoderOk ||
            coder_.BytesWritten() >= payloadBudget - kSideInfoReserve) {
            break;
        }
        record_.selected[k] = 1;
        ++selectedCount;
    }

    // The estimate leaves out the side information and the split into per-region models, so
    // the real size may still overshoot: drop the highest selected bin until it fits.
    int32_t highest = kEndCodedBin - 1;
    for (;;) {
        const int32_t length = CodeAndVerify();
        if (length < 0) {
            return length;
        }
        if (length < payloadBudget) {
            std::memcpy(payload, scratch_.data(), static_cast<size_t>(length));
            return length;
        }
        if (selectedCount == 0) {
            if (length <= payloadBudget) {
                std::memcpy(payload, scratch_.data(), static_cast<size_t>(length));
                return length;
            }
            return MAVO2_ENC_OVER_BUDGET;
        }
        while (!record_.selected[highest]) {
            --highest;
        }
        record_.selected[highest] = 0;
        --selectedCount;
    }
}

int32_t StreamEncoder::EncodeFrame(const int16_t* samples, int32_t n, uint8_t* out, int64_t room) {
    if (room < rate_.nominal) {
        return MAVO2_ENC_NO_ROOM;
    }
    int32_t analysis[kAnalysisSize];
    Preprocess(samples, n, analysis);
    Analyse(analysis);

    const int64_t budget = std::min({rate_.nominal + reservoir_, rate_.ceiling, room});
    reservoir_ += rate_.nominal - budget;
    const int32_t payloadLength = Pack(budget - 1, out + 1);
    if (payloadLength < 0) {
        return payloadLength;
    }
    out[0] = FrameCheckByte(out + 1, payloadLength);
    const int32_t frameLength = payloadLength + 1;
    reservoir_ += budget - frameLength;
    return frameLength;
}

int32_t EncodeStream(const int16_t* samples, int32_t count, uint8_t* out, int32_t capacity,
                     int32_t bitRate, int64_t maxPayload) {
    if (capacity < 4 || out == nullptr) {
        return MAVO2_ENC_NO_ROOM;
    }
    std::unique_ptr<StreamEncoder> encoder(new (std::nothrow) StreamEncoder(bitRate));
    if (!encoder) {
        return MAVO2_ENC_NO_ROOM;
    }
    out[0] = 1;
    // Frames may not outgrow the 24-bit length field.
    const int64_t room = std::min<int64_t>(capacity - 4, maxPayload);
    int64_t total = 0;
    for (int32_t pos = 0; pos < count;) {
        const int32_t n = std::min(kFrameSamples, count - pos);
        const int32_t frameLength =
            encoder->EncodeFrame(samples + pos, n, out + 4 + total, room - total);
        if (frameLength < 0) {
            return frameLength;
        }
        total += frameLength;
        pos += n;
    }
    out[1] = static_cast<uint8_t>(total);
    out[2] = static_cast<uint8_t>(total >> 8);
    out[3] = static_cast<uint8_t>(total >> 16);
    return static_cast<int32_t>(total + 4);
}

}  // namespace mavo2

extern "C" int32_t pf_encaller_mem(const int16_t* samples, int32_t count, uint8_t* out,
                                   int32_t capacity, int32_t bitRate) {
    return mavo2::EncodeStream(samples, count, out, capacity, bitRate);
}
