// Any bytes as a registry backup file: reading what the import would apply neither crashes nor
// hands on a value the registry could not take as it is (a number of four bytes, texts with
// their terminator). The bytes are read in memory; nothing is written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/profile.h"
#include "platform/registry.h"
#include "player_guard/reg_export_import.h"
#include "testsupport/fuzz_support.h"

using testsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const plat::ProfileText text(std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& section : sonabrix::CRegExportImport::Parse(text)) {
        for (const auto& value : section.values) {
            if (value.type == plat::REG_DWORD)
                Check(value.bytes.size() == 4);
            if (value.type == plat::REG_SZ)
                Check(!value.bytes.empty() && value.bytes.back() == '\0');
        }
    }
    return 0;
}
