#include "ripping/convert.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "codec_ops.h"
#include "file_names.h"
#include "mavo2/mavo2.h"
#include "ripping/atomic_file.h"
#include "trace.h"

namespace tavik {
namespace {

constexpr uint32_t kConverterRates[] = {48000, 44100, 32000, 22050, 16000, 11025};

// Above bit rate 31 a track keeps at most 3600 seconds of 16 kHz samples (7200 half-seconds).
constexpr int64_t kHourHalfSeconds = 7199;
constexpr int64_t kHourBytes = 115200000;
// Room the check decode needs beyond the samples: the frame padding and the coder's delay.
constexpr int32_t kDecodeSlack = 1536;
// The stream header holds the payload length in 24 bits.
constexpr int64_t kMaxPayload = 0xFFFFFF;

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

// Reads exactly n bytes at `offset`; false at the end of the file or on an error (errno set,
// or 0 at the end).
bool ReadAt(int fd, void* dst, size_t n, uint64_t offset) {
    char* p = static_cast<char*>(dst);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got == 0)
                errno = 0;
            return false;
        }
        p += got;
        n -= static_cast<size_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    return true;
}

// The 16 kHz samples the converter gives for a complete file of this format, before the
// buffer limit: trunc(frames / rate × 16000), or the frames themselves at 16 kHz.
int64_t ConvertedLength(const WaveInfo& w) {
    const int64_t frames = (w.dataSize / 2) / w.channels;
    if (w.rate == 16000)
        return frames;
    return static_cast<int64_t>(static_cast<double>(frames) / w.rate * 16000.0);
}

int64_t EncoderPayloadRoom(int bitRate, int32_t samples) {
    return static_cast<int64_t>(bitRate) * 128 * ((static_cast<int64_t>(samples) + 16766) / 16000);
}

// The level control multiplies the samples by 0.9 for the first encoding and by a further 0.95
// for every encoding after, truncating each time.
void ApplyLevel(int16_t* samples, int32_t n, int pass) {
    for (int32_t i = 0; i < n; ++i) {
        int16_t v = static_cast<int16_t>(static_cast<int32_t>(samples[i] * 0.9));
        for (int p = 1; p < pass; ++p)
            v = static_cast<int16_t>(static_cast<int32_t>(v * 0.95));
        samples[i] = v;
    }
}

bool Clips(const int16_t* samples, int32_t n) {
    return std::any_of(samples, samples + n, [](int16_t v) { return v == 32767 || v <= -32767; });
}

}  // namespace

double WaveInfo::Seconds() const {
    const uint64_t perSecond = static_cast<uint64_t>(rate) * channels * (bits / 8);
    return perSecond == 0 ? 0.0 : static_cast<double>(dataSize) / static_cast<double>(perSecond);
}

namespace {

// The chunk walk over a file of `fileSize` bytes; `read(buffer, n, offset)` reads exactly n
// bytes at offset, or fails with errno set (0 when the file ends first).
template <class ReadAt>
WaveProbe WalkWave(uint64_t fileSize, ReadAt read) {
    WaveProbe probe;
    auto fail = [&probe](ConvertError e, int sys = 0) {
        probe.error = e;
        probe.sysError = sys;
        return probe;
    };
    WaveInfo& w = probe.info;
    w.fileSize = fileSize;

    uint8_t header[12];
    if (w.fileSize <= 8)
        return fail(ConvertError::kNotWave);
    if (!read(header, std::min<uint64_t>(12, w.fileSize), 0)) {
        return errno ? fail(ConvertError::kCannotOpen, errno) : fail(ConvertError::kNotWave);
    }
    if (std::memcmp(header, "RIFF", 4) != 0)
        return fail(ConvertError::kNotWave);
    w.riffSize = Le32(header + 4);
    if (w.fileSize != static_cast<uint64_t>(w.riffSize) + 8) {
        return fail(ConvertError::kSizeMismatch);
    }
    if (w.fileSize < 12 || std::memcmp(header + 8, "WAVE", 4) != 0) {
        return fail(ConvertError::kNotWave);
    }

    bool haveFormat = false, haveData = false;
    for (uint64_t pos = 12; pos + 8 <= w.fileSize;) {
        uint8_t chunk[8];
        if (!read(chunk, 8, pos))
            return fail(ConvertError::kCannotOpen, errno);
        const uint32_t size = Le32(chunk + 4);
        pos += 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
            uint8_t f[16];
            if (!read(f, 16, pos)) {
                if (errno)
                    return fail(ConvertError::kCannotOpen, errno);
                break;  // the chunk runs past the end of the file
            }
            w.formatTag = Le16(f);
            w.channels = Le16(f + 2);
            w.rate = Le32(f + 4);
            w.byteRate = Le32(f + 8);
            w.blockAlign = Le16(f + 12);
            w.bits = Le16(f + 14);
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0 && !haveData) {
            // The converter reads the first data chunk; size the buffer by that one too.
            w.dataSize = size;
            haveData = true;
        }
        pos += size;
    }
    if (!haveFormat)
        return fail(ConvertError::kNoFormat);
    if (!haveData)
        return fail(ConvertError::kNoData);
    return probe;
}


}  // namespace

WaveProbe ProbeWave(const std::filesystem::path& path) {
    WaveProbe probe;
    auto fail = [&probe](ConvertError e, int sys = 0) {
        probe.error = e;
        probe.sysError = sys;
        return probe;
    };
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0)
        return fail(ConvertError::kCannotOpen, errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0)
        return fail(ConvertError::kCannotOpen, errno);
    if (S_ISDIR(st.st_mode))
        return fail(ConvertError::kCannotOpen, EISDIR);
    return WalkWave(static_cast<uint64_t>(st.st_size),
                    [&fd](void* buffer, size_t n, uint64_t offset) {
                        return ReadAt(fd.get(), buffer, n, offset);
                    });
}

WaveProbe ProbeWaveBytes(std::string_view bytes) {
    return WalkWave(bytes.size(), [bytes](void* buffer, size_t n, uint64_t offset) {
        if (offset > bytes.size() || n > bytes.size() - offset) {
            errno = 0;
            return false;
        }
        std::memcpy(buffer, bytes.data() + offset, n);
        return true;
    });
}

ConvertError CheckFormat(const WaveInfo& w, bool strict) {
    if (strict) {
        const bool cdRip = w.formatTag == 1 && w.channels == 2 && w.rate == 44100 &&
                           w.byteRate == 176400 && w.blockAlign == 4 && w.bits == 16;
        return cdRip ? ConvertError::kNone : ConvertError::kFormat;
    }
    if (w.formatTag != 1)
        return ConvertError::kNotPcm;
    if (w.bits != 16)
        return ConvertError::kNot16Bit;
    if (w.channels != 1 && w.channels != 2)
        return ConvertError::kChannels;
    if (std::find(std::begin(kConverterRates), std::end(kConverterRates), w.rate) ==
        std::end(kConverterRates)) {
        return ConvertError::kRate;
    }
    return ConvertError::kNone;
}

const CodecOps& Mavo2Codec() {
    static const CodecOps ops = {fsconv16_for_wave_file, mavo2_filter, pf_encaller_mem,
                                 pf_decaller_mem};
    return ops;
}

ConvertResult ConvertWaveWith(const CodecOps& codec, const std::filesystem::path& wavPath,
                              int bitRate, const std::filesystem::path& outPath,
                              const ConvertOptions& options) {
    ConvertResult r;
    auto fail = [&r](ConvertError e, int32_t code = 0, int sys = 0) {
        r.error = e;
        r.code = code;
        r.sysError = sys;
        return r;
    };
    auto stage = [&options](ConvertStage s, int pass) {
        if (options.progress)
            options.progress(s, pass);
    };
    try {
        const WaveProbe probe = ProbeWave(wavPath);
        r.wave = probe.info;
        const ConvertError format = probe.error != ConvertError::kNone
                                        ? probe.error
                                        : CheckFormat(probe.info, !options.anyRate);
        if (format != ConvertError::kNone) {
            Trace(" + ERROR: Format error.");
            return fail(format, 0, probe.sysError);
        }
        const WaveInfo& w = probe.info;

        // Buffer for the 16 kHz samples, in half-seconds: a = ceil(values / (values per
        // half-second)), values being the 16-bit values of the data chunk. For a CD rip that is
        // (values + 44099) / 44100, 16000 bytes per half-second.
        const int64_t values = (static_cast<int64_t>(w.dataSize) + 1) / 2;
        const int64_t valuesPerSecond = static_cast<int64_t>(w.rate) * w.channels;
        const int64_t halfSeconds = (2 * values + valuesPerSecond - 1) / valuesPerSecond;
        int64_t bytes = halfSeconds * 16000;
        if (bitRate > 31 && halfSeconds > kHourHalfSeconds) {
            r.cutToHour = bytes > kHourBytes;  // exactly an hour loses nothing
            bytes = kHourBytes;
            Trace(" + WARNING: dataSize limited 60min.");
        }
        const int64_t capacity = (bytes + 1) / 2;

        // Refusals the encoder would make only after the whole track was converted: no room
        // at all, or a stream longer than its header can state.
        if (bitRate <= 0)
            return fail(ConvertError::kEncode);
        const int64_t expected = std::min(ConvertedLength(w), capacity);
        if (capacity + kDecodeSlack > INT32_MAX ||
            EncoderPayloadRoom(bitRate, static_cast<int32_t>(expected)) > kMaxPayload) {
            return fail(ConvertError::kTooLong);
        }

        // One buffer takes the converted samples, then the check decode (which needs
        // kDecodeSlack more): a further encoding converts the file again instead of keeping a
        // second copy of a track of up to an hour.
        const std::u16string path16 = PathToUtf16(wavPath);
        std::unique_ptr<int16_t[]> pcm(new int16_t[capacity + kDecodeSlack]);
        std::unique_ptr<uint8_t[]> stream;
        int32_t n = 0, length = 0, room = 0;
        for (int pass = 1;; ++pass) {
            stage(ConvertStage::kResampling, pass);
            const int32_t got =
                codec.resample(path16.c_str(), pcm.get(), static_cast<int32_t>(capacity));
            if (got < 0)
                return fail(ConvertError::kResample, got);
            if (pass > 1 && got != n)
                return fail(ConvertError::kResample, got);  // file changed
            n = got;
            if (n >= 42) {
                stage(ConvertStage::kFiltering, pass);
                const int32_t filtered = codec.filter(pcm.get(), n);
                if (filtered != 1)
                    return fail(ConvertError::kFilter, filtered);
            }
            ApplyLevel(pcm.get(), n, pass);
            if (pass == 1) {
                const int64_t payload = EncoderPayloadRoom(bitRate, n);
                room = static_cast<int32_t>(payload > kMaxPayload ? 4 : 4 + payload);
                stream.reset(new uint8_t[room]);
            }
            stage(ConvertStage::kEncoding, pass);
            length = codec.encode(pcm.get(), n, stream.get(), room, bitRate);
            if (length < 0)
                return fail(ConvertError::kEncode, length);
            stage(ConvertStage::kChecking, pass);
            const int32_t decoded = codec.decode(stream.get(), length, pcm.get(), n + kDecodeSlack);
            if (decoded < 0)
                return fail(ConvertError::kDecode, decoded);
            r.passes = pass;
            if (!Clips(pcm.get(), decoded))
                break;
        }

        stage(ConvertStage::kWriting, r.passes);
        AtomicFile out;
        int err = out.Open(outPath);
        if (err == 0)
            err = out.Write(stream.get(), static_cast<size_t>(length));
        if (err == 0)
            err = out.Commit();
        if (err != 0)
            return fail(ConvertError::kCannotWrite, 0, err);
        r.samples = n;
        r.bytes = length;
        return r;
    } catch (const std::bad_alloc&) {
        return fail(ConvertError::kNoMemory);
    }
}

ConvertResult ConvertWave(const std::filesystem::path& wavPath, int bitRate,
                          const std::filesystem::path& outPath, const ConvertOptions& options) {
    return ConvertWaveWith(Mavo2Codec(), wavPath, bitRate, outPath, options);
}

}  // namespace tavik

int convert_wave_to_mavo2(const std::filesystem::path& wavPath, int bitRate,
                          const std::filesystem::path& outPath) {
    return tavik::ConvertWave(wavPath, bitRate, outPath).ok() ? 1 : 0;
}
