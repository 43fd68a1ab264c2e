// The hive text parser: any input is either rejected or parsed into a tree whose text form
// reads back into the same tree (the writer and the reader agree on every name and value).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "registry_hive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    plat::detail::HiveKey root;
    if (!plat::detail::ParseHive(text, &root))
        return 0;
    std::string once = plat::detail::SerializeHive(root, "HKEY_CURRENT_USER");
    plat::detail::HiveKey again;
    if (!plat::detail::ParseHive(once, &again))
        std::abort();
    if (plat::detail::SerializeHive(again, "HKEY_CURRENT_USER") != once)
        std::abort();
    return 0;
}
