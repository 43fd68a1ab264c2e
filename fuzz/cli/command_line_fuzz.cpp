// Any arguments of "sonabrix status" (the input after its first byte, split at zero bytes), and
// the same text as a track list ("--tracks 1,3-5") of a disc of 0-99 tracks (the first byte):
// the options are taken or refused with a reason, and a track list taken holds each track of
// the disc at most once, in order.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/rip_commands.h"
#include "cli/status.h"
#include "testsupport/fuzz_support.h"

using testsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 4096)
        return 0;
    const int trackCount = data[0] % 100;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    std::vector<std::string> args;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\0') {
            args.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    sonabrix::cli::StatusOptions options;
    bool help = false;
    std::string why;
    if (sonabrix::cli::ParseStatusArgs(args, &options, &help, &why)) {
        Check(options.waitSeconds > 0 && options.waitSeconds <= 86400);
    } else {
        Check(!why.empty());
    }

    std::vector<int> tracks = {-1};
    if (sonabrix::cli::ParseTrackList(text, trackCount, &tracks)) {
        Check(!tracks.empty());
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            Check(tracks[i] >= 0 && tracks[i] < trackCount);
            Check(i == 0 || tracks[i - 1] < tracks[i]);
        }
    }
    return 0;
}
