/*
 * Gives each test program one private temporary root, made on first use under SONABRIX_TEST_TMP or
 * else the system temp folder, and hands out numbered scratch folders inside it.
 * UseEnvironmentRoot points the data, config, runtime, temp, home and platform variables at
 * subfolders of a given root. CleanUpTestRoot deletes the root at exit unless
 * SONABRIX_KEEP_TEST_DIRS is set.
 */
#include "testsupport/temp_env.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace testsupport {
namespace fs = std::filesystem;

namespace {
fs::path g_root;
std::atomic<int> g_counter{0};

fs::path MakeRoot() {
    const char* base = std::getenv("SONABRIX_TEST_TMP");
    fs::path dir = base ? fs::path(base) : fs::temp_directory_path();
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the edited string
    // becomes the unique folder path.
    std::string templ = (dir / "sonabrix-test-XXXXXX").string();
    if (!mkdtemp(templ.data())) throw std::runtime_error("cannot create the test folder");
    return templ;
}
}  // namespace

const fs::path& TestRoot() {
    if (g_root.empty()) g_root = MakeRoot();
    return g_root;
}

fs::path ScratchDir(const std::string& name) {
    // The counter keeps two calls with one name apart, e.g. "io-1" then "io-2".
    fs::path p = TestRoot() / (name + "-" + std::to_string(++g_counter));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

void UseEnvironmentRoot(const fs::path& root) {
    struct Var {
        const char* name;
        const char* sub;
    };
    static const Var kVars[] = {
        {"SONABRIX_PLATFORM_ROOT", "platform"}, {"XDG_DATA_HOME", "data"},
        {"XDG_CONFIG_HOME", "config"},          {"XDG_RUNTIME_DIR", "run"},
        {"TMPDIR", "tmp"},                      {"HOME", "home"},
    };
    for (const Var& v : kVars) {
        fs::path p = root / v.sub;
        fs::create_directories(p);
        // The runtime folder is limited to its owner.
        if (std::string(v.name) == "XDG_RUNTIME_DIR") fs::permissions(p, fs::perms::owner_all);
        setenv(v.name, p.c_str(), 1);
    }
}

fs::path BinDir() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return self.parent_path();
}

void CleanUpTestRoot() {
    if (g_root.empty() || std::getenv("SONABRIX_KEEP_TEST_DIRS")) return;
    std::error_code ec;
    fs::remove_all(g_root, ec);
}

}  // namespace testsupport
