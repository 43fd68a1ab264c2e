/*
 * Writes one ripped track under a hidden temporary name beside the target, then renames it into
 * place. CreateTrackWriter picks FlacWriter (a libFLAC file encoder) or WavWriter (a plain
 * descriptor whose 44-byte header is written at once from totalFrames), calls Open, and hands back
 * either the writer or null with the error. The caller then calls Write for the frames and Commit
 * once; Commit finishes the file, syncs it and renames it. A writer destroyed without a commit
 * deletes its temporary file. Failure text goes into the base class's error_, read through
 * Error().
 */
#include "track_writer.h"

#include <FLAC/stream_encoder.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace player::internal {

// Example: /music/01.wav in process 1234 gives /music/.01.wav.1234.part; the leading dot hides it
// and the pid keeps two processes writing the same target apart.
std::filesystem::path TemporaryNameFor(const std::filesystem::path& target) {
    std::string name(1, '.');
    name += target.filename().string();
    name += '.';
    name += std::to_string(getpid());
    name += ".part";
    return target.parent_path() / name;
}

namespace {

// The data is synced before the rename so the name never points at unflushed data; if the file
// cannot be reopened, the rename still goes ahead without the sync. When the rename fails, the
// temporary file is deleted here, so the caller has nothing left to clean up.
bool SyncAndRename(const std::filesystem::path& temp, const std::filesystem::path& target,
                   std::string* error) {
    int fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        *error = target.string() + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Stores the low `bytes` bytes of v, least significant first: v=0x12345678 with bytes=2 gives 78
// 56.
void PutLe(uint8_t* p, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

class WavWriter : public TrackWriter {
  public:
    ~WavWriter() override {
        if (fd_ >= 0) {
            ::close(fd_);
            ::unlink(temp_.c_str());
        }
    }

    bool Open(const std::filesystem::path& target, int64_t totalFrames) {
        target_ = target;
        temp_ = TemporaryNameFor(target);
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd_ < 0) {
            error_ = temp_.string() + ": " + std::strerror(errno);
            return false;
        }
        // Four bytes per frame (two 16-bit channels): 44100 frames give 176400 data bytes.
        const uint32_t dataBytes = static_cast<uint32_t>(totalFrames * 4);
        uint8_t h[44];
        std::memcpy(h, "RIFF", 4);
        // The RIFF size counts everything after its first 8 bytes: the remaining 36 header bytes
        // plus the data.
        PutLe(h + 4, 36 + dataBytes, 4);
        std::memcpy(h + 8, "WAVEfmt ", 8);
        PutLe(h + 16, 16, 4);
        PutLe(h + 20, 1, 2);  // PCM
        PutLe(h + 22, 2, 2);  // stereo
        PutLe(h + 24, 44100, 4);
        PutLe(h + 28, 176400, 4);  // bytes per second
        PutLe(h + 32, 4, 2);       // block align
        // Bits per sample; the format chunk size above (16) and the rates must agree with it.
        PutLe(h + 34, 16, 2);
        std::memcpy(h + 36, "data", 4);
        PutLe(h + 40, dataBytes, 4);
        return WriteAll(h, sizeof h);
    }

    bool Write(const int16_t* samples, int64_t frames) override {
        // WAV samples are little-endian, as this machine's.
        return WriteAll(samples, static_cast<size_t>(frames) * 4);
    }

    // Closing can report write errors that were held back. fd_ is reset first so the destructor
    // never closes or unlinks a second time.
    bool Commit() override {
        if (::close(fd_) != 0) {
            fd_ = -1;
            error_ = temp_.string() + ": " + std::strerror(errno);
            ::unlink(temp_.c_str());
            return false;
        }
        fd_ = -1;
        return SyncAndRename(temp_, target_, &error_);
    }

  private:
    // Loops over short writes and retries on EINTR; a write that returns 0 is reported as ENOSPC,
    // because errno says nothing in that case.
    bool WriteAll(const void* data, size_t size) {
        const char* p = static_cast<const char*>(data);
        while (size > 0) {
            ssize_t n = ::write(fd_, p, size);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                error_ = temp_.string() + ": " + std::strerror(n < 0 ? errno : ENOSPC);
                return false;
            }
            p += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }

    std::filesystem::path target_;
    std::filesystem::path temp_;
    // -1 while no file is open; the destructor deletes the temporary file only while this is open.
    int fd_ = -1;
};

class FlacWriter : public TrackWriter {
  public:
    ~FlacWriter() override {
        if (encoder_ != nullptr) {
            if (!committed_) {
                FLAC__stream_encoder_finish(encoder_);
                ::unlink(temp_.c_str());
            }
            FLAC__stream_encoder_delete(encoder_);
        }
    }

    bool Open(const std::filesystem::path& target, int64_t totalFrames) {
        target_ = target;
        temp_ = TemporaryNameFor(target);
        encoder_ = FLAC__stream_encoder_new();
        if (encoder_ == nullptr) {
            error_ = "out of memory";
            return false;
        }
        FLAC__stream_encoder_set_channels(encoder_, 2);
        FLAC__stream_encoder_set_bits_per_sample(encoder_, 16);
        FLAC__stream_encoder_set_sample_rate(encoder_, 44100);
        // The fastest level: lossless copies of a whole disc are decoded again right after the
        // copy, so speed matters more than their size.
        FLAC__stream_encoder_set_compression_level(encoder_, 0);
        FLAC__stream_encoder_set_total_samples_estimate(encoder_,
                                                        static_cast<FLAC__uint64>(totalFrames));
        // On failure the encoder is deleted and nulled here, so the destructor has nothing left to
        // do.
        if (FLAC__stream_encoder_init_file(encoder_, temp_.c_str(), nullptr, nullptr) !=
            FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
            error_ = temp_.string() + ": cannot be created";
            ::unlink(temp_.c_str());
            FLAC__stream_encoder_delete(encoder_);
            encoder_ = nullptr;
            return false;
        }
        return true;
    }

    // libFLAC's interleaved input takes FLAC__int32 samples, so every int16 is widened into
    // buffer_, which is reused between calls; frames*2 samples, with the count passed as frames
    // per channel.
    bool Write(const int16_t* samples, int64_t frames) override {
        buffer_.resize(static_cast<size_t>(frames) * 2);
        for (size_t i = 0; i < buffer_.size(); ++i) {
            buffer_[i] = samples[i];
        }
        if (!FLAC__stream_encoder_process_interleaved(encoder_, buffer_.data(),
                                                      static_cast<uint32_t>(frames))) {
            error_ =
                temp_.string() + ": " + FLAC__stream_encoder_get_resolved_state_string(encoder_);
            return false;
        }
        return true;
    }

    bool Commit() override {
        // Set before finishing, so the destructor never finishes the encoder again or unlinks,
        // even when this finish fails and the file is removed here.
        committed_ = true;
        if (!FLAC__stream_encoder_finish(encoder_)) {
            error_ = temp_.string() + ": cannot be finished";
            ::unlink(temp_.c_str());
            return false;
        }
        return SyncAndRename(temp_, target_, &error_);
    }

  private:
    std::filesystem::path target_;
    std::filesystem::path temp_;
    FLAC__StreamEncoder* encoder_ = nullptr;
    std::vector<FLAC__int32> buffer_;
    bool committed_ = false;
};

}  // namespace

std::unique_ptr<TrackWriter> CreateTrackWriter(const std::filesystem::path& target, bool lossless,
                                               int64_t totalFrames, std::string* error) {
    if (lossless) {
        auto w = std::make_unique<FlacWriter>();
        if (!w->Open(target, totalFrames)) {
            *error = w->Error();
            return nullptr;
        }
        return w;
    }
    auto w = std::make_unique<WavWriter>();
    if (!w->Open(target, totalFrames)) {
        *error = w->Error();
        return nullptr;
    }
    return w;
}

}  // namespace player::internal
