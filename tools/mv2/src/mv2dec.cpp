// mv2dec: decodes a .mv2 stream into a 16 kHz mono 16-bit WAV file.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "mavo2/mavo2.h"
#include "progress.h"
#include "ripping/atomic_file.h"
#include "tool_text.h"
#include "wav_header.h"

namespace {

constexpr char kTool[] = "mv2dec";
constexpr char kUsage[] = "Usage: mv2dec IN.mv2 OUT.wav\n";
constexpr char kHelp[] =
    "Usage: mv2dec IN.mv2 OUT.wav\n"
    "Decodes a .mv2 stream into a WAV file: PCM, 16 kHz, mono, 16-bit.\n"
    "\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "The decoded audio starts 256 samples late and fills whole frames of 768 samples.\n"
    "OUT.wav is written in full or not at all.\n"
    "\n"
    "Exit status: 0 done, 1 IN.mv2 cannot be decoded or OUT.wav cannot be written,\n"
    "2 wrong usage.\n";

// A stream is a 4-byte header and at most 2^24 - 1 bytes of frames.
constexpr size_t kMaxStream = (size_t{1} << 24) + 3;
constexpr int32_t kFrame = 768;
// Bytes per second at the standard rate; longer inputs get a progress bar.
constexpr double kStandardBytesPerSecond = 32 * 1024 / 8.0;
constexpr double kProgressSeconds = 5.0;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

// Reads the whole file; returns 0, an errno value, or -1 when it is too long to be a stream.
int ReadStream(const std::filesystem::path& path, std::vector<uint8_t>* bytes) {
    std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rbe"));
    if (!file)
        return errno;
    struct stat st;
    if (::fstat(::fileno(file.get()), &st) != 0)
        return errno;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (static_cast<uint64_t>(st.st_size) > kMaxStream)
        return -1;
    bytes->resize(static_cast<size_t>(st.st_size));
    bytes->resize(std::fread(bytes->data(), 1, bytes->size(), file.get()));
    return std::ferror(file.get()) ? EIO : 0;
}

// Writes the 16 kHz mono WAV file in full or not at all. Returns 0 or an errno value.
int WriteWav(const std::filesystem::path& path, const int16_t* samples, int32_t count,
             mv2::ProgressBar& bar) {
    const uint32_t dataSize = static_cast<uint32_t>(count) * 2;
    uint8_t header[mv2::kWavHeaderBytes];
    mv2::MakeWavHeader(header, 16000, 1, dataSize);

    tavik::AtomicFile file;
    int err = file.Open(path);
    if (err == 0)
        err = file.Write(header, sizeof header);
    constexpr int32_t kChunk = 1 << 16;
    std::vector<uint8_t> bytes(2 * kChunk);
    for (int32_t at = 0; err == 0 && at < count; at += kChunk) {
        const int32_t n = std::min(kChunk, count - at);
        for (int32_t i = 0; i < n; ++i)
            mv2::PutLe(&bytes[2 * i], static_cast<uint16_t>(samples[at + i]), 2);
        err = file.Write(bytes.data(), 2 * static_cast<size_t>(n));
        bar.Set(0.8 + 0.2 * (at + n) / count, "writing");
    }
    if (err == 0)
        err = file.Commit();
    return err;
}

}  // namespace

int main(int argc, char** argv) {
    mv2::CommandLine commandLine;
    const int parsed = mv2::ParseCommandLine(argc, argv, kTool, kUsage, kHelp, false, &commandLine);
    if (parsed >= 0)
        return parsed;
    const std::filesystem::path in = commandLine.files[0], out = commandLine.files[1];

    std::vector<uint8_t> stream;
    const int readError = ReadStream(in, &stream);
    if (readError == -1)
        return mv2::Refuse(kTool, in, "not a .mv2 stream (longer than any stream)");
    if (readError != 0)
        return mv2::Refuse(kTool, in, std::string("cannot open: ") + std::strerror(readError));
    if (stream.size() < 4 || stream[0] != 1)
        return mv2::Refuse(kTool, in, "not a .mv2 stream");

    mv2::ProgressBar bar(mv2::StderrIsTerminal() &&
                         static_cast<double>(stream.size()) / kStandardBytesPerSecond >
                             kProgressSeconds);
    bar.Set(0.0, "decoding");
    // The stream does not say how many frames it holds. Guess from the long-play frame size
    // (98 bytes) and decode again with twice the room while the room runs out; the buffer is
    // left uninitialised, so room never used costs no memory.
    const int64_t payload = static_cast<int64_t>(stream.size()) - 4;
    const int64_t maxFrames = payload / 5 + 1;  // a frame is at least a check byte and 4 bytes
    int64_t frames = payload / 98 + 1;
    std::unique_ptr<int16_t[]> pcm;
    int32_t count;
    for (;;) {
        const int64_t capacity = frames * kFrame;
        if (capacity > INT32_MAX)
            return mv2::Refuse(kTool, in, "too long to decode into one WAV file");
        pcm.reset(new (std::nothrow) int16_t[static_cast<size_t>(capacity)]);
        if (!pcm)
            return mv2::Refuse(kTool, in, "not enough memory");
        count = pf_decaller_mem(stream.data(), static_cast<int32_t>(stream.size()), pcm.get(),
                                static_cast<int32_t>(capacity));
        if (count != -1 || frames >= maxFrames)
            break;
        frames = std::min(frames * 2, maxFrames);
    }
    if (count < 0)
        return mv2::Refuse(kTool, in, "not a .mv2 stream, or a damaged one");
    if (static_cast<uint64_t>(count) * 2 + 36 > UINT32_MAX) {
        return mv2::Refuse(kTool, in, "too long to decode into one WAV file");
    }
    bar.Set(0.8, "writing");
    int writeError;
    {
        const mv2::SignalsHeld writing;
        writeError = WriteWav(out, pcm.get(), count, bar);
    }
    bar.Finish();
    if (writeError != 0) {
        return mv2::Refuse(kTool, out, std::string("cannot write: ") + std::strerror(writeError));
    }
    return mv2::kExitOk;
}
