// sonabrix-mkdisc and sonabrix-cd as a user runs them: exit statuses, messages, and an image
// made by one and inserted, listed and ejected by the other.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "testsupport/temp_env.h"

namespace {

namespace fs = std::filesystem;

// status stays -1 when the child did not exit normally, for example when killed by a signal.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Forks and executes the tool from BinDir with standard output and standard error sent to files in
// a scratch folder. After waitpid it reads both files. If execv fails, the child exits with 127.
ToolRun RunTool(const char* tool, const std::vector<std::string>& args) {
    const fs::path dir = testsupport::ScratchDir("run");
    const fs::path outPath = dir / "stdout", errPath = dir / "stderr";
    const std::string program = (testsupport::BinDir() / tool).string();
    // execv takes char*, but the strings are not changed; they outlive the fork because they
    // belong to this frame.
    std::vector<char*> argv = {const_cast<char*>(program.c_str())};
    for (const std::string& a : args) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The files are opened in the child, truncated, and read by the parent only after the
        // child has exited.
        dup2(::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDOUT_FILENO);
        dup2(::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), STDERR_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ToolRun r;
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) {
        r.status = WEXITSTATUS(status);
    }
    r.out = ReadText(outPath);
    r.err = ReadText(errPath);
    return r;
}

// A 16-bit stereo 44.1 kHz WAV file of `seconds` of a quiet tone.
void WriteWav(const fs::path& p, double seconds) {
    // For 1.5 s this gives 66150 frames. The data takes frames * 4 bytes (two channels of two
    // bytes each), so the byte rate is 176400 and the block align is 4.
    const uint32_t frames = static_cast<uint32_t>(44100 * seconds);
    std::string b = "RIFF";
    // Appends the low n bytes of v in little-endian order.
    auto put = [&b](uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            b.push_back(static_cast<char>(v >> (8 * i)));
        }
    };
    put(36 + frames * 4, 4);
    b += "WAVEfmt ";
    put(16, 4);
    put(1, 2);
    put(2, 2);
    put(44100, 4);
    put(176400, 4);
    put(4, 2);
    put(16, 2);
    b += "data";
    put(frames * 4, 4);
    for (uint32_t i = 0; i < frames; ++i) {
        // The tone has amplitude 1000. Casting through int16_t keeps the two's-complement bits of
        // negative samples, and both channels get the same value.
        const auto v = static_cast<uint16_t>(static_cast<int16_t>(1000 * std::sin(i * 0.05)));
        put(v, 2);
        put(v, 2);
    }
    std::ofstream(p, std::ios::binary) << b;
}

// Each case also checks that out.cue was not made, so a refused or failed run leaves no sheet
// behind.
TEST(MkdiscTool, ExitStatusesAndMessages) {
    const fs::path dir = testsupport::ScratchDir("mkdisc");
    WriteWav(dir / "a.wav", 1.5);
    const std::string cue = (dir / "out.cue").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* says;  // in standard error, or standard output for --help
    } cases[] = {
        {{}, 2, "no output sheet"},
        {{"--help"}, 0, "Usage: sonabrix-mkdisc OUT.cue"},
        {{cue}, 2, "no input files"},
        {{cue, "--bogus", (dir / "a.wav").string()}, 2, "unknown option --bogus"},
        {{cue, "--title"}, 2, "--title needs a value"},
        {{cue, (dir / "missing.wav").string()}, 1, "missing.wav"},
    };
    for (const Case& c : cases) {
        const ToolRun r = RunTool("sonabrix-mkdisc", c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // Only --help writes to standard output; every other case is looked for in standard error.
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.says), std::string::npos)
            << r.out << r.err;
        EXPECT_FALSE(fs::exists(cue));
    }
}

TEST(MkdiscTool, ImageMadeInsertedListedAndEjected) {
    const fs::path dir = testsupport::ScratchDir("cd");
    WriteWav(dir / "a.wav", 1.5);
    // Each track is padded to at least 4 s: the 1.5 s track becomes 4 s, and 5 s is exactly 375
    // sectors of 588 frames. This gives the 9 s the list must show.
    WriteWav(dir / "b.wav", 5);
    const std::string cue = (dir / "disc.cue").string();
    ToolRun r = RunTool("sonabrix-mkdisc", {cue, "--title", "Demo Disc", "--performer", "Band",
                                            (dir / "a.wav").string(), (dir / "b.wav").string()});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dir / "disc.bin"));

    r = RunTool("sonabrix-cd", {"insert", cue});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunTool("sonabrix-cd", {"list"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("virtual  " + cue), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Demo Disc / Band, 2 tracks, 9 s"), std::string::npos) << r.out;

    std::ofstream(dir / "bad.cue") << "FILE \"disc.bin\" BINARY\nINDEX 01 00:00:00\n";
    r = RunTool("sonabrix-cd", {"insert", (dir / "bad.cue").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("line 2: INDEX before TRACK"), std::string::npos) << r.err;

    r = RunTool("sonabrix-cd", {"eject"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = RunTool("sonabrix-cd", {"list"});
    // After eject, list shows the virtual drive's source as "(empty)".
    EXPECT_NE(r.out.find("(empty)"), std::string::npos) << r.out;
    // An unknown command exits 2.
    EXPECT_EQ(RunTool("sonabrix-cd", {"spin"}).status, 2);
}

}  // namespace
