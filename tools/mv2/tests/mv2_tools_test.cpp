// mv2enc and mv2dec as a user runs them: round trips at every rate, refusals with their
// one-line reasons and exit statuses, no half-written outputs, the progress bar on a terminal.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <sndfile.h>

#include <cstring>

#include "mavo2/mavo2.h"
#include "ripping/convert.h"
#include "testsupport/temp_env.h"
#include "testsupport/wav_image.h"

namespace {

namespace fs = std::filesystem;
using testsupport::wav::Wav;

// One run of a tool: its exit status and all it wrote to standard output and standard error, which
// the tests compare whole.
struct ToolRun {
    int status = -1;  // exit status, or -1 when the program did not exit normally
    std::string out, err;
};

// A file that cannot be opened reads as an empty string, so a tool that wrote nothing compares
// equal to "".
std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Bytes rather than text, for the byte-for-byte comparisons of streams and inputs.
std::vector<uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

// Runs bin/<tool> with `args`, standard output and error captured; `fileLimit` caps the size
// of any file it writes (a stand-in for a full disk); `input`, when given, is fed to its
// standard input through a pipe.
ToolRun RunTool(const char* tool, const std::vector<std::string>& args, long fileLimit = -1,
                const std::vector<uint8_t>* input = nullptr) {
    // Standard output and error go to files rather than pipes, so the parent only has to wait for
    // the child and read them afterwards.
    const fs::path dir = testsupport::ScratchDir("run");
    const fs::path outPath = dir / "stdout", errPath = dir / "stderr";
    const std::string program = (testsupport::BinDir() / tool).string();
    // execv takes a null-terminated array of char pointers; the strings stay owned by `program`
    // and `args`, which live on in the child up to the exec.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int feed[2] = {-1, -1};
    if (input) {
        ::signal(SIGPIPE, SIG_IGN);  // a tool that stops reading early fails the write only
        // O_CLOEXEC keeps both pipe ends out of the tool; the dup2 copy on standard input does not
        // carry the flag, so the tool still sees end of input once the parent closes its write
        // end.
        EXPECT_EQ(::pipe2(feed, O_CLOEXEC), 0);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        if (input)
            dup2(feed[0], STDIN_FILENO);
        // The capture files are opened in the child after fork, so the parent reads them by path
        // only after waitpid.
        const int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // Soft and hard limits are both set to fileLimit bytes; resource limits survive execv, so
        // they bind the tool itself.
        if (fileLimit >= 0) {
            ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
            struct rlimit limit = {static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // The parent feeds all of `input` before waiting; if the tool stops reading, write fails
    // instead of raising SIGPIPE and the loop ends, and closing the write end gives the tool end
    // of file.
    if (input) {
        ::close(feed[0]);
        // write may take only part of the buffer, so `at` advances by what each call accepted.
        for (size_t at = 0; at < input->size();) {
            const ssize_t n = ::write(feed[1], input->data() + at, input->size() - at);
            if (n <= 0)
                break;
            at += static_cast<size_t>(n);
        }
        ::close(feed[1]);
    }
    ToolRun r;
    int status = 0;
    // A tool killed by a signal leaves r.status at -1, which no expected status matches.
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    // Read only after waitpid, so the files hold everything the tool wrote.
    r.out = ReadText(outPath);
    r.err = ReadText(errPath);
    return r;
}

// Runs bin/<tool> on a terminal and returns what it showed there.
std::string RunOnTerminal(const char* tool, const std::vector<std::string>& args) {
    // forkpty gives the child a pseudo-terminal as standard input, output and error, so the tool
    // finds itself on a terminal; everything it shows there arrives through `master`.
    const std::string program = (testsupport::BinDir() / tool).string();
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    std::string shown;
    char buf[4096];
    // The master side is drained until read reports an end or an error, so a tool that writes a
    // lot cannot stall on a full terminal buffer.
    for (;;) {
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0)
            break;  // EIO once the program has gone
        shown.append(buf, static_cast<size_t>(n));
    }
    ::close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    return shown;
}

// Sorted, so the files left in a folder compare against a fixed list whatever order the directory
// returns them in.
std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A WAV file as the decoder writes it: 44-byte header, then 16 kHz mono samples.
struct DecodedWav {
    uint16_t channels = 0, bits = 0;
    uint32_t rate = 0;
    std::vector<int16_t> samples;
};
// Channels, rate and bit depth come from their fixed offsets in the 44-byte header (the offsets
// MakeWavHeader writes), and everything after it is read as little-endian 16-bit samples; a file
// shorter than 44 bytes gives an empty result, and an odd last byte is dropped.
DecodedWav ReadDecoded(const fs::path& p) {
    const std::vector<uint8_t> b = ReadBytes(p);
    DecodedWav w;
    if (b.size() < 44)
        return w;
    w.channels = static_cast<uint16_t>(b[22] | b[23] << 8);
    // Only the top byte is widened to uint32_t before its shift by 24; the lower bytes promote to
    // int and fit.
    w.rate = b[24] | b[25] << 8 | b[26] << 16 | static_cast<uint32_t>(b[27]) << 24;
    w.bits = static_cast<uint16_t>(b[34] | b[35] << 8);
    for (size_t i = 44; i + 1 < b.size(); i += 2) {
        w.samples.push_back(static_cast<int16_t>(b[i] | b[i + 1] << 8));
    }
    return w;
}

// Share of the signal's energy in the `hz` component at 16 kHz.
double ToneShare(const std::vector<int16_t>& s, size_t from, size_t n, double hz) {
    // Correlates s[from, from + n) with a cosine and sine at `hz` (one DFT bin) and divides that
    // bin's power by the span's energy; the angle uses the absolute index i, so `from` only moves
    // the phase origin, and s must hold at least from + n samples.
    double re = 0, im = 0, energy = 0;
    for (size_t i = from; i < from + n; ++i) {
        const double w = 2 * M_PI * hz * static_cast<double>(i) / 16000;
        re += s[i] * std::cos(w);
        im += s[i] * std::sin(w);
        energy += static_cast<double>(s[i]) * s[i];
    }
    // For a tone of amplitude A over whole periods, re² + im² is about (A·n/2)² and energy about
    // A²·n/2, so 2·(A·n/2)²/n/(A²·n/2) = 1; noise or other frequencies lower the share.
    return 2 * (re * re + im * im) / static_cast<double>(n) / energy;
}

// SetUp gives each test a scratch folder dir_; WriteWav, ToneWav and Path all build paths inside
// it, which is what lets FilesIn(dir_) check what the tools left behind.
class Mv2Tools : public ::testing::Test {
  protected:
    void SetUp() override { dir_ = testsupport::ScratchDir("mv2"); }

    std::string WriteWav(const std::string& name, const testsupport::wav::Wav& w) {
        testsupport::wav::WriteFile(dir_ / name, w.Bytes());
        return (dir_ / name).string();
    }
    std::string ToneWav(const std::string& name, uint32_t rate, uint16_t channels, double seconds) {
        testsupport::wav::Wav w;
        w.rate = rate;
        w.channels = channels;
        w.samples = testsupport::wav::Sine(rate, channels, seconds, 1000, 9000);
        return WriteWav(name, w);
    }
    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

TEST_F(Mv2Tools, HelpGoesToStandardOutput) {
    for (const char* tool : {"mv2enc", "mv2dec"}) {
        for (const char* flag : {"--help", "-h"}) {
            ToolRun r = RunTool(tool, {flag});
            EXPECT_EQ(r.status, 0) << tool;
            // rfind from position 0 can only match at the very start, so this checks that standard
            // output begins with "Usage: <tool> ".
            EXPECT_EQ(r.out.rfind(std::string("Usage: ") + tool + " ", 0), 0u) << r.out;
            EXPECT_NE(r.out.find("Exit status"), std::string::npos);
            EXPECT_EQ(r.err, "");
        }
    }
}

TEST_F(Mv2Tools, WrongUsageExitsWith2) {
    const std::string in = ToneWav("in.wav", 44100, 2, 0.2);
    struct Case {
        const char* tool;
        std::vector<std::string> args;
        std::string firstLine;
    };
    // One case per way a command line goes wrong: no operand, one, three, an unknown flag, and
    // "--lp" given to mv2dec, which treats it as an unknown option.
    const Case cases[] = {
        {"mv2enc", {}, "mv2enc: missing file operand"},
        {"mv2enc", {in}, "mv2enc: missing file operand"},
        {"mv2enc", {in, Path("a.mv2"), Path("b.mv2")}, "mv2enc: too many operands"},
        {"mv2enc", {"--fast", in, Path("a.mv2")}, "mv2enc: unknown option '--fast'"},
        {"mv2dec", {Path("a.mv2")}, "mv2dec: missing file operand"},
        {"mv2dec", {"--lp", Path("a.mv2"), Path("a.wav")}, "mv2dec: unknown option '--lp'"},
    };
    for (const Case& c : cases) {
        ToolRun r = RunTool(c.tool, c.args);
        EXPECT_EQ(r.status, 2) << c.firstLine;
        // Only the first line of standard error is compared exactly; the usage text after it is
        // checked just for its "Usage: " opening.
        EXPECT_EQ(r.err.substr(0, r.err.find('\n')), c.firstLine);
        EXPECT_NE(r.err.find("Usage: "), std::string::npos);
        EXPECT_EQ(r.out, "");
    }
    // No usage error may create any of the output files the cases name.
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"in.wav"});
}

// Links of both kinds point at an input WAV and at an encoded stream, then each tool is asked to
// write its output onto its own input under every one of those names.
TEST_F(Mv2Tools, RefusesToWriteOverTheInput) {
    const std::string wav = ToneWav("in.wav", 16000, 1, 0.5);
    ASSERT_EQ(RunTool("mv2enc", {wav, Path("in.mv2")}).status, 0);
    fs::create_symlink(dir_ / "in.wav", dir_ / "wav-link");
    fs::create_hard_link(dir_ / "in.wav", dir_ / "wav-hard");
    fs::create_symlink(dir_ / "in.mv2", dir_ / "mv2-link");
    fs::create_hard_link(dir_ / "in.mv2", dir_ / "mv2-hard");
    const std::vector<uint8_t> wavBytes = ReadBytes(wav), mv2Bytes = ReadBytes(Path("in.mv2"));
    struct Case {
        const char* tool;
        std::string in, out;
    };
    // The "." spelling and the link given as the input, with the real file as output, show the
    // check compares the files themselves, not their names.
    const Case cases[] = {
        {"mv2enc", wav, wav},
        {"mv2enc", wav, (dir_ / "." / "in.wav").string()},
        {"mv2enc", wav, Path("wav-link")},
        {"mv2enc", wav, Path("wav-hard")},
        {"mv2enc", Path("wav-link"), wav},
        {"mv2dec", Path("in.mv2"), Path("in.mv2")},
        {"mv2dec", Path("in.mv2"), Path("mv2-link")},
        {"mv2dec", Path("in.mv2"), Path("mv2-hard")},
    };
    for (const Case& c : cases) {
        ToolRun r = RunTool(c.tool, {c.in, c.out});
        EXPECT_EQ(r.status, 1) << c.tool << " " << c.out;
        // The message quotes the output operand as typed, not the file it resolves to.
        EXPECT_EQ(r.err, std::string(c.tool) + ": " + c.out +
                             ": is the input file; the output needs another name\n");
    }
    // Unchanged bytes show each refusal came before either tool opened the output for writing.
    EXPECT_EQ(ReadBytes(wav), wavBytes);
    EXPECT_EQ(ReadBytes(Path("in.mv2")), mv2Bytes);
    EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"in.mv2", "in.wav", "mv2-hard", "mv2-link",
                                                       "wav-hard", "wav-link"}));
}

// Output names of 241 and 255 bytes, 255 being NAME_MAX on common Linux file systems, must work
// for both tools, and no extra file may remain beside them afterwards.
TEST_F(Mv2Tools, WritesOutputNamesUpToTheLongestTheFileSystemTakes) {
    const std::string wav = ToneWav("in.wav", 16000, 1, 0.5);
    for (size_t length : {241u, 255u}) {
        // length - 4 leaves room for the four-byte extension: 241 gives 237 'm's plus ".mv2".
        const std::string mv2 = Path(std::string(length - 4, 'm') + ".mv2");
        const std::string back = Path(std::string(length - 4, 'w') + ".wav");
        ToolRun enc = RunTool("mv2enc", {wav, mv2});
        EXPECT_EQ(enc.status, 0) << length << enc.err;
        ToolRun dec = RunTool("mv2dec", {mv2, back});
        EXPECT_EQ(dec.status, 0) << length << dec.err;
        EXPECT_TRUE(fs::is_regular_file(back)) << length;
        fs::remove(mv2);
        fs::remove(back);
    }
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"in.wav"});
}

TEST_F(Mv2Tools, RoundTripAtEveryRate) {
    // Every rate listed in Reason's kRate message, each in mono and in stereo.
    for (uint32_t rate : {48000u, 44100u, 32000u, 22050u, 16000u, 11025u}) {
        for (uint16_t channels : {1, 2}) {
            SCOPED_TRACE(std::to_string(rate) + " Hz, " + std::to_string(channels) + " ch");
            const std::string in = ToneWav("in.wav", rate, channels, 1.5);
            ASSERT_EQ(RunTool("mv2enc", {in, Path("out.mv2")}).status, 0);
            ToolRun r = RunTool("mv2dec", {Path("out.mv2"), Path("back.wav")});
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            DecodedWav back = ReadDecoded(Path("back.wav"));
            EXPECT_EQ(back.rate, 16000u);
            EXPECT_EQ(back.channels, 1);
            EXPECT_EQ(back.bits, 16);
            // 1.5 s is 24000 samples at 16 kHz: 32 frames of 768.
            EXPECT_EQ(back.samples.size(), 32u * 768u);
            // The first 2000 samples are left out; the 16000 counted are exactly 1000 periods of a
            // 1000 Hz tone at 16 kHz, so a clean round trip scores close to 1.
            EXPECT_GT(ToneShare(back.samples, 2000, 16000, 1000), 0.95);
            // The same three names are reused each iteration, so the folder must hold only the
            // input and the two outputs, overwritten each time.
            EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"back.wav", "in.wav", "out.mv2"}));
        }
    }
}

// The library call convert_wave_to_mavo2 on a CD-format file fixes the bytes expected; the tool at
// the matching bit rate ("--lp" for 16) must write the very same stream.
TEST_F(Mv2Tools, CdRipsGoThroughTheCdConversion) {
    testsupport::wav::Wav w;
    w.samples = testsupport::wav::Sine(44100, 2, 2.0, 440, 20000);
    for (size_t i = 1; i < w.samples.size(); i += 2)
        w.samples[i] = static_cast<int16_t>(w.samples[i] / 3);
    const std::string in = WriteWav("rip.wav", w);
    for (int bitRate : {32, 16}) {
        ASSERT_EQ(convert_wave_to_mavo2(in, bitRate, dir_ / "lib.mv2"), 1);
        std::vector<std::string> args = {in, Path("tool.mv2")};
        if (bitRate == 16)
            args.insert(args.begin(), "--lp");
        ASSERT_EQ(RunTool("mv2enc", args).status, 0);
        EXPECT_EQ(ReadBytes(dir_ / "tool.mv2"), ReadBytes(dir_ / "lib.mv2")) << bitRate;
    }
}

TEST_F(Mv2Tools, LongPlayHalvesTheRate) {
    // Noise fills every frame's budget: 98 bytes per frame at 16, 196 at 32.
    testsupport::wav::Wav w;
    w.rate = 16000;
    w.channels = 1;
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> noise(-12000, 12000);
    // Three seconds at 16 kHz mono; the fixed seed gives the same noise, and so the same file
    // sizes, on every run.
    for (int i = 0; i < 16000 * 3; ++i)
        w.samples.push_back(static_cast<int16_t>(noise(rng)));
    const std::string in = WriteWav("noise.wav", w);
    ASSERT_EQ(RunTool("mv2enc", {in, Path("std.mv2")}).status, 0);
    ASSERT_EQ(RunTool("mv2enc", {"--lp", in, Path("lp.mv2")}).status, 0);
    const double ratio = static_cast<double>(fs::file_size(dir_ / "lp.mv2")) /
                         static_cast<double>(fs::file_size(dir_ / "std.mv2"));
    // With every frame full, 98 bytes against 196 gives a ratio of 0.5.
    EXPECT_NEAR(ratio, 0.5, 0.05);
}

// Each unreadable input must fail with status 1, one line naming the operand as given, nothing on
// standard output and no output file; libsndfile's own error text appears in the parentheses.
TEST_F(Mv2Tools, RefusesWhatItCannotConvertInOneLine) {
    testsupport::wav::Wav noData;
    noData.withData = false;
    // Plain text and an empty file both fail format detection, as their identical reasons show.
    testsupport::wav::WriteFile(dir_ / "text.wav",
                                {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'});
    testsupport::wav::WriteFile(dir_ / "empty.wav", {});
    struct Case {
        std::string file;
        std::string reason;
    };
    const Case cases[] = {
        {Path("text.wav"), "not a sound file libsndfile reads (Format not recognised)"},
        {Path("empty.wav"), "not a sound file libsndfile reads (Format not recognised)"},
        {WriteWav("nodata.wav", noData),
         "not a sound file libsndfile reads (Error in WAV file. No 'data' chunk marker)"},
        {Path("missing.wav"), "cannot open: No such file or directory"},
        {dir_.string(), "cannot open: Is a directory"},
    };
    for (const Case& c : cases) {
        ToolRun r = RunTool("mv2enc", {c.file, Path("out.mv2")});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.err, "mv2enc: " + c.file + ": " + c.reason + "\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dir_ / "out.mv2")) << c.file;
    }
    // Nothing on standard input.
    const std::vector<uint8_t> nothing;
    // An empty pipe on "-": standard input holds no recognisable format, and still no output file
    // is made.
    ToolRun r = RunTool("mv2enc", {"-", Path("out.mv2")}, -1, &nothing);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "mv2enc: -: not a sound file libsndfile reads (Format not recognised)\n");
    EXPECT_FALSE(fs::exists(dir_ / "out.mv2"));
}

// The same samples as other programs write them, byte for byte: each encodes as the plain
// 16-bit WAV file does, a CD rip's form included.
TEST_F(Mv2Tools, ReadsTheFormsAudioProgramsWrite) {
    // Every second sample is negated and halved, so the channels differ and each form below must
    // keep them apart to match the plain file's stream.
    testsupport::wav::Wav plain;
    plain.samples = testsupport::wav::Sine(44100, 2, 1.0, 440, 12000);
    for (size_t i = 1; i < plain.samples.size(); i += 2)
        plain.samples[i] = static_cast<int16_t>(-plain.samples[i] / 2);
    const std::string plainPath = WriteWav("plain.wav", plain);
    const std::vector<uint8_t> plainBytes = plain.Bytes();

    // WAVE_FORMAT_EXTENSIBLE, 16 valid bits, front left and right, the PCM subformat.
    testsupport::wav::Wav extensible = plain;
    // Turns the format chunk into the 40-byte extensible form; the 24 bytes after its first 16
    // fields are overwritten below.
    extensible.tag = 0xFFFE;
    extensible.fmtSize = 40;
    std::vector<uint8_t> ext = extensible.Bytes();
    const uint8_t tail[24] = {22, 0, 16,   0, 3,    0, 0, 0,    1, 0,    0,    0,
                              0,  0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    // The format chunk's body starts at byte 20 (the 12-byte RIFF form header plus the 8-byte
    // chunk header, as MakeWavHeader lays them out), so 20 + 16 lands just past the common fields.
    std::copy(std::begin(tail), std::end(tail), ext.begin() + 20 + 16);

    // A chunk of odd size with its pad byte, before the data.
    testsupport::wav::Wav odd = plain;
    std::vector<uint8_t> note;
    testsupport::wav::PutChunk(note, "note", {'a', 'b', 'c'});
    // PutChunk writes a 3-byte body, and this zero is the pad byte that RIFF requires after an
    // odd-sized chunk, keeping the next chunk on an even offset.
    note.push_back(0);
    odd.before.push_back(note);

    // An ID3 chunk after the RIFF form, as tag editors append it.
    std::vector<uint8_t> id3 = plainBytes;
    // Appended after the whole RIFF form, so the RIFF size in the header no longer reaches the end
    // of the file.
    testsupport::wav::PutChunk(id3, "id3 ", std::vector<uint8_t>(10, 0));

    // 32-bit floating point: every 16-bit value is exact as v / 32768.
    std::vector<uint8_t> floating = plainBytes;
    {
        testsupport::wav::Wav f = plain;
        f.tag = 3;
        f.bits = 32;
        f.samples.clear();
        std::vector<uint8_t> data;
        for (int16_t v : plain.samples) {
            const float x = static_cast<float>(v) / 32768.0f;
            uint32_t u;
            std::memcpy(&u, &x, 4);
            // The float's bit pattern, copied with memcpy, goes out little-endian like any other
            // 32-bit field.
            testsupport::wav::PutLe(data, u, 4);
        }
        // The emptied image gives the header; the float data is appended after it, so the RIFF
        // size and the data size are rewritten below to match.
        floating = f.Bytes();
        floating.insert(floating.end(), data.begin(), data.end());
        const uint32_t dataSize = static_cast<uint32_t>(data.size());
        // The RIFF size counts everything after its own 8 bytes ("RIFF" and the size field).
        const uint32_t riffSize = static_cast<uint32_t>(floating.size() - 8);
        for (int i = 0; i < 4; ++i) {
            floating[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
            // The data size is the four bytes just before the data, at size - data.size() - 4.
            floating[floating.size() - data.size() - 4 + i] =
                static_cast<uint8_t>(dataSize >> (8 * i));
        }
    }

    // FLAC, through libsndfile.
    {
        // FLAC at the same rate and channel count, written through libsndfile's 16-bit interface,
        // so decoding gives back exactly the plain file's samples.
        SF_INFO info = {};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(Path("plain.flac").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        // sf_writef_short counts frames, so the interleaved stereo sample count is halved.
        EXPECT_EQ(sf_writef_short(f, plain.samples.data(),
                                  static_cast<sf_count_t>(plain.samples.size() / 2)),
                  static_cast<sf_count_t>(plain.samples.size() / 2));
        sf_close(f);
    }

    std::vector<uint8_t> longer = plainBytes;  // one stray byte past the RIFF form
    longer.push_back(0);
    testsupport::wav::WriteFile(dir_ / "extensible.wav", ext);
    testsupport::wav::WriteFile(dir_ / "id3.wav", id3);
    testsupport::wav::WriteFile(dir_ / "float.wav", floating);
    testsupport::wav::WriteFile(dir_ / "longer.wav", longer);
    // For each bit rate the library's conversion of the plain file fixes the expected stream;
    // every form, whether a file or a pipe, must encode to exactly those bytes.
    for (int bitRate : {32, 16}) {
        ASSERT_EQ(convert_wave_to_mavo2(plainPath, bitRate, dir_ / "cd.mv2"), 1);
        const std::vector<uint8_t> expected = ReadBytes(dir_ / "cd.mv2");
        struct Case {
            std::string name, file;
            const std::vector<uint8_t>* piped;
        };
        const Case cases[] = {
            {"plain", plainPath, nullptr},
            {"extensible", Path("extensible.wav"), nullptr},
            {"odd chunk", WriteWav("odd.wav", odd), nullptr},
            {"trailing ID3", Path("id3.wav"), nullptr},
            {"float", Path("float.wav"), nullptr},
            {"byte past the form", Path("longer.wav"), nullptr},
            {"FLAC", Path("plain.flac"), nullptr},
            {"pipe", "-", &plainBytes},
            {"named pipe", "/dev/stdin", &plainBytes},
            {"extensible on a pipe", "-", &ext},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name + " at " + std::to_string(bitRate));
            std::vector<std::string> args = {c.file, Path("out.mv2")};
            if (bitRate == 16)
                args.insert(args.begin(), "--lp");
            ToolRun r = RunTool("mv2enc", args, -1, c.piped);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(ReadBytes(dir_ / "out.mv2"), expected);
        }
    }
    // Only the inputs and the last output: the working copy leaves no file behind.
    EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"cd.mv2", "extensible.wav", "float.wav",
                                                       "id3.wav", "longer.wav", "odd.wav",
                                                       "out.mv2", "plain.flac", "plain.wav"}));
}

// Rates, sample sizes and channel counts the converter itself does not take.
TEST_F(Mv2Tools, BringsOtherRatesAndChannelsToTheStream) {
    // Each case has one property the converter refuses, 8 kHz or 96 kHz, six channels, or 8-bit
    // samples, and each must still come back as the 1.5 s tone.
    struct Case {
        uint32_t rate;
        uint16_t channels, bits;
    };
    const Case cases[] = {{8000, 1, 16}, {96000, 2, 16}, {44100, 6, 16}, {44100, 2, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch, " +
                     std::to_string(c.bits) + " bit");
        testsupport::wav::Wav w;
        w.rate = c.rate;
        w.channels = c.channels;
        w.bits = c.bits;
        std::vector<int16_t> tone = testsupport::wav::Sine(c.rate, c.channels, 1.5, 1000, 9000);
        if (c.bits == 8) {
            // Unsigned bytes, two to each 16-bit value of the image.
            std::vector<int16_t> packed;
            for (size_t i = 0; i + 1 < tone.size(); i += 2) {
                // tone[i] / 256 brings a 16-bit value into -128..127, and adding 128 makes it the
                // unsigned byte that 8-bit WAV stores (9000 gives 35 + 128 = 163); two bytes go
                // into one int16_t, the first in the low byte, so little-endian writing lays them
                // out in order.
                const int lo = 128 + tone[i] / 256, hi = 128 + tone[i + 1] / 256;
                packed.push_back(static_cast<int16_t>(lo | hi << 8));
            }
            tone = packed;
        }
        w.samples = tone;
        const std::string in = WriteWav("in.wav", w);
        ToolRun r = RunTool("mv2enc", {in, Path("out.mv2")});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(RunTool("mv2dec", {Path("out.mv2"), Path("back.wav")}).status, 0);
        const DecodedWav back = ReadDecoded(Path("back.wav"));
        // Whatever the input form, 1.5 s comes back as 32 frames of 768 samples at 16 kHz.
        EXPECT_EQ(back.samples.size(), 32u * 768u);
        EXPECT_GT(ToneShare(back.samples, 2000, 16000, 1000), 0.95);
    }
}

// Lossy formats through libsndfile: decoded as floating point, they still carry the tone.
TEST_F(Mv2Tools, ReadsCompressedFormats) {
    // The tone is 44.1 kHz stereo, like the plain WAV cases, written in each lossy format this
    // libsndfile can produce.
    const std::vector<int16_t> tone = testsupport::wav::Sine(44100, 2, 1.5, 1000, 9000);
    struct Case {
        const char* name;
        int format;
    };
    const Case cases[] = {
        {"tone.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
        {"tone.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
    };
    int tried = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SF_INFO info = {};
        info.samplerate = 44100;
        info.channels = 2;
        info.format = c.format;
        if (!sf_format_check(&info))
            continue;  // this libsndfile cannot write it
        SNDFILE* f = sf_open(Path(c.name).c_str(), SFM_WRITE, &info);
        if (!f)
            continue;
        // Written as floating point: this libsndfile's MPEG writer mis-scales 16-bit samples.
        std::vector<float> samples;
        for (int16_t v : tone)
            samples.push_back(static_cast<float>(v) / 32768.0f);
        sf_writef_float(f, samples.data(), static_cast<sf_count_t>(samples.size() / 2));
        sf_close(f);
        ++tried;
        ToolRun r = RunTool("mv2enc", {Path(c.name), Path("out.mv2")});
        ASSERT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(RunTool("mv2dec", {Path("out.mv2"), Path("back.wav")}).status, 0);
        const DecodedWav back = ReadDecoded(Path("back.wav"));
        // More than 18000 samples, the 2000 + 16000 that ToneShare reads, so its indexes stay in
        // range even when a lossy decoder's length differs from 1.5 s.
        ASSERT_GT(back.samples.size(), 18000u);
        // The threshold is 0.9 here rather than 0.95, to allow for the lossy coding.
        EXPECT_GT(ToneShare(back.samples, 2000, 16000, 1000), 0.9);
    }
    // Formats this libsndfile cannot write are skipped, so this requires that at least one of them
    // was actually tried.
    EXPECT_GT(tried, 0) << "libsndfile writes none of these formats";
}

TEST_F(Mv2Tools, DecoderRefusesWhatIsNotAStream) {
    const std::string wav = ToneWav("in.wav", 16000, 1, 1.0);
    ASSERT_EQ(RunTool("mv2enc", {wav, Path("good.mv2")}).status, 0);
    std::vector<uint8_t> damaged = ReadBytes(dir_ / "good.mv2");
    damaged[4] ^= 0xFF;  // the first frame's check byte
    testsupport::wav::WriteFile(dir_ / "damaged.mv2", damaged);
    std::vector<uint8_t> cut = ReadBytes(dir_ / "good.mv2");
    // A stream one byte short must be refused with the same reason as a damaged one.
    cut.pop_back();
    testsupport::wav::WriteFile(dir_ / "cut.mv2", cut);
    struct Case {
        std::string file;
        std::string reason;
    };
    const Case cases[] = {
        {wav, "not a .mv2 stream"},
        {Path("damaged.mv2"), "not a .mv2 stream, or a damaged one"},
        {Path("cut.mv2"), "not a .mv2 stream, or a damaged one"},
        {Path("missing.mv2"), "cannot open: No such file or directory"},
    };
    for (const Case& c : cases) {
        ToolRun r = RunTool("mv2dec", {c.file, Path("out.wav")});
        EXPECT_EQ(r.status, 1) << c.file;
        EXPECT_EQ(r.err, "mv2dec: " + c.file + ": " + c.reason + "\n");
        EXPECT_FALSE(fs::exists(dir_ / "out.wav")) << c.file;
    }
}

TEST_F(Mv2Tools, AFullDiskLeavesNoPartialOutput) {
    // Noise, so the stream is well past the 2000-byte limit on written files.
    testsupport::wav::Wav w;
    w.rate = 16000;
    w.channels = 1;
    std::mt19937 rng(2);
    std::uniform_int_distribution<int> noise(-12000, 12000);
    for (int i = 0; i < 16000 * 2; ++i)
        w.samples.push_back(static_cast<int16_t>(noise(rng)));
    const std::string in = WriteWav("in.wav", w);
    // An uncapped encode first, so good.mv2 exists for the decoder half of the test.
    ASSERT_EQ(RunTool("mv2enc", {in, Path("good.mv2")}).status, 0);
    // An earlier output stays as it was.
    testsupport::wav::WriteFile(dir_ / "old.mv2", {1, 2, 3});

    // Under the 2000-byte cap the write fails with EFBIG, whose strerror text is "File too large",
    // and the refusal names the output file, not the input.
    ToolRun enc = RunTool("mv2enc", {in, Path("old.mv2")}, 2000);
    EXPECT_EQ(enc.status, 1);
    EXPECT_EQ(enc.err, "mv2enc: " + Path("old.mv2") + ": cannot write: File too large\n");
    // The earlier 3-byte file is unchanged, so a failed write leaves an existing output as it was.
    EXPECT_EQ(ReadBytes(dir_ / "old.mv2"), (std::vector<uint8_t>{1, 2, 3}));

    ToolRun dec = RunTool("mv2dec", {Path("good.mv2"), Path("back.wav")}, 2000);
    EXPECT_EQ(dec.status, 1);
    EXPECT_EQ(dec.err, "mv2dec: " + Path("back.wav") + ": cannot write: File too large\n");
    // Neither back.wav nor any other new file: the folder holds only what existed before the two
    // failed runs.
    EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"good.mv2", "in.wav", "old.mv2"}));
}

// An 8 s input on a terminal must show the "] " and "encoding" text of the progress display, a 2 s
// input must show nothing at all, and off a terminal even the long input leaves standard error
// empty.
TEST_F(Mv2Tools, ShowsProgressOnlyOnATerminalForLongerInput) {
    const std::string longer = ToneWav("long.wav", 44100, 2, 8.0);
    const std::string shorter = ToneWav("short.wav", 44100, 2, 2.0);
    const std::string shown = RunOnTerminal("mv2enc", {longer, Path("long.mv2")});
    EXPECT_NE(shown.find("] "), std::string::npos) << shown;
    EXPECT_NE(shown.find("encoding"), std::string::npos) << shown;
    EXPECT_EQ(RunOnTerminal("mv2enc", {shorter, Path("short.mv2")}), "");
    // Not a terminal: nothing on standard error.
    ToolRun r = RunTool("mv2enc", {longer, Path("long2.mv2")});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
}

}  // namespace
