// Test environment: every test program runs inside a private folder tree.
#pragma once

#include <filesystem>
#include <string>

namespace testsupport {

// The folder made for this test program at start-up. SONABRIX_PLATFORM_ROOT, XDG_DATA_HOME,
// XDG_CONFIG_HOME, XDG_RUNTIME_DIR, TMPDIR and HOME all point below it. Removed at exit
// unless SONABRIX_KEEP_TEST_DIRS is set.
const std::filesystem::path& TestRoot();

// A new empty folder below TestRoot(), named after `name` plus a counter.
std::filesystem::path ScratchDir(const std::string& name);

// Points every environment variable above at fresh folders below `root` (created). Tests that
// need a clean platform state per case call it with a ScratchDir().
void UseEnvironmentRoot(const std::filesystem::path& root);

// Folder of the build's programs (bin/), for tests that start one of them.
std::filesystem::path BinDir();

}  // namespace testsupport
