/*
 * Reads a RIFF/WAVE file, stream or in-memory image of 16-bit PCM, finds its fmt and data chunks,
 * and turns the samples into 16 kHz mono output. Each path walks the chunk list, keeps the last
 * fmt record seen, and at the first data chunk hands a MonoSource over that chunk to
 * ConvertFrames, which copies at 16 kHz or calls Resample. Stereo frames are mixed to mono: while
 * reading for files, and in place inside the caller's buffer for images. The extern "C" entry
 * points at the end map allocation failure to an error code.
 */
#include "wav_walk.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "mavo2/mavo2.h"
#include "resampler.h"

namespace mavo2 {
namespace {

// The first 18 bytes of a fmt chunk (WAVEFORMATEX without its extra bytes).
constexpr int kFormatRecordSize = 18;

// Only the fields the conversion needs: format tag (offset 0), channels (2), sample rate (4) and
// bits per sample (14); byte rate and block align are not read.
struct Format {
    uint16_t tag = 0;
    uint16_t channels = 0;
    uint32_t rate = 0;
    uint16_t bits = 0;
};

// Little-endian reads, independent of host byte order; p[1] is promoted to int before the shift.
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

Format ParseFormat(const uint8_t* record) {
    Format f;
    f.tag = Le16(record);
    f.channels = Le16(record + 2);
    f.rate = Le32(record + 4);
    f.bits = Le16(record + 14);
    return f;
}

// Averages one stereo frame. The int32 sum cannot overflow, and the arithmetic shift rounds toward
// negative infinity: 32767 + 32767 gives 32767, -3 + 0 gives -2.
int16_t MixPair(const uint8_t* p) {
    int32_t left = static_cast<int16_t>(Le16(p));
    int32_t right = static_cast<int16_t>(Le16(p + 2));
    return static_cast<int16_t>((left + right) >> 1);
}

bool IsId(const uint8_t* id, const char* name) {
    return std::memcmp(id, name, 4) == 0;
}

// ---- file ----

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Thin wrapper that does not own the FILE; Read succeeds only when all n bytes arrive.
class FileReader {
  public:
    explicit FileReader(FILE* f) : f_(f) {}
    bool Read(void* dst, size_t n) { return std::fread(dst, 1, n, f_) == n; }
    bool Skip(uint32_t n) {
        // A seek past the end succeeds; the next read then fails, which the walk reports.
        return n == 0 || fseeko(f_, static_cast<off_t>(n), SEEK_CUR) == 0;
    }
    FILE* Handle() const { return f_; }

  private:
    FILE* f_;
};

// frameBytes_ is 2 for mono and 4 for stereo; ConvertFileData builds this only after checking
// channels is 1 or 2, and buf_ holds 4096 stereo frames.
class FileMonoSource final : public MonoSource {
  public:
    FileMonoSource(FILE* f, int channels) : f_(f), frameBytes_(2 * channels) {}

    int32_t Read(int16_t* dst, int32_t count) override {
        int32_t done = 0;
        while (done < count) {
            const int32_t want = std::min(count - done, kChunkFrames);
            const size_t bytes = static_cast<size_t>(want) * frameBytes_;
            // Bytes of a trailing partial frame are consumed but not counted as a frame.
            const size_t got = std::fread(buf_, 1, bytes, f_);
            const int32_t frames = static_cast<int32_t>(got / frameBytes_);
            const uint8_t* p = buf_;
            if (frameBytes_ == 4) {
                for (int32_t i = 0; i < frames; ++i, p += 4)
                    dst[done + i] = MixPair(p);
            } else {
                for (int32_t i = 0; i < frames; ++i, p += 2) {
                    dst[done + i] = static_cast<int16_t>(Le16(p));
                }
            }
            done += frames;
            // A short fread means end of file or error, so the loop stops and the caller sees
            // fewer frames than requested.
            if (got < bytes)
                break;
        }
        return done;
    }

  private:
    static constexpr int32_t kChunkFrames = 4096;
    FILE* f_;
    const int frameBytes_;
    uint8_t buf_[kChunkFrames * 4];
};

// Copies (at 16 kHz) or converts `frames` mono frames of `source` into at most `maxOut`
// samples.
struct Converted {
    enum Status { kOk, kShort, kRateNotConverted } status;
    int32_t count;  // samples written (maxOut itself when it is 0 or less)
};

// At 16 kHz the copy takes min(frames, maxOut) samples, e.g. 48000 frames with maxOut 32000 copies
// 32000. Otherwise the output count comes from OutputLength, e.g. 48000 frames at 48 kHz give
// 16000, again limited by maxOut.
Converted ConvertFrames(uint32_t rate, int64_t frames, MonoSource& source, int16_t* out,
                        int32_t maxOut) {
    if (rate == static_cast<uint32_t>(kOutputRate)) {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(frames, maxOut));
        if (n <= 0)
            return {Converted::kOk, n};
        return {source.Read(out, n) == n ? Converted::kOk : Converted::kShort, n};
    }
    // Rates above INT32_MAX would turn negative as int32, so they are treated as unsupported
    // without a lookup.
    const RateSpec* spec = rate <= 0x7fffffffu ? FindRateSpec(static_cast<int32_t>(rate)) : nullptr;
    if (spec == nullptr)
        return {Converted::kRateNotConverted, 0};
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(OutputLength(*spec, frames), maxOut));
    if (n <= 0)
        return {Converted::kOk, n};
    // The stated data size is trusted only as far as the outputs need the frames: a file that
    // ends before them is refused like a short copy at 16 kHz.
    return {Resample(*spec, frames, source, out, n) == n ? Converted::kOk : Converted::kShort, n};
}

int32_t ConvertFileData(FILE* f, const Format& format, uint32_t dataSize, int16_t* out,
                        int32_t maxOut) {
    // The byte size is cut to whole samples and then whole frames: 10 stereo bytes give 5 samples
    // and 2 frames.
    const uint32_t samples = dataSize / 2;
    int64_t frames;
    if (format.channels == 2) {
        frames = samples / 2;
    } else if (format.channels == 1) {
        frames = samples;
    } else {
        return kFileBadChannels;
    }
    FileMonoSource source(f, format.channels);
    const Converted c = ConvertFrames(format.rate, frames, source, out, maxOut);
    switch (c.status) {
        case Converted::kShort:
            return kFileShortData;
        case Converted::kRateNotConverted:
            return kFileUnsupportedRate;
        default:
            return c.count;
    }
}

// ---- image ----

class ImageMonoSource final : public MonoSource {
  public:
    ImageMonoSource(const uint8_t* data, int64_t frames) : p_(data), left_(frames) {}
    int32_t Read(int16_t* dst, int32_t count) override {
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(count, left_));
        for (int32_t i = 0; i < n; ++i, p_ += 2)
            dst[i] = static_cast<int16_t>(Le16(p_));
        left_ -= n;
        return n;
    }

  private:
    const uint8_t* p_;
    int64_t left_;
};

}  // namespace

// Encodes a UTF-16 path as UTF-8 bytes. A lone low surrogate in DC80..DCFF stands for one raw byte
// 0x80..0xFF and is written back as that byte; any other unpaired surrogate makes the path
// refused.
bool Utf16PathToBytes(const char16_t* path, std::string* bytes) {
    bytes->clear();
    for (const char16_t* p = path; *p != 0; ++p) {
        uint32_t c = *p;
        // A valid pair combines into one code point: D83D DE00 gives 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600. A NUL in p[1] fails the range test, so the read stays within the
        // string.
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            bytes->push_back(static_cast<char>(c - 0xDC00));
            continue;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            return false;
        }
        // Standard UTF-8 lengths by range; U+00E9 becomes 0xC3 0xA9.
        if (c < 0x80) {
            bytes->push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            bytes->push_back(static_cast<char>(0xC0 | (c >> 6)));
            bytes->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            bytes->push_back(static_cast<char>(0xE0 | (c >> 12)));
            bytes->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            bytes->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            bytes->push_back(static_cast<char>(0xF0 | (c >> 18)));
            bytes->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            bytes->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            bytes->push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

int32_t ConvertWaveFile(const char* fileName, int16_t* out, int32_t maxOut) {
    // The "e" mode letter asks glibc for close-on-exec; the 64 KiB buffer serves the many small
    // header reads and the chunked sample reads.
    FilePtr file(std::fopen(fileName, "rbe"));
    if (!file)
        return kFileCannotOpen;
    std::setvbuf(file.get(), nullptr, _IOFBF, 1 << 16);
    return ConvertWaveStream(file.get(), out, maxOut);
}

int32_t ConvertWaveStream(FILE* stream, int16_t* out, int32_t maxOut) {
    FileReader in(stream);

    uint8_t id[4];
    uint8_t word[4];
    if (!in.Read(id, 4) || !IsId(id, "RIFF"))
        return kFileNotWave;
    if (!in.Read(word, 4))
        return kFileNotWave;  // RIFF size, not needed for streaming
    if (!in.Read(id, 4) || !IsId(id, "WAVE"))
        return kFileNotWave;
    if (!in.Read(id, 4))
        return kFileNotWave;

    Format format;
    bool haveFormat = false;
    // Each pass starts with the chunk id already read, reads the size and either consumes the body
    // or returns. Chunks after the first data chunk are never read.
    for (;;) {
        if (!in.Read(word, 4))
            return kFileNotWave;
        const uint32_t size = Le32(word);
        if (IsId(id, "fmt ")) {
            // Zero-filling makes a short fmt chunk parse missing fields as 0: a 14-byte record
            // leaves bits at 0 and ends as kFileNot16Bit.
            uint8_t record[kFormatRecordSize] = {};
            const uint32_t n = std::min<uint32_t>(size, kFormatRecordSize);
            if (!in.Read(record, n) || !in.Skip(size - n))
                return kFileNotWave;
            format = ParseFormat(record);
            if (format.tag != 1)
                return kFileNotPcm;
            if (format.bits != 16)
                return kFileNot16Bit;
            haveFormat = true;
        } else if (IsId(id, "data")) {
            // Without a fmt chunk first there is no format to convert from.
            if (!haveFormat)
                return kFileNotPcm;
            // The stream is now at the first data byte, which FileMonoSource reads from directly.
            return ConvertFileData(stream, format, size, out, maxOut);
        } else if (!in.Skip(size)) {
            return kFileNotWave;
        }
        if (!in.Read(id, 4))
            return kFileNotWave;
    }
}

int32_t ConvertWaveImage(uint8_t* wav, int32_t length, int16_t* out, int32_t maxOut) {
    // A buffer of 4 bytes or less, or one not starting with "RIFF", is not a wave; 5 to 11 bytes
    // after "RIFF" are truncated.
    if (wav == nullptr || length <= 4 || !IsId(wav, "RIFF"))
        return kImageNotWave;
    if (length < 12)
        return kImageTruncated;
    if (!IsId(wav + 8, "WAVE"))
        return kImageNotWave;

    Format format;
    bool haveFormat = false;
    // pos is 64-bit so that adding a 32-bit chunk size cannot overflow; a pos past the end makes
    // length - pos negative and the next pass reports truncation.
    int64_t pos = 12;
    for (;;) {
        if (length - pos < 8)
            return kImageTruncated;
        const uint8_t* id = wav + pos;
        const uint32_t size = Le32(wav + pos + 4);
        pos += 8;
        if (IsId(id, "fmt ")) {
            uint8_t record[kFormatRecordSize] = {};
            const uint32_t n = std::min<uint32_t>(size, kFormatRecordSize);
            if (length - pos < n)
                return kImageTruncated;
            std::memcpy(record, wav + pos, n);
            format = ParseFormat(record);
            if (format.tag != 1)
                return kImageNotPcm;
            if (format.bits != 16)
                return kImageNot16Bit;
            haveFormat = true;
        } else if (IsId(id, "data")) {
            if (!haveFormat)
                return kImageNotPcm;
            uint8_t* data = wav + pos;
            // A stated size larger than what is left of the buffer is cut to the bytes actually
            // present.
            const int64_t dataSize = std::min<int64_t>(size, length - pos);
            int64_t frames = dataSize / 2;
            if (format.channels == 2) {
                // The mono mix is written over the front of the data chunk.
                frames /= 2;
                // Frame i is read from bytes 4i..4i+3 and written to 2i..2i+1, which are never
                // past bytes already read, so no unread frame is overwritten.
                for (int64_t i = 0; i < frames; ++i) {
                    const int16_t m = MixPair(data + 4 * i);
                    data[2 * i] = static_cast<uint8_t>(m & 0xFF);
                    data[2 * i + 1] = static_cast<uint8_t>((static_cast<uint16_t>(m) >> 8) & 0xFF);
                }
            }
            ImageMonoSource source(data, frames);
            const Converted c = ConvertFrames(format.rate, frames, source, out, maxOut);
            // Every frame is in memory, so the only failure is a rate without conversion.
            return c.status == Converted::kOk ? c.count : kImageUnsupportedRate;
        }
        // After a fmt chunk this steps over its full stated size, not only the 18 bytes parsed.
        pos += size;
    }
}

}  // namespace mavo2

// Any path that cannot be turned into bytes is reported as a file that cannot be opened.
int32_t fsconv16_for_wave_file(const char16_t* path, int16_t* out, int32_t maxOut) {
    std::string name;
    if (path == nullptr || !mavo2::Utf16PathToBytes(path, &name))
        return mavo2::kFileCannotOpen;
    try {
        return mavo2::ConvertWaveFile(name.c_str(), out, maxOut);
    } catch (const std::bad_alloc&) {
        // Only the converter's working tables are allocated here.
        return mavo2::kFileShortData;
    }
}

// The caller keeps ownership of the stream; it is read from its current position and never closed
// here.
int32_t fsconv16_for_wave_stream(FILE* stream, int16_t* out, int32_t maxOut) {
    if (stream == nullptr)
        return mavo2::kFileCannotOpen;
    try {
        return mavo2::ConvertWaveStream(stream, out, maxOut);
    } catch (const std::bad_alloc&) {
        return mavo2::kFileShortData;
    }
}

// Allocation failure is reported with the same code as an unsupported rate.
int32_t mavo2_fsconv16(uint8_t* wav, int32_t length, int16_t* out, int32_t maxOut) {
    try {
        return mavo2::ConvertWaveImage(wav, length, out, maxOut);
    } catch (const std::bad_alloc&) {
        return mavo2::kImageUnsupportedRate;
    }
}
