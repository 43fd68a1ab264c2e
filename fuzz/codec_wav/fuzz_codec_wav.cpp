// Feeds arbitrary bytes to both WAV readers: the image reader directly, the streaming file
// reader over the bytes through fmemopen. Neither may read or write out of bounds, results must
// be a count within maxOut or one of the documented codes, and where both succeed their
// samples agree.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "mavo2/mavo2.h"

namespace {

constexpr int32_t kMaxOut = 1 << 16;

int32_t FromStream(const uint8_t* data, size_t size, int16_t* out) {
    // fmemopen takes no empty buffer: an empty input is a stream that ends at once.
    static uint8_t nothing = 0;
    FILE* stream = size ? fmemopen(const_cast<uint8_t*>(data), size, "rb")
                        : fmemopen(&nothing, 1, "rb");
    if (!stream)
        return -17;
    if (!size)
        std::fgetc(stream);
    const int32_t r = fsconv16_for_wave_stream(stream, out, kMaxOut);
    std::fclose(stream);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20))
        return 0;
    static std::vector<int16_t> fileOut(kMaxOut), imageOut(kMaxOut);

    const int32_t fromFile = FromStream(data, size, fileOut.data());
    if (fromFile > kMaxOut || (fromFile < 0 && (fromFile < -17 || fromFile > -11)))
        __builtin_trap();

    std::vector<uint8_t> image(data, data + size);
    const int32_t fromImage =
        mavo2_fsconv16(image.data(), static_cast<int32_t>(image.size()), imageOut.data(), kMaxOut);
    if (fromImage > kMaxOut || fromImage < -5)
        __builtin_trap();

    // The file reader only succeeds when every frame its outputs need is present, and the
    // in-memory reader sees the same frames (it cuts the data at the image's end).
    const int32_t common = std::min(fromFile, fromImage);
    if (common > 0 && !std::equal(fileOut.begin(), fileOut.begin() + common, imageOut.begin())) {
        __builtin_trap();
    }
    return 0;
}
