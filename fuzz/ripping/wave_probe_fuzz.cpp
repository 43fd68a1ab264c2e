// The WAV chunk walk on a file's bytes of any content (in memory, as ProbeWave walks a file),
// and the format check of whatever it found: the walk stays inside the bytes, and a walk it
// calls good describes a file of the size it found.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ripping/convert.h"
#include "testsupport/fuzz_support.h"

using testsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    const tavik::WaveProbe probe =
        tavik::ProbeWaveBytes(std::string_view(reinterpret_cast<const char*>(data), size));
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
