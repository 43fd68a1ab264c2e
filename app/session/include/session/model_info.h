// The connected dictionary's model: its model record ("_Model"), the model information taken
// from it, the model generation, and the capability check that decides whether a kind of
// content may be sent to the model.
//
// Model record, text fields at fixed offsets: 0 "MV" (any case), 2 model number (3 digits),
// 6 "ON" or "OF", 9 second number (4 digits), 14 "MV" again, 16 extended model number (3
// digits), 20 and 21 the block exponents of internal memory and card (signed bytes), 23 the
// model type "ST" or "SW". Bytes 5, 8, 13, 19 and 22 are not read. A record may end after any
// part from offset 14 on.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "base/oplog.h"

namespace sonabrix {

inline constexpr std::uint32_t kDefaultInternalBlockSize = 4096;
inline constexpr std::uint32_t kDefaultCardBlockSize = 0x4000;
inline constexpr int kModelTypeNone = 0;
inline constexpr int kModelTypeSt = 4;
inline constexpr int kModelTypeSw = 5;
// What a dictionary that has no model record is taken for (the model MV904).
inline constexpr int kFallbackModelNumber = 904;
inline constexpr int kFallbackSecondNumber = 102;

struct ModelInfo {
    int modelNumber = 0;
    int secondNumber = 0;
    int onOff = 1;  // 1 ON, 0 OFF
    std::uint32_t internalBlockSize = kDefaultInternalBlockSize;
    std::uint32_t cardBlockSize = kDefaultCardBlockSize;
    int modelType = kModelTypeNone;  // 0, kModelTypeSt or kModelTypeSw

    // "MV" and the model number in three digits ("MV904").
    std::string Name() const;
};

// `size` when it lies in 2..0x80000000, else `fallback`: block sizes the record gives
// outside that range are replaced by the defaults before anything computes with them.
std::uint32_t UsableBlockSize(std::uint32_t size, std::uint32_t fallback);

// Reads a received model record (from the start of `file`) into `info`, as the connecting
// dialog does: fails when the record does not start with "MV", when the flag is neither ON
// nor OF, when the second number is 0, or when an extension part is there but does not start
// with "MV". Missing later parts keep the values read so far. Logs the record, its extension,
// the block sizes and the model type. The internal block size is always 4096 when the
// exponents are read; the card's is 2^exponent (0 for 0, 1 for a negative exponent).
bool ParseModelStrict(std::FILE* file, ModelInfo& info, CQuorinLibLog& log);
// The same as the catalogue read does it: a second number of 0 becomes 102, the flag is OFF
// only for "OF" (any other text is ON), nothing is logged.
bool ParseModelLenient(std::FILE* file, ModelInfo& info);

// 1 to 5: the model type when it is set (4 "ST", 5 "SW"), else the class of the model number
// (MV904 is generation 1; numbers outside the classification are generation 5).
int ModelGeneration(int modelNumber, int modelType);

// Whether content of the kind `key` (its first five characters, any case; "ZZONX" for audio
// CD titles) may be sent to the model. A key that no row names is refused.
bool IsSendAllowed(std::string_view key, int modelNumber, int onOff, int modelType);

}  // namespace sonabrix
