// Making a CUE/BIN image from audio files.
#include "player/make_disc.h"

#include <sndfile.h>
#include <soxr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "player/disc_image.h"
#include "track_writer.h"

namespace player {

namespace {

constexpr int kRate = 44100;
// Each input is padded up to at least this many sectors, and the disc total counts them the same
// way.
constexpr int64_t kMinTrackSectors = 4 * kSectorsPerSecond;  // the shortest track a CD holds
// 99 minutes' worth of sectors, the limit MakeDiscImage checks the padded total against.
constexpr int64_t kMaxDiscSectors = 99 * 60 * kSectorsPerSecond;
constexpr sf_count_t kBlock = 8192;

// These deleters let unique_ptr close libsndfile, soxr and stdio handles on every early return.
struct SndCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
struct SoxrCloser {
    void operator()(soxr_t s) const { soxr_delete(s); }
};
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// One source file with its open handle, its format, and the title and length that go into the
// sheet.
struct Input {
    std::filesystem::path path;
    std::unique_ptr<SNDFILE, SndCloser> file;
    SF_INFO info{};
    std::string title;      // UTF-8
    int64_t outFrames = 0;  // at 44.1 kHz, before padding
};

// CUE sheets have no escapes: a quote would end the text early, a line break the line.
std::string CueText(std::string_view text) {
    std::string out;
    for (char c : text) {
        // For example, the title She said "hi" becomes She said 'hi', and tabs and other control
        // bytes become spaces.
        if (c == '"') {
            out.push_back('\'');
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            out.push_back(c);
        } else {
            out.push_back(' ');
        }
    }
    return out;
}

bool OpenInput(Input* in, std::string* error) {
    in->file.reset(sf_open(in->path.c_str(), SFM_READ, &in->info));
    if (!in->file) {
        *error = in->path.string() + ": " + sf_strerror(nullptr);
        return false;
    }
    if (in->info.channels < 1 || in->info.channels > 2) {
        *error = in->path.string() + ": " + std::to_string(in->info.channels) +
                 " channels; only mono and stereo can go on a CD";
        return false;
    }
    if (in->info.samplerate <= 0 || in->info.frames <= 0) {
        *error = in->path.string() + ": holds no audio";
        return false;
    }
    // Float files are scaled to the 16-bit range instead of wrapping around.
    sf_command(in->file.get(), SFC_SET_SCALE_FLOAT_INT_READ, nullptr, SF_TRUE);
    const char* tag = sf_get_string(in->file.get(), SF_STR_TITLE);
    // An empty title tag falls back to the file name without its extension.
    in->title = tag && *tag ? tag : in->path.stem().string();
    // The length after resampling, rounded to nearest: 96000 frames at 48 kHz give 96000 * 44100 /
    // 48000 = 88200.
    in->outFrames =
        in->info.samplerate == kRate
            ? in->info.frames
            : static_cast<int64_t>(
                  static_cast<double>(in->info.frames) * kRate / in->info.samplerate + 0.5);
    return true;
}

class BinWriter {
  public:
    BinWriter(std::FILE* f, const MakeDiscOptions& options, int64_t total)
        : f_(f), options_(options), total_(total) {}

    // frames counts stereo frames of 4 bytes each. Progress is capped at total because padding and
    // resampler rounding can write more frames than the estimate.
    bool Write(const int16_t* stereo, int64_t frames, std::string* error) {
        // BIN files hold little-endian samples, as this machine's.
        if (frames > 0 && std::fwrite(stereo, 4, static_cast<size_t>(frames), f_) !=
                              static_cast<size_t>(frames)) {
            *error = std::strerror(errno);
            return false;
        }
        done_ += frames;
        if (options_.progress) {
            options_.progress(std::min(done_, total_), total_);
        }
        return true;
    }

  private:
    std::FILE* f_;
    const MakeDiscOptions& options_;
    int64_t total_;
    int64_t done_ = 0;
};

// Copies one input into the BIN file at 44.1 kHz stereo; returns the frames written.
bool WriteTrack(Input& in, BinWriter& bin, int64_t* written, std::string* error) {
    const int channels = in.info.channels;
    // raw holds one block as the file stores it, and stereo holds the same frames as two channels.
    std::vector<int16_t> raw(static_cast<size_t>(kBlock) * channels);
    std::vector<int16_t> stereo(static_cast<size_t>(kBlock) * 2);
    std::unique_ptr<soxr, SoxrCloser> resampler;
    std::vector<int16_t> out;
    if (in.info.samplerate != kRate) {
        soxr_error_t err = nullptr;
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        // No dither: the same input gives the same image, and mono stays equal on both sides.
        io.flags |= SOXR_NO_DITHER;
        soxr_quality_spec_t q = soxr_quality_spec(SOXR_HQ, 0);
        resampler.reset(soxr_create(in.info.samplerate, kRate, 2, &err, &io, &q, nullptr));
        if (err != nullptr) {
            *error = in.path.string() + ": cannot resample: " + err;
            return false;
        }
        // Leaves room for one block's output at the new rate plus 64 frames of slack, counted in
        // samples; at 22050 Hz that is (16384 + 64) * 2.
        out.resize(static_cast<size_t>(kBlock * kRate / in.info.samplerate + 64) * 2);
    }
    *written = 0;
    for (;;) {
        // Returns 0 at end of file, which then drives the flush below and ends the outer loop.
        const sf_count_t got = sf_readf_short(in.file.get(), raw.data(), kBlock);
        if (got < 0) {
            *error = in.path.string() + ": " + sf_strerror(in.file.get());
            return false;
        }
        for (sf_count_t i = 0; i < got; ++i) {
            // Left takes channel 0 and right takes the last channel, so mono is copied to both
            // sides and stereo passes through unchanged.
            stereo[2 * i] = raw[static_cast<size_t>(i * channels)];
            stereo[2 * i + 1] = raw[static_cast<size_t>(i * channels + channels - 1)];
        }
        std::string werr;
        if (!resampler) {
            if (!bin.Write(stereo.data(), got, &werr)) {
                *error = "cannot write the image: " + werr;
                return false;
            }
            *written += got;
        } else {
            // A null input with zero length flushes what the resampler still holds.
            for (;;) {
                size_t used = 0;
                size_t made = 0;
                // Output capacity is given in frames, half the sample count of out.
                soxr_error_t err = soxr_process(resampler.get(), got > 0 ? stereo.data() : nullptr,
                                                static_cast<size_t>(got), &used, out.data(),
                                                out.size() / 2, &made);
                if (err != nullptr) {
                    *error = in.path.string() + ": cannot resample: " + err;
                    return false;
                }
                if (!bin.Write(out.data(), static_cast<int64_t>(made), &werr)) {
                    *error = "cannot write the image: " + werr;
                    return false;
                }
                *written += static_cast<int64_t>(made);
                // With input there is one call per block; while flushing, calls repeat until the
                // resampler has nothing left.
                if (got > 0 || made == 0) {
                    break;
                }
            }
        }
        if (got == 0) {
            break;
        }
    }
    return true;
}

std::string Msf(int64_t sectors) {
    char buf[32];
    // Formats a position in sectors as minutes, seconds and leftover sectors, the form that INDEX
    // lines use.
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld",
                  static_cast<long long>(sectors / (60 * kSectorsPerSecond)),
                  static_cast<long long>(sectors / kSectorsPerSecond % 60),
                  static_cast<long long>(sectors % kSectorsPerSecond));
    return buf;
}

bool Rename(const std::filesystem::path& from, const std::filesystem::path& to,
            std::string* error) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        *error = to.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace

bool MakeDiscImage(const std::filesystem::path& cue,
                   const std::vector<std::filesystem::path>& inputs, const MakeDiscOptions& options,
                   std::string* error) {
    if (inputs.empty()) {
        *error = "no input files";
        return false;
    }
    if (inputs.size() > static_cast<size_t>(kMaxTracks)) {
        *error = "more than 99 input files: a CD holds 99 tracks";
        return false;
    }
    std::vector<Input> in(inputs.size());
    int64_t total = 0;
    int64_t sectors = 0;
    // The first input that cannot be opened stops the whole run with its error.
    for (size_t i = 0; i < inputs.size(); ++i) {
        in[i].path = inputs[i];
        if (!OpenInput(&in[i], error)) {
            return false;
        }
        total += in[i].outFrames;
        // Counts each track as it will be padded: whole sectors rounded up, never below the
        // minimum track length.
        sectors +=
            std::max(kMinTrackSectors, (in[i].outFrames + kFramesPerSector - 1) / kFramesPerSector);
    }
    if (sectors > kMaxDiscSectors) {
        *error = "the tracks last " + std::to_string(sectors / kSectorsPerSecond / 60) +
                 " minutes; a disc image holds at most 99";
        return false;
    }
    std::filesystem::path bin = cue;
    // The BIN takes the sheet's name with a .bin extension, which is why a sheet already named
    // .bin is refused.
    bin.replace_extension(".bin");
    if (bin == cue) {
        *error = cue.string() + ": the sheet needs a name other than .bin";
        return false;
    }
    // Both files are written under temporary names and renamed only once complete; until then, the
    // final names are left untouched.
    const std::filesystem::path binTemp = internal::TemporaryNameFor(bin);
    const std::filesystem::path cueTemp = internal::TemporaryNameFor(cue);
    std::unique_ptr<std::FILE, FileCloser> binFile(std::fopen(binTemp.c_str(), "wbe"));
    if (!binFile) {
        *error = bin.string() + ": " + std::strerror(errno);
        return false;
    }
    // Removes both temporary files on any early return; keep is set only after both renames
    // succeed.
    struct Cleanup {
        std::filesystem::path a, b;
        bool keep = false;
        ~Cleanup() {
            if (!keep) {
                ::unlink(a.c_str());
                ::unlink(b.c_str());
            }
        }
    } cleanup{binTemp, cueTemp};

    // The sheet is built in memory while the BIN is written, and saved only after all the audio
    // has been written.
    std::string sheet = "REM made by sonabrix-mkdisc\n";
    if (!options.title.empty()) {
        sheet += "TITLE \"" + CueText(options.title) + "\"\n";
    }
    if (!options.performer.empty()) {
        sheet += "PERFORMER \"" + CueText(options.performer) + "\"\n";
    }
    sheet += "FILE \"" + CueText(bin.filename().string()) + "\" BINARY\n";

    BinWriter writer(binFile.get(), options, total);
    // Holds 75 sectors of silent stereo frames, written in chunks to pad each track.
    std::vector<int16_t> silence(static_cast<size_t>(kFramesPerSector) * 2 * 75, 0);
    int64_t position = 0;  // sectors
    for (size_t i = 0; i < in.size(); ++i) {
        int64_t written = 0;
        if (!WriteTrack(in[i], writer, &written, error)) {
            return false;
        }
        // Padding is computed from the frames actually written: 1000 frames fill two 588-frame
        // sectors, leaving 176 frames to pad, unless the minimum length asks for more.
        const int64_t trackSectors =
            std::max(kMinTrackSectors, (written + kFramesPerSector - 1) / kFramesPerSector);
        int64_t pad = trackSectors * kFramesPerSector - written;
        while (pad > 0) {
            const int64_t n = std::min<int64_t>(pad, static_cast<int64_t>(silence.size() / 2));
            std::string werr;
            if (!writer.Write(silence.data(), n, &werr)) {
                *error = bin.string() + ": " + werr;
                return false;
            }
            pad -= n;
        }
        char number[24];
        std::snprintf(number, sizeof number, "%02zu", i + 1);
        sheet += std::string("  TRACK ") + number + " AUDIO\n";
        sheet += "    TITLE \"" + CueText(in[i].title) + "\"\n";
        if (!options.performer.empty()) {
            sheet += "    PERFORMER \"" + CueText(options.performer) + "\"\n";
        }
        // INDEX 01 gives the track's start, which is the sum of the padded lengths before it, so
        // the first track starts at 00:00:00.
        sheet += "    INDEX 01 " + Msf(position) + "\n";
        position += trackSectors;
    }
    // The BIN is flushed and synced to disk before the sheet is written or either file is renamed.
    if (std::fflush(binFile.get()) != 0 || ::fsync(::fileno(binFile.get())) != 0) {
        *error = bin.string() + ": " + std::strerror(errno);
        return false;
    }
    // The BIN is closed here, before the renames, rather than when the unique_ptr goes out of
    // scope at return.
    binFile.reset();
    {
        std::unique_ptr<std::FILE, FileCloser> cueFile(std::fopen(cueTemp.c_str(), "wbe"));
        if (!cueFile || std::fwrite(sheet.data(), 1, sheet.size(), cueFile.get()) != sheet.size() ||
            std::fflush(cueFile.get()) != 0) {
            *error = cue.string() + ": " + std::strerror(errno);
            return false;
        }
    }
    // The BIN is renamed before the sheet, so the sheet appears at its final name only after its
    // data file does.
    if (!Rename(binTemp, bin, error) || !Rename(cueTemp, cue, error)) {
        return false;
    }
    cleanup.keep = true;
    return true;
}

}  // namespace player
