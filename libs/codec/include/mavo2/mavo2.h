// mavo2: encoder and decoder of the dictionary's .mv2 audio stream (16 kHz mono), and the
// sample-rate converter and low-pass filter that prepare PCM for it.
//
// All buffers belong to the caller. Every function returns a byte or sample count, or a
// negative error code; none keeps state between calls except where noted.
#ifndef MAVO2_MAVO2_H
#define MAVO2_MAVO2_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MAVO2_EXPORT __attribute__((visibility("default")))

// Encodes `count` samples of 16 kHz mono PCM into one .mv2 stream in `out` (`capacity`
// bytes) at `bitRate` (32 standard, 16 long play). Returns the stream length in bytes (4 or
// more), -1 when `out` is too small, -3 when the verification decode of a frame failed, -4
// when a frame does not fit its budget.
MAVO2_EXPORT int32_t pf_encaller_mem(const int16_t* samples, int32_t count, uint8_t* out,
                                     int32_t capacity, int32_t bitRate);

// Decodes the .mv2 stream of `length` bytes into `out` (`capacity` samples). Returns the
// number of samples decoded, a multiple of 768; -3 for a malformed stream, -1 when `out`
// cannot hold the next frame (the frames decoded before stay in `out`).
MAVO2_EXPORT int32_t pf_decaller_mem(const uint8_t* stream, int32_t length, int16_t* out,
                                     int32_t capacity);

// Reads the PCM WAV file at `path` (UTF-16, zero-terminated) and converts it while streaming
// into at most `maxOut` samples of 16 kHz mono in `out`. Returns the number of samples
// written or a negative error code.
MAVO2_EXPORT int32_t fsconv16_for_wave_file(const char16_t* path, int16_t* out, int32_t maxOut);

// Same conversion on a complete WAV image of `length` bytes held in memory. Stereo input has
// its mono mix written back into the image's data chunk. Returns the number of samples
// written or a negative error code.
MAVO2_EXPORT int32_t mavo2_fsconv16(uint8_t* wav, int32_t length, int16_t* out, int32_t maxOut);

// Runs the 41-tap low-pass filter over `count` samples in place. Returns 1, or -1 (and
// leaves the buffer untouched) when count < 41. Not re-entrant.
MAVO2_EXPORT int32_t mavo2_filter(int16_t* samples, int32_t count);

#ifdef __cplusplus
}
#endif

#endif  // MAVO2_MAVO2_H
