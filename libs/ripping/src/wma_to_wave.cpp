/*
 * Turns a FLAC file into CD-format WAV in two steps. Open builds a libFLAC stream decoder on the
 * file and reads its metadata, accepting only a STREAMINFO block of 44.1 kHz, stereo, 16-bit.
 * Convert writes a zero-size header, then pulls one frame at a time; OnWrite interleaves both
 * channels as little-endian 16-bit samples into the output and counts the bytes. The header is
 * then rewritten with the real size. Reader carries the state that the converter and the decoder
 * callbacks share through libFLAC's client-data pointer. Calls go Open, Convert, Close; Convert
 * without a successful Open returns kConvNotOpen.
 */
#include "wma_to_wave.h"

#include <FLAC/stream_decoder.h>

#include <strings.h>
#include <cstdio>
#include <cstring>
#include <vector>

#include "trace.h"

namespace tavik {
namespace {

void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};

}  // namespace

void WriteCdWaveHeader(uint8_t h[kWaveHeaderSize], uint32_t dataSize) {
    std::memcpy(h, "RIFF", 4);
    // The RIFF size counts everything after its first 8 bytes: 36 header bytes plus the data, e.g.
    // one second of audio (176400) gives 176436.
    Put32(h + 4, dataSize + 36);
    std::memcpy(h + 8, "WAVE", 4);
    std::memcpy(h + 12, "fmt ", 4);
    Put32(h + 16, 16);
    Put16(h + 20, 1);
    Put16(h + 22, 2);
    Put32(h + 24, 44100);
    // 44100 samples × 2 channels × 2 bytes; the block align below is 2 channels × 2 bytes.
    Put32(h + 28, 176400);
    Put16(h + 32, 4);
    Put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    Put32(h + 40, dataSize);
}

// The synchronous reader: libFLAC's stream decoder, pulled one frame at a time.
struct CWmaToWaveConverter::Reader {
    FLAC__StreamDecoder* decoder = nullptr;
    bool formatOk = false;
    bool gotInfo = false;
    bool writeFailed = false;
    std::FILE* out = nullptr;
    uint64_t dataBytes = 0;
    std::vector<uint8_t> block;

    // Covers a Reader dropped by a failed Open; Close nulls the decoder first, so it is not
    // finished twice.
    ~Reader() {
        if (decoder) {
            FLAC__stream_decoder_finish(decoder);
            FLAC__stream_decoder_delete(decoder);
        }
    }

    static FLAC__StreamDecoderWriteStatus OnWrite(const FLAC__StreamDecoder*,
                                                  const FLAC__Frame* frame,
                                                  const FLAC__int32* const buffer[], void* self) {
        auto* r = static_cast<Reader*>(self);
        if (!r->out)
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;  // probing the header
        const unsigned n = frame->header.blocksize;
        // Checked per frame as well as in STREAMINFO. ABORT makes process_single return false, and
        // writeFailed then picks the code Convert returns.
        if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
            r->writeFailed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // Four bytes per stereo sample pair; the vector is reused across frames, so it reallocates
        // only when a frame is larger than any before.
        r->block.resize(static_cast<size_t>(n) * 4);
        uint8_t* p = r->block.data();
        for (unsigned i = 0; i < n; ++i) {
            // The cast keeps the low 16 bits of the sign-extended sample, which is its
            // two's-complement form, e.g. -1 becomes FF FF.
            Put16(p, static_cast<uint16_t>(buffer[0][i]));
            Put16(p + 2, static_cast<uint16_t>(buffer[1][i]));
            p += 4;
        }
        if (std::fwrite(r->block.data(), 1, r->block.size(), r->out) != r->block.size()) {
            r->writeFailed = true;
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        r->dataBytes += r->block.size();
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    static void OnMetadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* m, void* self) {
        auto* r = static_cast<Reader*>(self);
        if (m->type == FLAC__METADATA_TYPE_STREAMINFO) {
            const auto& si = m->data.stream_info;
            r->gotInfo = true;
            // The format is judged only from STREAMINFO, the one metadata block libFLAC passes to
            // this callback by default.
            r->formatOk = si.sample_rate == 44100 && si.channels == 2 && si.bits_per_sample == 16;
        }
    }

    static void OnError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void*) {
        TraceF(" CWmaToWaveConverter: stream error %s",
               FLAC__StreamDecoderErrorStatusString[status]);
    }
};

CWmaToWaveConverter::CWmaToWaveConverter() = default;
CWmaToWaveConverter::~CWmaToWaveConverter() = default;

int32_t CWmaToWaveConverter::Open(const std::filesystem::path& path) {
    // The old reader is dropped first, so a failed Open leaves the converter closed.
    reader_.reset();
    const std::string& s = path.native();
    if (s.empty())
        return kConvBadArgument;
    // Case-insensitive, so "HTTP" and "https" prefixes are refused too.
    if (s.size() >= 4 && strncasecmp(s.c_str(), "http", 4) == 0)
        return kConvNotSupported;
    auto reader = std::make_unique<Reader>();
    reader->decoder = FLAC__stream_decoder_new();
    if (!reader->decoder)
        return kConvFailed;
    // The Reader's address becomes the callbacks' client data. Moving the unique_ptr into reader_
    // later keeps that address, so the callbacks stay valid.
    if (FLAC__stream_decoder_init_file(reader->decoder, s.c_str(), &Reader::OnWrite,
                                       &Reader::OnMetadata, &Reader::OnError,
                                       reader.get()) != FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        TraceF(" CWmaToWaveConverter::Open() cannot open %s", s.c_str());
        return kConvFailed;
    }
    // gotInfo rejects a stream whose metadata ended without a STREAMINFO block.
    if (!FLAC__stream_decoder_process_until_end_of_metadata(reader->decoder) || !reader->gotInfo) {
        TraceF(" CWmaToWaveConverter::Open() %s is not a lossless rip", s.c_str());
        return kConvBadFormat;
    }
    if (!reader->formatOk) {
        TraceF(" CWmaToWaveConverter::Open() %s is not 44.1 kHz stereo 16-bit", s.c_str());
        return kConvBadFormat;
    }
    reader_ = std::move(reader);
    return kConvOk;
}

int32_t CWmaToWaveConverter::Convert(const std::filesystem::path& outputPath,
                                     const std::function<bool()>& cancelled,
                                     const std::function<void()>& between) {
    if (!reader_)
        return kConvNotOpen;
    // "wb" truncates any existing file at the output path.
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(outputPath.c_str(), "wb"));
    if (!out)
        return kConvCannotWrite;
    // Closes the file before removing it, and clears the reader's output so no later frame is
    // written to a closed stream.
    auto fail = [&](int32_t code) {
        out.reset();
        std::error_code ec;
        std::filesystem::remove(outputPath, ec);
        reader_->out = nullptr;
        return code;
    };
    uint8_t header[kWaveHeaderSize];
    // Placeholder with zero sizes; the real sizes are only known once every frame is decoded.
    WriteCdWaveHeader(header, 0);
    if (std::fwrite(header, 1, sizeof header, out.get()) != sizeof header)
        return fail(kConvCannotWrite);
    reader_->out = out.get();
    reader_->dataBytes = 0;
    for (;;) {
        if (cancelled && cancelled()) {
            Trace(" CWmaToWaveConverter::Convert() cancelled.");
            return fail(kConvCancelled);
        }
        // writeFailed is checked even on success, and it turns the result into kConvCannotWrite
        // rather than kConvFailed.
        if (!FLAC__stream_decoder_process_single(reader_->decoder) || reader_->writeFailed)
            return fail(reader_->writeFailed ? kConvCannotWrite : kConvFailed);
        const auto state = FLAC__stream_decoder_get_state(reader_->decoder);
        if (state == FLAC__STREAM_DECODER_END_OF_STREAM)
            break;
        // Relies on every libFLAC decoder state after END_OF_STREAM being an error state.
        if (state == FLAC__STREAM_DECODER_ABORTED || state > FLAC__STREAM_DECODER_END_OF_STREAM)
            return fail(kConvFailed);
        if (between)
            between();
    }
    reader_->out = nullptr;
    // A WAV data chunk cannot state more than 4 GiB; a CD holds far less.
    if (reader_->dataBytes > 0xFFFFFFFFull - 36)
        return fail(kConvBadFormat);
    WriteCdWaveHeader(header, static_cast<uint32_t>(reader_->dataBytes));
    if (std::fseek(out.get(), 0, SEEK_SET) != 0 ||
        std::fwrite(header, 1, sizeof header, out.get()) != sizeof header ||
        std::fflush(out.get()) != 0) {
        return fail(kConvCannotWrite);
    }
    // release() hands the FILE to fclose, so FileCloser does not close it again. An fclose failure
    // can mean buffered data was lost, so the file is removed.
    if (std::fclose(out.release()) != 0) {
        std::error_code ec;
        std::filesystem::remove(outputPath, ec);
        return kConvCannotWrite;
    }
    return kConvOk;
}

int32_t CWmaToWaveConverter::Close() {
    if (!reader_)
        return kConvOk;
    // The finish result is only traced; Close returns kConvOk either way.
    const bool ok = FLAC__stream_decoder_finish(reader_->decoder);
    FLAC__stream_decoder_delete(reader_->decoder);
    // Nulled so the Reader destructor does not finish or delete the decoder a second time.
    reader_->decoder = nullptr;
    reader_.reset();
    if (!ok)
        Trace(" CWmaToWaveConverter::Close() failed.");
    return kConvOk;
}

}  // namespace tavik
