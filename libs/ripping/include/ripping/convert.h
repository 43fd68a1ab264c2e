// Conversion of a ripped WAV track into the dictionary's .mv2 file: read and resample it to
// 16 kHz mono, low-pass filter it, encode it with the level lowered until the decoded stream
// no longer clips, and write the stream.
#ifndef RIPPING_CONVERT_H
#define RIPPING_CONVERT_H

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <functional>

// Encodes the WAV file `wavPath` (PCM, 44.1 kHz, stereo, 16-bit: what a CD rip gives) into
// the .mv2 file `outPath` at `bitRate` (32 standard, 16 long play). Above bit rate 31 only the
// first 60 minutes are kept. Returns 1 on success, 0 on failure; a failed call leaves no
// output file behind (an existing one is left as it was).
int convert_wave_to_mavo2(const std::filesystem::path& wavPath, int bitRate,
                          const std::filesystem::path& outPath);

namespace tavik {

enum class ConvertError {
    kNone,
    kCannotOpen,    // the WAV file cannot be opened or read (sysError says why)
    kNotWave,       // not a RIFF/WAVE file
    kSizeMismatch,  // the RIFF size does not match the file size
    kNoFormat,      // no fmt chunk of at least 16 bytes
    kNoData,        // no data chunk
    kNotPcm,        // format tag other than 1 (integer PCM)
    kNot16Bit,      // bits per sample other than 16
    kChannels,      // neither mono nor stereo
    kRate,          // a rate the converter does not take
    kFormat,        // valid PCM, but not the 44.1 kHz stereo 16-bit a CD rip gives
    kResample,      // reading or resampling failed (code: fsconv16_for_wave_file's result)
    kFilter,        // the low-pass filter failed
    kTooLong,       // the stream would exceed the 24-bit length of its header
    kEncode,        // the encoder failed (code: its result)
    kDecode,        // the check decode failed (code: its result)
    kCannotWrite,   // the output cannot be written (sysError says why)
    kNoMemory,
};

// What the chunk walk of a WAV file found.
struct WaveInfo {
    uint64_t fileSize = 0;
    uint32_t riffSize = 0;
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint32_t byteRate = 0;
    uint16_t blockAlign = 0;
    uint16_t bits = 0;
    uint32_t dataSize = 0;

    // Seconds of audio the data chunk holds (0 for an unusable format).
    double Seconds() const;
};

struct WaveProbe {
    ConvertError error = ConvertError::kNone;  // kNone when fmt and data were found
    int sysError = 0;                          // errno for kCannotOpen
    WaveInfo info;
};

// Walks the chunks of the WAV file at `path`: the file must be longer than 8 bytes and equal
// its RIFF size + 8, "WAVE" must follow, and a fmt chunk of at least 16 bytes and a data chunk
// must be present; every chunk is skipped by its stated size.
WaveProbe ProbeWave(const std::filesystem::path& path);
// The same walk over a file's bytes held in memory.
WaveProbe ProbeWaveBytes(std::string_view bytes);

// Reasons a walked file cannot be converted: kFormat unless it is exactly PCM, stereo,
// 44100 Hz, 176400 bytes per second, block align 4, 16 bits (strict), or else the first of
// kNotPcm, kNot16Bit, kChannels, kRate that applies to the converter's rates (48000, 44100,
// 32000, 22050, 16000, 11025 Hz, mono or stereo).
ConvertError CheckFormat(const WaveInfo& info, bool strict);

enum class ConvertStage { kResampling, kFiltering, kEncoding, kChecking, kWriting };

struct ConvertOptions {
    // Accept every rate and channel count the converter takes instead of only CD rips.
    bool anyRate = false;
    // Called as each stage begins; `pass` counts the encodings (1 for the first).
    std::function<void(ConvertStage stage, int pass)> progress;
};

struct ConvertResult {
    ConvertError error = ConvertError::kNone;
    int32_t code = 0;        // the codec's result for kResample, kFilter, kEncode, kDecode
    int sysError = 0;        // errno for kCannotOpen and kCannotWrite
    WaveInfo wave;           // what the walk found
    int32_t samples = 0;     // 16 kHz samples encoded
    int32_t bytes = 0;       // length of the .mv2 stream
    int passes = 0;          // encodings made (more than 1 when the first clipped)
    bool cutToHour = false;  // the track was cut to its first 60 minutes

    bool ok() const { return error == ConvertError::kNone; }
};

// convert_wave_to_mavo2 with the reason of a failure and the figures of a success; with
// options.anyRate it takes the other rates and mono through the same steps.
ConvertResult ConvertWave(const std::filesystem::path& wavPath, int bitRate,
                          const std::filesystem::path& outPath, const ConvertOptions& options = {});

}  // namespace tavik

#endif  // RIPPING_CONVERT_H
