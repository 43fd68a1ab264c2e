// Any bytes as a registry backup file: the import must neither crash nor write outside the
// sections it names. Runs in a private platform root made at the first input.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/registry.h"
#include "player_guard/reg_export_import.h"

namespace {

// A private platform root for the run, removed at its end.
class PrivateRoot {
  public:
    PrivateRoot() {
        std::string templ =
            (std::filesystem::temp_directory_path() / "sonabrix-fuzz-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            abort();
        setenv("SONABRIX_PLATFORM_ROOT", templ.c_str(), 1);
        path_ = templ;
    }
    ~PrivateRoot() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& Path() const { return path_; }

  private:
    std::filesystem::path path_;
};

const std::filesystem::path& Root() {
    static PrivateRoot root;
    return root.Path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path file = Root() / "WMP_REG.BAK";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    sonabrix::CRegExportImport::Import(file);
    // Every input starts from an empty user hive.
    plat::RegDeleteTree(plat::HKEY_CURRENT_USER, nullptr);
    return 0;
}
