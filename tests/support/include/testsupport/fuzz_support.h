// Pieces the fuzz targets share: a private folder for the files they write, and arguments cut
// out of the fuzzer's bytes.
#ifndef TESTSUPPORT_FUZZ_SUPPORT_H
#define TESTSUPPORT_FUZZ_SUPPORT_H

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace testsupport {

// A broken expectation of a fuzz target: a finding.
inline void Check(bool ok) {
    if (!ok)
        std::abort();
}

// A private folder under TMPDIR (or /tmp), removed when it goes.
class FuzzFolder {
  public:
    FuzzFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/sonabrix-fuzz-XXXXXX";
        if (!mkdtemp(templ.data()))
            std::abort();
        folder_ = templ;
    }
    ~FuzzFolder() {
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
    }
    FuzzFolder(const FuzzFolder&) = delete;
    FuzzFolder& operator=(const FuzzFolder&) = delete;

    const std::filesystem::path& Path() const { return folder_; }

  private:
    std::filesystem::path folder_;
};

// The bytes cut at every zero byte: n zeros give n + 1 pieces.
inline std::vector<std::string> SplitAtZeros(const uint8_t* data, size_t size) {
    std::vector<std::string> pieces(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            pieces.emplace_back();
        else
            pieces.back().push_back(static_cast<char>(data[i]));
    }
    return pieces;
}

}  // namespace testsupport

#endif  // TESTSUPPORT_FUZZ_SUPPORT_H
