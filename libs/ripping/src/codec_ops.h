// The codec library calls the conversion makes, gathered so tests can put a scripted codec in
// their place.
#ifndef RIPPING_CODEC_OPS_H
#define RIPPING_CODEC_OPS_H

#include <cstdint>
#include <filesystem>

#include "ripping/convert.h"

namespace tavik {

struct CodecOps {
    int32_t (*resample)(const char16_t* path, int16_t* out, int32_t maxOut);
    int32_t (*filter)(int16_t* samples, int32_t count);
    int32_t (*encode)(const int16_t* samples, int32_t count, uint8_t* out, int32_t capacity,
                      int32_t bitRate);
    int32_t (*decode)(const uint8_t* stream, int32_t length, int16_t* out, int32_t capacity);
};

// libmavo2's exports.
const CodecOps& Mavo2Codec();

ConvertResult ConvertWaveWith(const CodecOps& codec, const std::filesystem::path& wavPath,
                              int bitRate, const std::filesystem::path& outPath,
                              const ConvertOptions& options);

}  // namespace tavik

#endif  // RIPPING_CODEC_OPS_H
