// Writing one ripped track: WAV (the 44-byte header, 16-bit stereo 44.1 kHz) or FLAC of the
// same samples. The file is written under a hidden temporary name beside the target and
// renamed into place by Commit, so a stopped or failed rip leaves no partial file.
#ifndef PLAYER_TRACK_WRITER_H
#define PLAYER_TRACK_WRITER_H

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace player::internal {

class TrackWriter {
  public:
    virtual ~TrackWriter() = default;
    // Appends `frames` stereo frames (interleaved, native order).
    virtual bool Write(const int16_t* samples, int64_t frames) = 0;
    // Finishes the file and renames it to the target.
    virtual bool Commit() = 0;
    // Why the last call failed.
    const std::string& Error() const { return error_; }

  protected:
    std::string error_;
};

// `totalFrames` is the track's length, known before writing (the WAV header carries it).
// `lossless` picks FLAC. Null with *error when the temporary file cannot be created.
std::unique_ptr<TrackWriter> CreateTrackWriter(const std::filesystem::path& target, bool lossless,
                                               int64_t totalFrames, std::string* error);

// The hidden temporary name used for `target`.
std::filesystem::path TemporaryNameFor(const std::filesystem::path& target);

}  // namespace player::internal

#endif  // PLAYER_TRACK_WRITER_H
