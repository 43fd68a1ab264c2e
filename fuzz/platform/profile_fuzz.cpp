// Profile files of any content (ANSI, UTF-8 or UTF-16 with byte-order mark): lookups and
// lists stay inside the caller's buffer, and a value written can be read back and deleted.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "testsupport/fuzz_support.h"

namespace {

const std::string& FuzzFile() {
    static testsupport::FuzzFolder folder;
    static const std::string file = (folder.Path() / "fuzz.ini").string();
    return file;
}

using testsupport::Check;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string& file = FuzzFile();
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // Every buffer size from 0 to 40 over the section list, the first section's key list and
    // its first key's value; the fuzzer's guard pages catch a write past the end.
    std::vector<std::string> sections = plat::GetPrivateProfileSectionNames(file.c_str());
    for (plat::DWORD n = 0; n <= 40; ++n) {
        std::vector<char> buffer(n);
        plat::DWORD r =
            plat::GetPrivateProfileString(nullptr, nullptr, "d", buffer.data(), n, file.c_str());
        Check(n == 0 ? r == 0 : r < n);
        if (!sections.empty()) {
            r = plat::GetPrivateProfileString(sections[0].c_str(), nullptr, "d", buffer.data(), n,
                                              file.c_str());
            Check(n == 0 ? r == 0 : r < n);
            std::vector<std::string> keys =
                plat::GetPrivateProfileKeyNames(sections[0].c_str(), file.c_str());
            if (!keys.empty()) {
                r = plat::GetPrivateProfileString(sections[0].c_str(), keys[0].c_str(), "d",
                                                  buffer.data(), n, file.c_str());
                Check(n == 0 ? r == 0 : r < n);
            }
        }
    }
    Check(plat::WritePrivateProfileString("Fuzz Section", "FuzzKey", "value 1", file.c_str()));
    char value[32];
    plat::GetPrivateProfileString("fuzz section", "fuzzkey", "", value, sizeof value, file.c_str());
    Check(std::strcmp(value, "value 1") == 0);
    Check(plat::WritePrivateProfileString("Fuzz Section", "FuzzKey", nullptr, file.c_str()));
    plat::GetPrivateProfileString("Fuzz Section", "FuzzKey", "gone", value, sizeof value,
                                  file.c_str());
    Check(std::strcmp(value, "gone") == 0);
    return 0;
}
