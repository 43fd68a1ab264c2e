// Sound files as audio programs write them (WAV in all its forms, FLAC, Ogg, MP3: whatever
// libsndfile reads), from a file or a pipe, brought to the plain 16-bit PCM WAV the converter
// takes.
#ifndef MV2_SOUND_INPUT_H
#define MV2_SOUND_INPUT_H

#include <cstdint>
#include <functional>
#include <string>

namespace mv2 {

class SoundReader {
  public:
    SoundReader() = default;
    SoundReader(const SoundReader&) = delete;
    SoundReader& operator=(const SoundReader&) = delete;
    ~SoundReader();

    // Opens `path` ("-" is standard input); returns why it cannot be read, or "" when it can.
    std::string Open(const std::string& path);

    // Seconds of sound the input says it holds, or -1 when it does not tell (a pipe).
    double Seconds() const;

    // Writes the samples as 16-bit PCM WAV into an unnamed file in `folder` (or $TMPDIR when
    // the folder takes none), readable through CopyPath(): rates the converter takes and mono
    // or stereo are kept; other rates are resampled to 16 kHz and more than two channels mixed
    // to mono; floating-point samples are scaled to 16 bits, rounded and clipped, without
    // dither. Reading stops after `maxSeconds` (when >= 0): the rest would not be encoded.
    // `progress` gets the share read so far when the length is known. Returns why the copy
    // failed, or "".
    std::string Copy(const std::string& folder, double maxSeconds,
                     const std::function<void(double)>& progress);

    std::string CopyPath() const { return "/proc/self/fd/" + std::to_string(copy_); }

  private:
    void* file_ = nullptr;  // SNDFILE
    int fd_ = -1;           // the input
    int channels_ = 0;
    int rate_ = 0;
    int64_t frames_ = -1;
    int copy_ = -1;
};

}  // namespace mv2

#endif  // MV2_SOUND_INPUT_H
