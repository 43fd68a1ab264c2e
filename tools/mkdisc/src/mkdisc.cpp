// sonabrix-mkdisc: makes a CUE/BIN disc image with CD-TEXT from audio files.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "player/make_disc.h"
#include "progress.h"
#include "tool_text.h"

namespace {

// kTool prefixes every error message.
constexpr char kTool[] = "sonabrix-mkdisc";
constexpr char kUsage[] = "Usage: sonabrix-mkdisc OUT.cue [--title T] [--performer P] FILE...\n";
constexpr char kHelp[] =
    "Usage: sonabrix-mkdisc OUT.cue [--title T] [--performer P] FILE...\n"
    "Makes a disc image: OUT.cue and OUT.bin beside it, one audio track per FILE.\n"
    "\n"
    "  --title T      the disc's title (CD-TEXT, UTF-8)\n"
    "  --performer P  the disc's performer (CD-TEXT, UTF-8)\n"
    "  -h, --help     show this help and exit\n"
    "\n"
    "FILE is anything libsndfile reads (WAV, FLAC, Ogg Vorbis, MP3...), mono or stereo, at\n"
    "any sample rate: it is resampled to 44.1 kHz stereo. Each track is padded with silence\n"
    "to whole sectors and to at least 4 seconds; its title is the file's title tag, else its\n"
    "name. The image is written in full or not at all.\n"
    "\n"
    "Exit status: 0 done, 1 an input cannot be read or the image cannot be written,\n"
    "2 wrong usage.\n";

// Inputs longer than this get a progress bar (frames at 44.1 kHz).
constexpr int64_t kProgressFrames = int64_t{44100} * 30;

}  // namespace

// One pass over the arguments: the first positional argument is the sheet, and each later one is
// an input. Options may come anywhere until "--"; after it, even "-x" or "--title" is positional.
// A lone "-" is positional because an option needs more than one character.
int main(int argc, char** argv) {
    std::filesystem::path cue;
    std::vector<std::filesystem::path> inputs;
    player::MakeDiscOptions options;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!optionsEnded && (arg == "-h" || arg == "--help")) {
            std::fputs(kHelp, stdout);
            return mv2::kExitOk;
        }
        if (!optionsEnded && (arg == "--title" || arg == "--performer")) {
            if (i + 1 >= argc) {
                return mv2::UsageError(kTool, arg + " needs a value", kUsage);
            }
            (arg == "--title" ? options.title : options.performer) = argv[++i];
            continue;
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
            return mv2::UsageError(kTool, "unknown option " + arg, kUsage);
        }
        if (cue.empty()) {
            cue = arg;
        } else {
            inputs.emplace_back(arg);
        }
    }
    // Checking the sheet before the inputs gives "no output sheet" for an empty command line.
    if (cue.empty()) {
        return mv2::UsageError(kTool, "no output sheet given", kUsage);
    }
    if (inputs.empty()) {
        return mv2::UsageError(kTool, "no input files given", kUsage);
    }
    const bool terminal = mv2::StderrIsTerminal();
    mv2::ProgressBar bar(terminal);
    // Set is called only when standard error is a terminal and the input is longer than 1,323,000
    // frames, which is 30 s at 44.1 kHz.
    options.progress = [&bar, terminal](int64_t done, int64_t total) {
        if (terminal && total > kProgressFrames) {
            bar.Set(static_cast<double>(done) / static_cast<double>(total), "writing the image");
        }
    };
    std::string error;
    const bool ok = player::MakeDiscImage(cue, inputs, options, &error);
    // Finish clears the bar's line before any error message is printed.
    bar.Finish();
    if (!ok) {
        std::fprintf(stderr, "%s: %s\n", kTool, error.c_str());
        return mv2::kExitFailed;
    }
    return mv2::kExitOk;
}
