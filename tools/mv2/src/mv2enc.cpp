// mv2enc: encodes a PCM WAV file into the dictionary's .mv2 audio format.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "progress.h"
#include "ripping/convert.h"
#include "tool_text.h"

namespace {

constexpr char kTool[] = "mv2enc";
constexpr char kUsage[] = "Usage: mv2enc [--lp] IN.wav OUT.mv2\n";
constexpr char kHelp[] =
    "Usage: mv2enc [--lp] IN.wav OUT.mv2\n"
    "Encodes a PCM WAV file into the dictionary's .mv2 audio format (16 kHz mono).\n"
    "\n"
    "The input is 16-bit PCM, mono or stereo, at 48, 44.1, 32, 22.05, 16 or 11.025 kHz.\n"
    "A 44.1 kHz stereo file (a CD rip) is converted exactly as when sending a CD.\n"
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

    // Refuse what cannot be converted before anything else, with the reason.
    tavik::ConvertResult refused;
    const tavik::WaveProbe probe = tavik::ProbeWave(in);
    refused.wave = probe.info;
    refused.sysError = probe.sysError;
    refused.error = probe.error;
    const bool cdRip = refused.error == tavik::ConvertError::kNone &&
                       tavik::CheckFormat(probe.info, true) == tavik::ConvertError::kNone;
    if (refused.error == tavik::ConvertError::kNone && !cdRip) {
        refused.error = tavik::CheckFormat(probe.info, false);
    }
    if (refused.error != tavik::ConvertError::kNone)
        return mv2::Refuse(kTool, in, mv2::Reason(refused));

    mv2::ProgressBar bar(mv2::StderrIsTerminal() && probe.info.Seconds() > kProgressSeconds);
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
        tavik::ConvertWave(in, commandLine.longPlay ? 16 : 32, out, options);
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
