/*
 * Range-codes one frame record in a fixed order and reads it back in the same order: shift, scale
 * index, one flag call per region, every block's eight exponents, then each region's levels. Each
 * Encode or Decode call starts a fresh model, so the call boundaries are part of the format and
 * both directions must split the symbols identically. The reader builds the ascending list of
 * selected bins while decoding the flags, then uses per-region offsets into that list to know how
 * many levels each region carries. Any coder error is returned at once, leaving the record partly
 * filled.
 */
#include "frame_record.h"

namespace mavo2 {
namespace {

// Levels of one region in coding order: block 0's selected bins ascending, then block 1's,
// then block 2's.
int32_t GatherLevels(const FrameRecord& record, const Region& region, uint16_t* symbols) {
    uint8_t bins[kCodedBins];
    int32_t n = 0;
    for (int32_t k = region.firstBin; k < region.endBin; ++k) {
        bins[n] = static_cast<uint8_t>(k);
        // Each bin is written at slot n, but n only advances for selected bins, so an unselected
        // bin is overwritten by the next one; flags 1,0,1 on bins 2,3,4 leave bins[0]=2, bins[1]=4
        // and n=2.
        n += record.selected[k] != 0;  // compacts without a branch per bin
    }
    int32_t count = 0;
    for (int32_t b = 0; b < kBlocks; ++b) {
        for (int32_t i = 0; i < n; ++i) {
            symbols[count++] = record.level[b][bins[i]];
        }
    }
    return count;
}

}  // namespace

int32_t WriteFrameRecord(RangeCoder& coder, const FrameRecord& record) {
    uint16_t symbols[kBlocks * kCodedBins];
    int32_t rc = kCoderOk;

    symbols[0] = static_cast<uint16_t>(record.shift);
    rc = coder.Encode(kModelShift, symbols, 1);
    if (rc != kCoderOk)
        return rc;
    symbols[0] = static_cast<uint16_t>(record.scaleIndex);
    rc = coder.Encode(kModelScale, symbols, 1);
    if (rc != kCoderOk)
        return rc;

    // One flag call per region, each with a fresh model.
    for (const Region& region : kRegions) {
        int32_t n = 0;
        for (int32_t k = region.firstBin; k < region.endBin; ++k) {
            symbols[n++] = record.selected[k];
        }
        rc = coder.Encode(kModelFlag, symbols, n);
        if (rc != kCoderOk)
            return rc;
    }

    // Every band of every block, selected or not.
    int32_t n = 0;
    for (int32_t b = 0; b < kBlocks; ++b) {
        for (int32_t j = 0; j < kBands; ++j) {
            symbols[n++] = record.exponent[b][j];
        }
    }
    rc = coder.Encode(kModelExponent, symbols, n);
    if (rc != kCoderOk)
        return rc;

    for (const Region& region : kRegions) {
        // GatherLevels fills symbols before Encode reads it, since the argument is evaluated
        // before the call.
        rc = coder.Encode(region.model, symbols, GatherLevels(record, region, symbols));
        if (rc != kCoderOk)
            return rc;
    }
    return kCoderOk;
}

int32_t ReadFrameRecord(RangeCoder& coder, FrameRecord& record) {
    uint16_t symbols[kBlocks * kCodedBins];
    int32_t rc = kCoderOk;

    rc = coder.Decode(kModelShift, symbols, 1);
    if (rc != kCoderOk)
        return rc;
    record.shift = symbols[0];
    rc = coder.Decode(kModelScale, symbols, 1);
    if (rc != kCoderOk)
        return rc;
    record.scaleIndex = symbols[0];

    // The selected bins, listed region by region without a branch per flag.
    std::array<int32_t, 4> regionStart{};
    int32_t listed = 0;
    for (int32_t r = 0; r < 3; ++r) {
        const Region& region = kRegions[r];
        const int32_t n = region.endBin - region.firstBin;
        rc = coder.Decode(kModelFlag, symbols, n);
        if (rc != kCoderOk)
            return rc;
        regionStart[r] = listed;
        for (int32_t i = 0; i < n; ++i) {
            const int32_t k = region.firstBin + i;
            record.selected[k] = static_cast<uint8_t>(symbols[i]);
            // Same unconditional write-then-advance as GatherLevels; the flag model has two
            // symbols, so listed grows by 0 or 1.
            record.selectedBins[listed] = static_cast<uint8_t>(k);
            listed += symbols[i];
        }
    }
    // Sentinel end offset, so regionStart[r + 1] - regionStart[r] is region r's selected count.
    regionStart[3] = listed;
    record.selectedBinCount = listed;

    rc = coder.Decode(kModelExponent, symbols, kBlocks * kBands);
    if (rc != kCoderOk)
        return rc;
    for (int32_t b = 0; b < kBlocks; ++b) {
        for (int32_t j = 0; j < kBands; ++j) {
            record.exponent[b][j] = static_cast<uint8_t>(symbols[b * kBands + j]);
        }
    }

    for (int32_t r = 0; r < 3; ++r) {
        const int32_t first = regionStart[r];
        const int32_t n = regionStart[r + 1] - first;
        // Block-major, as GatherLevels wrote them: n levels of block 0, then block 1, then block
        // 2.
        rc = coder.Decode(kRegions[r].model, symbols, kBlocks * n);
        if (rc != kCoderOk)
            return rc;
        const uint16_t* next = symbols;
        for (int32_t b = 0; b < kBlocks; ++b) {
            for (int32_t i = 0; i < n; ++i) {
                // Only selected bins receive a level; the other entries of level keep whatever
                // they held before.
                record.level[b][record.selectedBins[first + i]] = *next++;
            }
        }
    }
    return kCoderOk;
}

}  // namespace mavo2
