// mavo2: encoder and decoder of the dictionary's .mv2 audio stream (16 kHz mono), and the
// sample-rate converter and low-pass filter that prepare PCM for it.
//
// All buffers belong to the caller. Every function returns a byte or sample count, or a
// negative error code; none keeps state between calls except where noted.
#ifndef MAVO2_MAVO2_H
#define MAVO2_MAVO2_H

#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MAVO2_EXPORT __attribute__((visibility("default")))

// Results. The numbers overlap between functions (-1 and -3 mean different things to the
// encoder, the decoder and the in-memory reader), so each function has its own names.
// pf_encaller_mem:
#define MAVO2_ENC_NO_ROOM (-1)        // `out` too small (or no memory for the encoder)
#define MAVO2_ENC_VERIFY_FAILED (-3)  // the verification decode of a frame failed
#define MAVO2_ENC_OVER_BUDGET (-4)    // a frame does not fit its budget
// pf_decaller_mem:
#define MAVO2_DEC_NO_ROOM (-1)    // `out` cannot hold the next frame
#define MAVO2_DEC_MALFORMED (-3)  // not a well-formed .mv2 stream
// fsconv16_for_wave_file:
#define MAVO2_FILE_NOT_WAVE (-11)    // not RIFF/WAVE, a short read, no data chunk
#define MAVO2_FILE_NOT_PCM (-12)     // format tag other than 1, or no fmt before the data
#define MAVO2_FILE_NOT_16BIT (-13)   // bits per sample other than 16
#define MAVO2_FILE_SHORT_DATA (-14)  // the data end before samples the conversion needs
#define MAVO2_FILE_UNSUPPORTED_RATE (-15)
#define MAVO2_FILE_BAD_CHANNELS (-16)  // neither mono nor stereo
#define MAVO2_FILE_CANNOT_OPEN (-17)   // the path cannot be opened (or is not valid UTF-16)
// mavo2_fsconv16:
#define MAVO2_IMAGE_NOT_WAVE (-1)   // no "RIFF" or "WAVE" (or 4 bytes or less)
#define MAVO2_IMAGE_NOT_PCM (-2)    // format tag other than 1, or no fmt before the data
#define MAVO2_IMAGE_NOT_16BIT (-3)  // bits per sample other than 16
#define MAVO2_IMAGE_TRUNCATED (-4)  // ends inside a header; no data chunk
#define MAVO2_IMAGE_UNSUPPORTED_RATE (-5)
// mavo2_filter:
#define MAVO2_FILTER_TOO_SHORT (-1)  // fewer than 41 samples

// Encodes `count` samples of 16 kHz mono PCM into one .mv2 stream in `out` (`capacity`
// bytes) at `bitRate` (32 standard, 16 long play). Returns the stream length in bytes (4 or
// more), or MAVO2_ENC_NO_ROOM, MAVO2_ENC_VERIFY_FAILED or MAVO2_ENC_OVER_BUDGET.
MAVO2_EXPORT int32_t pf_encaller_mem(const int16_t* samples, int32_t count, uint8_t* out,
                                     int32_t capacity, int32_t bitRate);

// Decodes the .mv2 stream of `length` bytes into `out` (`capacity` samples). Returns the
// number of samples decoded, a multiple of 768; MAVO2_DEC_MALFORMED, or MAVO2_DEC_NO_ROOM when
// `out` cannot hold the next frame (the frames decoded before stay in `out`).
MAVO2_EXPORT int32_t pf_decaller_mem(const uint8_t* stream, int32_t length, int16_t* out,
                                     int32_t capacity);

// Reads the PCM WAV file at `path` (UTF-16, zero-terminated) and converts it while streaming
// into at most `maxOut` samples of 16 kHz mono in `out`. Returns the number of samples
// written or a MAVO2_FILE_* code.
MAVO2_EXPORT int32_t fsconv16_for_wave_file(const char16_t* path, int16_t* out, int32_t maxOut);

// The same reader on a stream open for reading from its start (a file, or bytes in memory
// through fmemopen); the stream stays open. Returns what fsconv16_for_wave_file returns.
MAVO2_EXPORT int32_t fsconv16_for_wave_stream(FILE* stream, int16_t* out, int32_t maxOut);

// Same conversion on a complete WAV image of `length` bytes held in memory. Stereo input has
// its mono mix written back into the image's data chunk. Returns the number of samples
// written or a MAVO2_IMAGE_* code.
MAVO2_EXPORT int32_t mavo2_fsconv16(uint8_t* wav, int32_t length, int16_t* out, int32_t maxOut);

// Runs the 41-tap low-pass filter over `count` samples in place. Returns 1, or
// MAVO2_FILTER_TOO_SHORT (and leaves the buffer untouched) when count < 41. Not re-entrant.
MAVO2_EXPORT int32_t mavo2_filter(int16_t* samples, int32_t count);

#ifdef __cplusplus
}
#endif

#endif  // MAVO2_MAVO2_H
