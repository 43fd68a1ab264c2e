// Making a disc image from audio files: a CUE sheet and one BIN file with a track per input,
// CD-TEXT from the given title and performer and each file's own title tag.
#ifndef PLAYER_MAKE_DISC_H
#define PLAYER_MAKE_DISC_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace player {

struct MakeDiscOptions {
    std::string title;      // disc CD-TEXT (UTF-8); empty: none
    std::string performer;  // likewise
    // Called after each block written: frames of the disc written so far and in all.
    std::function<void(int64_t done, int64_t total)> progress;
};

// Writes `cue` and, beside it, a BIN file of the same base name: one audio track per file of
// `inputs` (anything libsndfile reads: WAV, FLAC, Ogg, MP3...), resampled to 44.1 kHz with
// libsoxr, mono doubled to stereo and more channels refused, each track padded with silence
// to whole sectors (and to at least 4 seconds, the shortest track a CD may have). Track titles
// come from each file's title tag, else from its file name. Both files are written under
// temporary names and renamed at the end, so a failure leaves no half image. Returns true, or
// false with *error saying which input or output failed and why.
bool MakeDiscImage(const std::filesystem::path& cue,
                   const std::vector<std::filesystem::path>& inputs, const MakeDiscOptions& options,
                   std::string* error);

}  // namespace player

#endif  // PLAYER_MAKE_DISC_H
