// The two WAV readers in front of the 16 kHz converter: one streams a file, one walks an image
// held in memory. Both accept integer PCM, 16 bits, mono or stereo (stereo is mixed to mono as
// (left + right) >> 1) at 48, 44.1, 32, 22.05, 16 or 11.025 kHz.
#ifndef MAVO2_WAV_WALK_H
#define MAVO2_WAV_WALK_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "mavo2/mavo2.h"

namespace mavo2 {

// Results of the file reader (fsconv16_for_wave_file).
enum FileWalkError : int32_t {
    kFileNotWave = MAVO2_FILE_NOT_WAVE,  // not RIFF/WAVE, short read or failed skip, no data chunk
    kFileNotPcm = MAVO2_FILE_NOT_PCM,    // format tag other than 1, or no fmt chunk before the data
    kFileNot16Bit = MAVO2_FILE_NOT_16BIT,    // bits per sample other than 16
    kFileShortData = MAVO2_FILE_SHORT_DATA,  // the data ends before samples the conversion needs
    kFileUnsupportedRate = MAVO2_FILE_UNSUPPORTED_RATE,  // no conversion from this rate
    kFileBadChannels = MAVO2_FILE_BAD_CHANNELS,          // neither mono nor stereo
    kFileCannotOpen = MAVO2_FILE_CANNOT_OPEN,  // the path cannot be opened (or is not valid UTF-16)
};

// Results of the in-memory reader (mavo2_fsconv16).
enum ImageWalkError : int32_t {
    kImageNotWave = MAVO2_IMAGE_NOT_WAVE,  // no "RIFF" or "WAVE" (or 4 bytes or less)
    kImageNotPcm = MAVO2_IMAGE_NOT_PCM,  // format tag other than 1, or no fmt chunk before the data
    kImageNot16Bit = MAVO2_IMAGE_NOT_16BIT,  // bits per sample other than 16
    kImageTruncated =
        MAVO2_IMAGE_TRUNCATED,  // ends inside the header or a chunk header; no data chunk
    kImageUnsupportedRate = MAVO2_IMAGE_UNSUPPORTED_RATE,  // no conversion from this rate
};

// The file name bytes for a zero-terminated UTF-16 path. Lone surrogates U+DC80..U+DCFF stand
// for the raw bytes 0x80..0xFF of a name that is not UTF-8 (the common escape for such names);
// any other lone surrogate makes it fail.
bool Utf16PathToBytes(const char16_t* path, std::string* bytes);

int32_t ConvertWaveFile(const char* fileName, int16_t* out, int32_t maxOut);
int32_t ConvertWaveStream(FILE* stream, int16_t* out, int32_t maxOut);
int32_t ConvertWaveImage(uint8_t* wav, int32_t length, int16_t* out, int32_t maxOut);

}  // namespace mavo2

#endif  // MAVO2_WAV_WALK_H
