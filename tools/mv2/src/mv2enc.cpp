// mv2enc: encodes a sound file (WAV, FLAC, Ogg, MP3, or standard input) into the dictionary's .mv2
// audio format.
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "progress.h"
#include "ripping/convert.h"
#include "sound_input.h"
#include "tool_text.h"

namespace {

constexpr char kTool[] = "mv2enc";
constexpr char kUsage[] = "Usage: mv2enc [--lp] IN OUT.mv2\n";
constexpr char kHelp[] =
    "Usage: mv2enc [--lp] IN OUT.mv2\n"
    "Encodes a sound file into the dictionary's .mv2 audio format (16 kHz mono).\n"
    "\n"
    "IN is a WAV, FLAC, Ogg or MP3 file (what libsndfile reads), or - for standard input.\n"
    "Any rate and any number of channels; more than two are mixed to mono, and\n"
    "floating-point samples are rounded to 16 bits (clipped, without dither).\n"
    "A 44.1 kHz stereo 16-bit WAV file (a CD rip) is converted exactly as when sending a CD.\n"
    "\n"
    "  --lp        long play: 16 kbit/s instead of the standard 32 kbit/s\n"
    "  -h, --help  show this help and exit\n"
    "\n"
    "At the standard rate only the first 60 minutes of a longer track are kept.\n"
    "OUT.mv2 is written in full or not at all.\n"
    "\n"
    "Exit status: 0 done, 1 the input cannot be converted or OUT.mv2 cannot be written,\n"
    "2 wrong usage.\n";

// A bar is worth showing for tracks longer than this.
constexpr double kProgressSeconds = 5.0;

double StageStart(tavik::ConvertStage stage) {
    switch (stage) {
        case tavik::ConvertStage::kResampling:
            return 0.0;
        case tavik::ConvertStage::kFiltering:
            return 0.2;
        case tavik::ConvertStage::kEncoding:
            return 0.25;
        case tavik::ConvertStage::kChecking:
            return 0.75;
        case tavik::ConvertStage::kWriting:
            return 0.97;
    }
    return 0.0;
}

std::string StageLabel(tavik::ConvertStage stage, int pass) {
    std::string label;
    switch (stage) {
        case tavik::ConvertStage::kResampling:
            label = "converting to 16 kHz";
            break;
        case tavik::ConvertStage::kFiltering:
            label = "filtering";
            break;
        case tavik::ConvertStage::kEncoding:
            label = "encoding";
            break;
        case tavik::ConvertStage::kChecking:
            label = "checking for clipping";
            break;
        case tavik::ConvertStage::kWriting:
            return "writing";
    }
    if (pass > 1)
        label += " (pass " + std::to_string(pass) + ", level lowered)";
    return label;
}

}  // namespace

int main(int argc, char** argv) {
    mv2::CommandLine commandLine;
    const int parsed = mv2::ParseCommandLine(argc, argv, kTool, kUsage, kHelp, true, &commandLine);
    if (parsed >= 0)
        return parsed;
    const std::filesystem::path in = commandLine.files[0], out = commandLine.files[1];

    // A WAV file the converter reads as it stands (a CD rip above all) goes to it directly:
    // it is then converted exactly as when sending a CD. Everything else (other WAV forms,
    // FLAC, Ogg, MP3, a pipe) is first read into a plain 16-bit copy for the same steps.
    struct stat st = {};
    const bool regular = in != "-" && ::stat(in.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    const tavik::WaveProbe probe = regular ? tavik::ProbeWave(in) : tavik::WaveProbe{};
    const bool direct = regular && probe.error == tavik::ConvertError::kNone &&
                        tavik::CheckFormat(probe.info, false) == tavik::ConvertError::kNone;
    const double hour = 3600.0;
    // Seconds read beyond the hour kept at the standard rate: the converter sees the track is
    // longer (and says so) and its resampler has all it needs at the cut.
    const double beyondHour = 10.0;

    mv2::SoundReader reader;
    double seconds = probe.info.Seconds();
    if (!direct) {
        const std::string problem = reader.Open(in);
        if (!problem.empty())
            return mv2::Refuse(kTool, in, problem);
        seconds = reader.Seconds();
    }
    mv2::ProgressBar bar(mv2::StderrIsTerminal() && seconds > kProgressSeconds);
    std::string wavPath = in;
    if (!direct) {
        const std::filesystem::path folder = out.parent_path().empty() ? "." : out.parent_path();
        const std::string problem =
            reader.Copy(folder.string(), commandLine.longPlay ? -1.0 : hour + beyondHour,
                        [&bar](double share) { bar.Set(0.2 * share, "reading"); });
        if (!problem.empty()) {
            bar.Finish();
            return mv2::Refuse(kTool, in, problem);
        }
        wavPath = reader.CopyPath();
    }
    const tavik::WaveProbe copy = direct ? probe : tavik::ProbeWave(wavPath);
    const bool cdRip = tavik::CheckFormat(copy.info, true) == tavik::ConvertError::kNone;

    tavik::ConvertOptions options;
    // A CD rip takes exactly the path of the CD conversion; the other rates the same steps.
    options.anyRate = !cdRip;
    std::optional<mv2::SignalsHeld> writing;
    options.progress = [&bar, &writing](tavik::ConvertStage stage, int pass) {
        bar.Set(StageStart(stage), StageLabel(stage, pass));
        if (stage == tavik::ConvertStage::kWriting)
            writing.emplace();
    };
    const tavik::ConvertResult r =
        tavik::ConvertWave(wavPath, commandLine.longPlay ? 16 : 32, out, options);
    writing.reset();
    bar.Finish();
    if (!r.ok()) {
        return mv2::Refuse(kTool, r.error == tavik::ConvertError::kCannotWrite ? out : in,
                           mv2::Reason(r));
    }
    if (r.cutToHour) {
        std::fprintf(stderr,
                     "%s: %s: longer than 60 minutes; only the first 60 minutes were encoded "
                     "(--lp keeps all)\n",
                     kTool, in.c_str());
    }
    return mv2::kExitOk;
}
