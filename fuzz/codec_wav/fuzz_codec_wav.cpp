// Feeds arbitrary bytes to both WAV readers: the in-memory one directly, the file one through
// an anonymous memory file. Neither may read or write out of bounds, results must be a count
// within maxOut or one of the documented codes, and where both succeed their samples agree.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "mavo2/mavo2.h"

namespace {

constexpr int32_t kMaxOut = 1 << 16;

std::u16string ProcPath(int fd) {
    std::string p = "/proc/self/fd/" + std::to_string(fd);
    return std::u16string(p.begin(), p.end());
}

int32_t FromFile(const uint8_t* data, size_t size, int16_t* out) {
    int fd = memfd_create("wav", MFD_CLOEXEC);
    if (fd < 0)
        return -17;
    size_t done = 0;
    while (done < size) {
        ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    int32_t r = fsconv16_for_wave_file(ProcPath(fd).c_str(), out, kMaxOut);
    close(fd);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20))
        return 0;
    static std::vector<int16_t> fileOut(kMaxOut), imageOut(kMaxOut);

    const int32_t fromFile = FromFile(data, size, fileOut.data());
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
