// pf_decaller_mem on arbitrary input. The first byte chooses the output capacity (in frames),
// the rest is the stream. The decoder must never read or write outside its buffers, and its
// result must be an error code or a whole number of frames within the capacity.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "mavo2/mavo2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) {
        return 0;
    }
    const int32_t capacity = 768 * (data[0] % 8) + (data[0] & 0x80 ? 767 : 0);
    // Exactly sized copies, so any overrun is caught by the sanitiser.
    const std::vector<uint8_t> stream(data + 1, data + size);
    std::vector<int16_t> out(static_cast<size_t>(capacity));
    const int32_t n =
        pf_decaller_mem(stream.data(), static_cast<int32_t>(stream.size()), out.data(), capacity);
    if (n != -1 && n != -3 && (n < 0 || n % 768 != 0 || n > capacity)) {
        std::abort();
    }
    return 0;
}
