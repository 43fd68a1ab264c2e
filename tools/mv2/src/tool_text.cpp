/*
 * Turns converter results and command-line mistakes into the tools' one-line messages on standard
 * error, each paired with the exit status the tool then returns, and reads the two-file command
 * line both tools share. ParseCommandLine collects operands and options, then reports through
 * UsageError (status 2) or Refuse (status 1, for an output that IsSameFile finds to be the input),
 * so its caller just returns any value other than -1. SignalsHeld blocks interrupt and termination
 * signals for its lifetime and restores the earlier mask when destroyed, so a request arriving in
 * between is delivered only afterwards.
 */
#include "tool_text.h"

#include <pthread.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "mavo2/mavo2.h"
#include "platform/terminal.h"

namespace mv2 {

// Each ConvertError gets its own sentence; the sizes and tag in r.wave are quoted only by the
// format refusals that concern them.
std::string Reason(const tavik::ConvertResult& r) {
    using tavik::ConvertError;
    const tavik::WaveInfo& w = r.wave;
    switch (r.error) {
        case ConvertError::kNone:
            return "converted";
        case ConvertError::kCannotOpen:
            return std::string("cannot open: ") + std::strerror(r.sysError);
        case ConvertError::kNotWave:
            return "not a RIFF/WAVE file";
        case ConvertError::kSizeMismatch:
            return "damaged WAV file: the RIFF size in its header does not match the file size";
        case ConvertError::kNoFormat:
            return "damaged WAV file: no format (fmt) chunk";
        case ConvertError::kNoData:
            return "damaged WAV file: no data chunk";
        case ConvertError::kNotPcm:
            return "not integer PCM (format tag " + std::to_string(w.formatTag) +
                   "); only 16-bit PCM is supported";
        case ConvertError::kNot16Bit:
            return std::to_string(w.bits) + "-bit samples; only 16-bit PCM is supported";
        case ConvertError::kChannels:
            return std::to_string(w.channels) + " channels; only mono and stereo are supported";
        case ConvertError::kRate:
            return "unsupported sample rate " + std::to_string(w.rate) +
                   " Hz (supported: 48000, 44100, 32000, 22050, 16000, 11025)";
        case ConvertError::kFormat:
            return "not a 44.1 kHz stereo 16-bit PCM file";
        case ConvertError::kResample:
            // For kResample the converter's own code picks a sharper reason where one is known;
            // any other code is shown as a number.
            if (r.code == MAVO2_FILE_SHORT_DATA)
                return "damaged WAV file: the samples end before the data chunk does";
            if (r.code == MAVO2_FILE_CANNOT_OPEN)
                return "cannot open";
            if (r.code == MAVO2_FILE_NOT_PCM)
                return "damaged WAV file: the data chunk comes before the format";
            return "cannot read the samples (converter error " + std::to_string(r.code) + ")";
        case ConvertError::kFilter:
            return "the low-pass filter failed (error " + std::to_string(r.code) + ")";
        case ConvertError::kTooLong:
            return "too long for one .mv2 stream at this bit rate";
        case ConvertError::kEncode:
            return "the encoder failed (error " + std::to_string(r.code) + ")";
        case ConvertError::kDecode:
            return "the check decode failed (error " + std::to_string(r.code) + ")";
        case ConvertError::kCannotWrite:
            return std::string("cannot write: ") + std::strerror(r.sysError);
        case ConvertError::kNoMemory:
            return "not enough memory";
    }
    // Reached only when r.error holds a value that none of the cases names, since every case
    // returns.
    return "failed";
}

int Refuse(const char* tool, const std::filesystem::path& file, const std::string& reason) {
    // A file name may come from a folder listing: no control characters to the terminal.
    std::fprintf(stderr, "%s: %s: %s\n", tool, plat::WithoutControls(file.string()).c_str(),
                 reason.c_str());
    return kExitFailed;
}

int UsageError(const char* tool, const std::string& problem, const char* usage) {
    // `usage` is followed directly by "(tool --help for more)", so a usage text that ends in a
    // newline puts that hint on a line of its own.
    std::fprintf(stderr, "%s: %s\n%s(%s --help for more)\n", tool, problem.c_str(), usage, tool);
    return kExitUsage;
}

// Compares device and inode numbers, so a second spelling, a symbolic link (stat follows it) or a
// hard link to the same file all match. If either path cannot be stat'ed, as when the output does
// not exist yet, the result is false.
bool IsSameFile(const std::filesystem::path& in, const std::filesystem::path& out) {
    struct stat a = {};
    struct stat b = {};
    return ::stat(in.c_str(), &a) == 0 && ::stat(out.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

// Blocks SIGINT, SIGTERM, SIGHUP and SIGQUIT for the calling thread only and saves the mask in
// force before; a signal sent meanwhile stays pending, not lost.
SignalsHeld::SignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&held, s);
    pthread_sigmask(SIG_BLOCK, &held, &previous_);
}

SignalsHeld::~SignalsHeld() {
    // Restoring the saved mask, rather than unblocking the four signals, keeps any of them that
    // were blocked before; a pending one is delivered as soon as it is unblocked.
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

int ParseCommandLine(int argc, char** argv, const char* tool, const char* usage, const char* help,
                     bool takesLongPlay, CommandLine* commandLine) {
    // Arguments are read left to right, so operands may come before or after options; a lone "-"
    // is shorter than 2 and so counts as a file operand.
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsDone || arg.size() < 2 || arg[0] != '-') {
            commandLine->files.push_back(arg);
        } else if (arg == "--") {
            optionsDone = true;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(help, stdout);
            return kExitOk;
        } else if (arg == "--lp" && takesLongPlay) {
            commandLine->longPlay = true;
        } else {
            return UsageError(tool, "unknown option '" + arg + "'", usage);
        }
    }
    // Operands are counted only after every argument is read, so an unknown option is reported
    // ahead of a missing operand.
    if (commandLine->files.size() != 2) {
        return UsageError(
            tool, commandLine->files.size() < 2 ? "missing file operand" : "too many operands",
            usage);
    }
    // Checked before anything is written, so the input is never truncated; when the output does
    // not exist yet stat fails and parsing goes on.
    if (IsSameFile(commandLine->files[0], commandLine->files[1])) {
        return Refuse(tool, commandLine->files[1],
                      "is the input file; the output needs another name");
    }
    // -1 lies outside the exit statuses 0, 1 and 2, so the caller can tell "go on" from "exit with
    // this".
    return -1;
}

}  // namespace mv2
