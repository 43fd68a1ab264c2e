/*
 * Reads any sound libsndfile opens, including standard input, and writes it as a 16-bit PCM WAV
 * working copy. Open must succeed first: it takes a descriptor and reads the format. Copy then
 * reads blocks and mixes more than two channels to mono. When the converter rejects the source
 * rate, it also resamples to 16 kHz with soxr. It rounds and clips samples to 16 bits and writes
 * them after a gap left for the WAV header. The header is written last, once the sample count is
 * known. The copy is an unnamed or at once unlinked file, so it leaves no name behind.
 */
#include "sound_input.h"

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ripping/convert.h"
#include "wav_header.h"

namespace mv2 {
namespace {

// Other rates go straight to the rate of the stream.
constexpr int kStreamRate = 16000;
// Each read takes 4096 frames; the resampler's output room is four times this.
constexpr sf_count_t kBlockFrames = 4096;
// The data chunk states its size in 32 bits.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

SNDFILE* Sound(void* p) {
    return static_cast<SNDFILE*>(p);
}

// libsndfile's message without its closing full stop.
std::string SoundError(SNDFILE* file) {
    std::string s = sf_strerror(file);
    while (!s.empty() && (s.back() == '.' || s.back() == '\n'))
        s.pop_back();
    return s;
}

// Writes at an explicit offset that it advances, so the header can later go to offset 0 with no
// seek. It retries on EINTR and continues after short writes. A write of zero bytes is reported as
// EIO so that errno always explains the false return.
bool WriteAll(int fd, const void* data, size_t n, off_t* at) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t put = ::pwrite(fd, p, n, *at);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            if (put == 0)
                errno = EIO;
            return false;
        }
        p += put;
        n -= static_cast<size_t>(put);
        *at += put;
    }
    return true;
}

// An unnamed file for the copy: in `folder`, else in $TMPDIR or /tmp.
int UnnamedFile(const std::string& folder) {
    // An empty TMPDIR counts as unset. The first try is O_TMPFILE in the output's folder, then in
    // the temporary directory.
    const char* tmp = std::getenv("TMPDIR");
    for (const std::string& dir : {folder, std::string(tmp && *tmp ? tmp : "/tmp")}) {
        const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0)
            return fd;
    }
    // Where O_TMPFILE is refused, a named file is made and unlinked at once. On failure, -1 is
    // returned with errno set.
    std::string name = std::string(tmp && *tmp ? tmp : "/tmp") + "/mv2enc-XXXXXX";
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd >= 0)
        ::unlink(name.c_str());
    return fd;
}

int16_t ToSample(double x) {
    // Scales by 32768, rounds, and clamps: 1.0 becomes 32768 and is clipped to 32767, while -1.0
    // gives -32768.
    const double v = std::nearbyint(x * 32768.0);
    return static_cast<int16_t>(std::clamp(v, -32768.0, 32767.0));
}

class Resampler {
  public:
    // Interleaved doubles go in and out at high quality. On error soxr_ stays null, so ok()
    // reports false.
    Resampler(int from, int to, int channels) {
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        soxr_error_t error = nullptr;
        soxr_ =
            soxr_create(from, to, static_cast<unsigned>(channels), &error, &io, &quality, nullptr);
        if (error)
            soxr_ = nullptr;
    }
    Resampler(const Resampler&) = delete;
    Resampler& operator=(const Resampler&) = delete;
    ~Resampler() {
        if (soxr_)
            soxr_delete(soxr_);
    }
    bool ok() const { return soxr_ != nullptr; }
    // Resamples up to `frames` frames of `in` (nullptr: the end, drained) into `out`, which
    // takes `room`; `used` gets the frames taken. Returns the frames made, or -1.
    long Process(const double* in, size_t frames, size_t* used, double* out, size_t room) {
        size_t made = 0;
        *used = 0;
        // *used is zeroed first, so on error the caller sees nothing taken.
        if (soxr_process(soxr_, in, frames, used, out, room, &made) != nullptr)
            return -1;
        return static_cast<long>(made);
    }

  private:
    soxr_t soxr_ = nullptr;
};

}  // namespace

SoundReader::~SoundReader() {
    if (file_)
        sf_close(Sound(file_));
    if (fd_ >= 0)
        ::close(fd_);
    if (copy_ >= 0)
        ::close(copy_);
}

std::string SoundReader::Open(const std::string& path) {
    if (path == "-") {
        // Standard input is duplicated with close-on-exec, so the destructor's close of fd_ never
        // closes descriptor 0.
        fd_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    } else {
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd_ < 0)
        return std::string("cannot open: ") + std::strerror(errno);
    struct stat st;
    if (::fstat(fd_, &st) != 0)
        return std::string("cannot open: ") + std::strerror(errno);
    if (S_ISDIR(st.st_mode))
        return std::string("cannot open: ") + std::strerror(EISDIR);
    SF_INFO info = {};
    // SF_FALSE leaves fd_ open after sf_close; the destructor closes it separately.
    file_ = sf_open_fd(fd_, SFM_READ, &info, SF_FALSE);
    if (!file_)
        return "not a sound file libsndfile reads (" + SoundError(nullptr) + ")";
    if (info.channels <= 0 || info.samplerate <= 0)
        return "not a sound file libsndfile reads (no channels or no sample rate)";
    channels_ = info.channels;
    rate_ = info.samplerate;
    // An unknown length, as with a pipe reporting SF_COUNT_MAX, becomes -1. Seconds then returns
    // -1, and Copy shows no progress.
    frames_ = info.frames == SF_COUNT_MAX || info.frames < 0 ? -1 : info.frames;
    return "";
}

double SoundReader::Seconds() const {
    return frames_ < 0 || rate_ <= 0 ? -1.0 : static_cast<double>(frames_) / rate_;
}

std::string SoundReader::Copy(const std::string& folder, double maxSeconds,
                              const std::function<void(double)>& progress) {
    tavik::WaveInfo format;
    format.formatTag = 1;
    format.channels = 1;
    format.bits = 16;
    format.rate = static_cast<uint32_t>(rate_);
    // The rate is kept if the converter accepts mono 16-bit at the source rate; otherwise
    // everything goes to 16 kHz.
    const bool keepRate = tavik::CheckFormat(format, false) == tavik::ConvertError::kNone;
    const int rate = keepRate ? rate_ : kStreamRate;
    const int channels = channels_ <= 2 ? channels_ : 1;
    copy_ = UnnamedFile(folder);
    if (copy_ < 0)
        return std::string("cannot make a working copy: ") + std::strerror(errno);
    // The resampler is built even when the rate is kept, but its failure only matters when
    // resampling.
    Resampler resampler(rate_, rate, channels);
    if (!keepRate && !resampler.ok())
        return "cannot resample from " + std::to_string(rate_) + " Hz";

    // A negative maxSeconds means no limit. For example, 3610 s at 16000 Hz allows 57,760,000
    // frames.
    const uint64_t maxFrames =
        maxSeconds < 0 ? UINT64_MAX : static_cast<uint64_t>(std::ceil(maxSeconds * rate));
    std::vector<double> in(static_cast<size_t>(kBlockFrames) * channels_);
    std::vector<double> mixed(static_cast<size_t>(kBlockFrames) * channels);
    const size_t room = static_cast<size_t>(kBlockFrames) * 4;
    std::vector<double> resampled(room * channels);
    std::vector<uint8_t> bytes;
    off_t at = kWavHeaderBytes;
    uint64_t written = 0, read = 0;
    SNDFILE* file = Sound(file_);

    // Trims to the frames still allowed, so a cut lands exactly on maxFrames. It checks the total
    // size before writing and counts only frames actually written.
    auto put = [&](const double* samples, size_t frames) -> std::string {
        frames = static_cast<size_t>(std::min<uint64_t>(frames, maxFrames - written));
        bytes.resize(frames * channels * 2);
        for (size_t i = 0; i < frames * channels; ++i)
            PutLe(&bytes[2 * i], static_cast<uint16_t>(ToSample(samples[i])), 2);
        if ((written + frames) * channels * 2 > kMaxDataBytes)
            return "too long: more than 4 GB of 16-bit samples";
        if (!WriteAll(copy_, bytes.data(), bytes.size(), &at))
            return std::string("cannot write the working copy: ") + std::strerror(errno);
        written += frames;
        return "";
    };

    bool more = true;
    // When a read gets nothing and no error occurred, the input has ended. The body still runs
    // once more with zero frames, so the resampler can be drained.
    while (more && written < maxFrames) {
        const sf_count_t got = sf_readf_double(file, in.data(), kBlockFrames);
        if (got <= 0) {
            if (sf_error(file) != SF_ERR_NO_ERROR)
                return "cannot read the samples (" + SoundError(file) + ")";
            more = false;
        }
        const size_t frames = got > 0 ? static_cast<size_t>(got) : 0;
        read += frames;
        const double* block = in.data();
        // More than two channels are averaged. For example, six channels that each hold 0.6 give
        // 0.6.
        if (channels != channels_) {
            for (size_t f = 0; f < frames; ++f) {
                double sum = 0;
                for (int c = 0; c < channels_; ++c)
                    sum += in[f * channels_ + c];
                mixed[f] = sum / channels_;
            }
            block = mixed.data();
        }
        std::string error;
        if (keepRate) {
            error = put(block, frames);
        } else {
            // Until the block is taken; at the end, until the resampler is drained.
            size_t taken = 0;
            for (;;) {
                size_t used = 0;
                const long made =
                    more ? resampler.Process(block + taken * channels, frames - taken, &used,
                                             resampled.data(), room)
                         : resampler.Process(nullptr, 0, &used, resampled.data(), room);
                if (made < 0)
                    return "cannot resample from " + std::to_string(rate_) + " Hz";
                // soxr taking nothing and making nothing while input remains means no progress;
                // this stops an endless loop.
                if (more && used == 0 && made == 0)
                    return "cannot resample from " + std::to_string(rate_) + " Hz";
                taken += used;
                error = put(resampled.data(), static_cast<size_t>(made));
                if (!error.empty() || written >= maxFrames)
                    break;
                // While feeding, the loop repeats until the whole block is taken. When draining,
                // it repeats until soxr makes no more frames.
                if (more ? taken >= frames : made == 0)
                    break;
            }
        }
        if (!error.empty())
            return error;
        // Progress is reported only when the length is known; read counts source frames, not
        // output frames.
        if (progress && frames_ > 0)
            progress(std::min(1.0, static_cast<double>(read) / static_cast<double>(frames_)));
    }

    uint8_t header[kWavHeaderBytes];
    // This fits in 32 bits because put refused anything past kMaxDataBytes. The header goes in the
    // gap left at offset 0.
    const uint32_t data = static_cast<uint32_t>(written * channels * 2);
    MakeWavHeader(header, static_cast<uint32_t>(rate), static_cast<uint32_t>(channels), data);
    off_t start = 0;
    if (!WriteAll(copy_, header, sizeof header, &start))
        return std::string("cannot write the working copy: ") + std::strerror(errno);
    return "";
}

}  // namespace mv2
