// Any bytes as a registry backup file: reading what the import would apply neither crashes nor
// depends on anything but the bytes (reading them twice gives the same). Values typed by
// "hex(N):" keep their bytes as written, whatever N says (as regedit does; the registry's
// readers refuse a number of the wrong size). The bytes are read in memory; nothing is written.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/profile.h"
#include "player_guard/reg_export_import.h"
#include "testsupport/fuzz_support.h"

using testsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto first = sonabrix::CRegExportImport::Parse(plat::ProfileText(bytes));
    const auto again = sonabrix::CRegExportImport::Parse(plat::ProfileText(bytes));
    Check(first.size() == again.size());
    for (size_t i = 0; i < first.size(); ++i) {
        Check(first[i].key == again[i].key && first[i].values.size() == again[i].values.size());
        for (size_t j = 0; j < first[i].values.size(); ++j) {
            const auto& a = first[i].values[j];
            const auto& b = again[i].values[j];
            Check(a.name == b.name && a.type == b.type && a.bytes == b.bytes);
        }
    }
    return 0;
}
