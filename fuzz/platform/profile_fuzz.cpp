// Profile files of any content (ANSI, UTF-8 or UTF-16 with byte-order mark): lookups and
// lists stay inside the caller's buffer, and a value written can be read back and deleted.
// The text is parsed in memory, as the file calls parse a file's bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/profile.h"
#include "testsupport/fuzz_support.h"

using testsupport::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    plat::ProfileText text(std::string_view(reinterpret_cast<const char*>(data), size));
    // Every buffer size from 0 to 40 over the section list, the first section's key list and
    // its first key's value; the fuzzer's guard pages catch a write past the end.
    std::vector<std::string> sections = text.SectionNames();
    for (plat::DWORD n = 0; n <= 40; ++n) {
        std::vector<char> buffer(n);
        plat::DWORD r = text.GetString(nullptr, nullptr, "d", buffer.data(), n);
        Check(n == 0 ? r == 0 : r < n);
        if (!sections.empty()) {
            r = text.GetString(sections[0].c_str(), nullptr, "d", buffer.data(), n);
            Check(n == 0 ? r == 0 : r < n);
            std::vector<std::string> keys = text.KeyNames(sections[0].c_str());
            if (!keys.empty()) {
                r = text.GetString(sections[0].c_str(), keys[0].c_str(), "d", buffer.data(), n);
                Check(n == 0 ? r == 0 : r < n);
                text.GetInt(sections[0].c_str(), keys[0].c_str(), 0);
            }
        }
    }
    Check(text.WriteString("Fuzz Section", "FuzzKey", "value 1"));
    char value[32];
    text.GetString("fuzz section", "fuzzkey", "", value, sizeof value);
    Check(std::strcmp(value, "value 1") == 0);
    // What a file would hold now reads back the same.
    plat::ProfileText reread(text.Bytes());
    reread.GetString("fuzz section", "fuzzkey", "", value, sizeof value);
    Check(std::strcmp(value, "value 1") == 0);
    Check(text.WriteString("Fuzz Section", "FuzzKey", nullptr));
    text.GetString("Fuzz Section", "FuzzKey", "gone", value, sizeof value);
    Check(std::strcmp(value, "gone") == 0);
    return 0;
}
