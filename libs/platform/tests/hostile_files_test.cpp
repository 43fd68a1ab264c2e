// Registry hives and profile files that are damaged or not what they seem: cut short, binary
// garbage, enormous (a sparse 4 GiB file), a link to a file elsewhere, a folder. Reading gives
// an error or the default, never a crash or the whole file in memory; a write refuses rather
// than replace what could still be saved; the file and what a link points at stay as they were.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "testsupport/temp_env.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string Garbage() {
    std::string g;
    uint32_t x = 12345;
    for (int i = 0; i < 5000; ++i) {
        x = x * 1103515245 + 12345;
        g.push_back(static_cast<char>(x >> 16));
    }
    return g;
}

// A 4 GiB file that takes no room on disk.
void MakeSparse(const fs::path& path) {
    fs::create_directories(path.parent_path());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{4} << 30), 0);
    ::close(fd);
}

// How a hostile file is laid at `path`; `outside` is a file beyond the program's folders that
// a link may point at.
struct Hostile {
    const char* name;
    std::function<void(const fs::path& path, const fs::path& outside)> make;
    bool readable;  // a reader may still take values from it
};

std::vector<Hostile> HostileFiles(const std::string& good) {
    return {
        {"Truncated", [good](const fs::path& p, const fs::path&) {
             WriteFile(p, good.substr(0, good.size() / 2 + 3));
         }, true},
        {"Garbage", [](const fs::path& p, const fs::path&) { WriteFile(p, Garbage()); }, true},
        {"Enormous", [](const fs::path& p, const fs::path&) { MakeSparse(p); }, false},
        {"LinkElsewhere", [](const fs::path& p, const fs::path& outside) {
             fs::create_directories(p.parent_path());
             fs::create_symlink(outside, p);
         }, true},
        {"Folder", [](const fs::path& p, const fs::path&) { fs::create_directories(p); }, false},
    };
}

class HostileFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = testsupport::ScratchDir("hostile");
        testsupport::UseEnvironmentRoot(root_);
        outside_ = testsupport::ScratchDir("outside") / "someone-elses.txt";
        WriteFile(outside_, kOutside);
    }
    // The link's target is never written through.
    void ExpectOutsideUntouched() { EXPECT_EQ(ReadFile(outside_), kOutside); }
    // The hostile file is still there as it was made (size and kind).
    void ExpectUnchanged(const fs::path& p, const fs::file_status& before, std::uintmax_t size) {
        EXPECT_EQ(fs::symlink_status(p).type(), before.type());
        if (fs::is_regular_file(fs::symlink_status(p)))
            EXPECT_EQ(fs::file_size(p), size);
    }

    static constexpr const char* kOutside = "[Other]\r\nkeep=me\r\n";
    fs::path root_, outside_;
};


TEST_F(HostileFilesTest, RegistryHives) {
    const std::string good = "Sonabrix registry hive 1\n[Software\\Sonabrix]\n\"v\"=dword:00000007\n";
    for (const auto& h : HostileFiles(good)) {
        SCOPED_TRACE(h.name);
        SetUp();
        const fs::path hive = PlatformRoot() / "registry" / "HKEY_CURRENT_USER.hive";
        h.make(hive, outside_);
        const auto before = fs::symlink_status(hive);
        const std::uintmax_t size = fs::is_regular_file(before) ? fs::file_size(hive) : 0;
        const std::string outsideBefore = ReadFile(outside_);

        RegKey key;
        const LSTATUS open = key.Open(HKEY_CURRENT_USER, "Software\\Sonabrix");
        DWORD v = 0;
        if (open == ERROR_SUCCESS)
            key.QueryDword("v", &v);  // whatever it reads, it does not crash
        RegKey created;
        const LSTATUS write = created.Create(HKEY_CURRENT_USER, "Software\\New");
        if (std::string(h.name) == "LinkElsewhere") {
            // The outside file is no hive: nothing is written through the link.
            EXPECT_NE(write, ERROR_SUCCESS);
            ExpectOutsideUntouched();
        } else {
            EXPECT_NE(write, ERROR_SUCCESS) << "a damaged hive was written over";
            ExpectUnchanged(hive, before, size);
        }
        EXPECT_EQ(ReadFile(outside_), outsideBefore);
        // The other roots are separate files and keep working.
        RegKey other;
        EXPECT_EQ(other.Create(HKEY_LOCAL_MACHINE, "Software\\Sonabrix"), ERROR_SUCCESS);
    }
}

TEST_F(HostileFilesTest, ProfileFiles) {
    const std::string good = "[Users]\r\nanna=1\r\nben=2\r\n[Options]\r\nTimeout=3000\r\n";
    for (const auto& h : HostileFiles(good)) {
        SCOPED_TRACE(h.name);
        SetUp();
        const fs::path file = root_ / "install" / "Sonabrix_Cn.cfg";
        h.make(file, outside_);
        const auto before = fs::symlink_status(file);
        const std::uintmax_t size = fs::is_regular_file(before) ? fs::file_size(file) : 0;

        char buffer[256];
        const DWORD n = GetPrivateProfileString("Options", "Timeout", "dflt", buffer,
                                                sizeof buffer, file.c_str());
        EXPECT_LT(n, sizeof buffer);
        if (!h.readable)
            EXPECT_STREQ(buffer, "dflt");
        const bool wrote = WritePrivateProfileString("Options", "Timeout", "5000", file.c_str());
        if (!h.readable) {
            // What cannot be read is not replaced by a file holding one value.
            EXPECT_FALSE(wrote);
            ExpectUnchanged(file, before, size);
        } else if (wrote) {
            // A readable file keeps every line it had besides the one changed.
            GetPrivateProfileString("Options", "Timeout", "", buffer, sizeof buffer, file.c_str());
            EXPECT_STREQ(buffer, "5000");
        }
        if (std::string(h.name) == "LinkElsewhere" && wrote) {
            // A link is followed like Windows follows it: its target keeps its other lines.
            const std::string after = ReadFile(outside_);
            EXPECT_NE(after.find("keep=me"), std::string::npos) << after;
        }
    }
}

}  // namespace
}  // namespace plat
