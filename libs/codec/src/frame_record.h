// The parameters of one .mv2 frame and the order in which they are range-coded. Shared by the
// encoder (which codes a frame and decodes it again to verify it) and the decoder.
#pragma once

#include <array>
#include <cstdint>

#include "range_coder.h"

namespace mavo2 {

constexpr int32_t kFrameSamples = 768;  // 48 ms at 16 kHz
constexpr int32_t kBlocks = 3;          // MDCT blocks per frame
constexpr int32_t kBins = 256;          // coefficients per block

// Coded bins: 2..17 low, 18..123 middle, 124..207 high. The others always decode as zero.
constexpr int32_t kFirstCodedBin = 2;
constexpr int32_t kFirstMiddleBin = 18;
constexpr int32_t kFirstHighBin = 124;
constexpr int32_t kEndCodedBin = 208;
constexpr int32_t kCodedBins = kEndCodedBin - kFirstCodedBin;  // 206

// Bands carrying an exponent: band j covers kBandEdges[j] up to kBandEdges[j + 1].
constexpr int32_t kBands = 8;
constexpr std::array<int32_t, kBands + 1> kBandEdges = {18, 26, 36, 48, 64, 88, 124, 166, 208};

constexpr std::array<int32_t, 8> kScaleTable = {16384, 24576, 32768, 40960,
                                                49152, 65536, 81920, 98304};

constexpr std::array<int32_t, 23> kLevelsLow = {-127, -96, -64, -48, -32, -24, -16, -12,
                                                -10,  -8,  -6,  0,   6,   8,   10,  12,
                                                16,   24,  32,  48,  64,  96,  127};
constexpr std::array<int32_t, 13> kLevelsMiddle = {-31, -16, -8, -4, -2, -1, 0, 1, 2, 4, 8, 16, 31};
constexpr std::array<int32_t, 9> kLevelsHigh = {-31, -16, -8, -2, 0, 2, 8, 16, 31};

// Coded regions of the spectrum, each with its level table and model.
struct Region {
    int32_t firstBin;
    int32_t endBin;
    int32_t model;
    const int32_t* levels;
    int32_t levelCount;
};

constexpr std::array<Region, 3> kRegions = {{
    {kFirstCodedBin, kFirstMiddleBin, kModelLowLevels, kLevelsLow.data(),
     static_cast<int32_t>(kLevelsLow.size())},
    {kFirstMiddleBin, kFirstHighBin, kModelMiddleLevels, kLevelsMiddle.data(),
     static_cast<int32_t>(kLevelsMiddle.size())},
    {kFirstHighBin, kEndCodedBin, kModelHighLevels, kLevelsHigh.data(),
     static_cast<int32_t>(kLevelsHigh.size())},
}};

// Region index (0 low, 1 middle, 2 high) of a coded bin.
constexpr int32_t RegionOf(int32_t bin) {
    return bin < kFirstMiddleBin ? 0 : (bin < kFirstHighBin ? 1 : 2);
}

// Band index 0..7 of a bin in 18..207.
constexpr std::array<uint8_t, kBins> MakeBandOfBin() {
    std::array<uint8_t, kBins> band{};
    for (int32_t j = 0; j < kBands; ++j) {
        for (int32_t k = kBandEdges[j]; k < kBandEdges[j + 1]; ++k) {
            band[k] = static_cast<uint8_t>(j);
        }
    }
    return band;
}
constexpr std::array<uint8_t, kBins> kBandOfBin = MakeBandOfBin();

// One frame's parameters.
struct FrameRecord {
    int32_t shift = 0;       // 0..6: samples were shifted right by this before analysis
    int32_t scaleIndex = 0;  // 0..7: global scale kScaleTable[scaleIndex]
    std::array<uint8_t, kBins> selected{};                        // bins 2..207, 0 or 1
    std::array<std::array<uint8_t, kBands>, kBlocks> exponent{};  // 0..4
    std::array<std::array<uint16_t, kBins>, kBlocks> level{};     // level index, selected bins

    // Filled by ReadFrameRecord: the selected bins in ascending order.
    std::array<uint8_t, kCodedBins> selectedBins{};
    int32_t selectedBinCount = 0;
};

// Codes the record in the frame's order with a coder started for encoding (bottom 1024). Does
// not finish the coder. Returns kCoderOk or kCoderFull.
int32_t WriteFrameRecord(RangeCoder& coder, const FrameRecord& record);

// Decodes a record in the same order with a coder started for decoding. The level counts follow
// from the decoded flags. Returns kCoderOk or kCoderInvalid.
int32_t ReadFrameRecord(RangeCoder& coder, FrameRecord& record);

}  // namespace mavo2
