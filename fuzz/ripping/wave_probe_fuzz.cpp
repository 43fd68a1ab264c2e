// ProbeWave on a file of any content, and the format check of whatever it found: the walk
// stays inside the file, and a walk it calls good describes a file of the size it found.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ripping/convert.h"
#include "testsupport/fuzz_support.h"

using testsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    static testsupport::FuzzFolder folder;
    const std::filesystem::path file = folder.Path() / "probe.wav";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    const tavik::WaveProbe probe = tavik::ProbeWave(file);
    if (probe.error == tavik::ConvertError::kNone) {
        Check(probe.info.fileSize == size);
        Check(uint64_t{probe.info.riffSize} + 8 == size);
        const double seconds = probe.info.Seconds();
        Check(std::isfinite(seconds) && seconds >= 0);
        tavik::CheckFormat(probe.info, true);
        tavik::CheckFormat(probe.info, false);
    }
    return 0;
}
