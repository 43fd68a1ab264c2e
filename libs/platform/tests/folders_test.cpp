// Folders: where the platform root and the XDG folders come from, temporary file names and
// the mapping of Windows-style paths onto drive folders.
#include "platform/folders.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "platform/win_error.h"
#include "scoped_env.h"
#include "testsupport/temp_env.h"

namespace plat {
namespace {

namespace fs = std::filesystem;
using testing::ScopedEnv;

// The root is looked up in order: SONABRIX_PLATFORM_ROOT as given, then XDG_CONFIG_HOME plus
// "sonabrix/platform", then HOME plus ".config/sonabrix/platform".
TEST(Folders, PlatformRootFallsBackThroughXdgConfigAndHome) {
    {
        ScopedEnv root("SONABRIX_PLATFORM_ROOT", "/x/root");
        EXPECT_EQ(PlatformRoot(), fs::path("/x/root"));
    }
    ScopedEnv root("SONABRIX_PLATFORM_ROOT", nullptr);
    {
        ScopedEnv config("XDG_CONFIG_HOME", "/x/config");
        EXPECT_EQ(PlatformRoot(), fs::path("/x/config/sonabrix/platform"));
    }
    // An empty XDG_CONFIG_HOME counts as unset, so the lookup falls through to HOME.
    ScopedEnv config("XDG_CONFIG_HOME", "");
    ScopedEnv home("HOME", "/x/home");
    EXPECT_EQ(PlatformRoot(), fs::path("/x/home/.config/sonabrix/platform"));
}

TEST(Folders, LocalAppDataAndTempFollowTheEnvironment) {
    {
        ScopedEnv data("XDG_DATA_HOME", "/x/data");
        EXPECT_EQ(LocalAppDataFolder(), fs::path("/x/data"));
    }
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    {
        ScopedEnv home("HOME", "/x/home");
        EXPECT_EQ(LocalAppDataFolder(), fs::path("/x/home/.local/share"));
    }
    {
        ScopedEnv home("HOME", nullptr);
        // With XDG_DATA_HOME and HOME both unset, the result is an empty path rather than a guess.
        EXPECT_TRUE(LocalAppDataFolder().empty()) << "no folder, as a failed lookup gives";
    }
    {
        ScopedEnv tmp("TMPDIR", "/x/tmp");
        EXPECT_EQ(GetTempPath(), fs::path("/x/tmp"));
    }
    ScopedEnv tmp("TMPDIR", nullptr);
    // Without TMPDIR the temporary folder is "/tmp".
    EXPECT_EQ(GetTempPath(), fs::path("/tmp"));
}

// A nonzero number is written as uppercase hex of its low 16 bits with no zero padding, after at
// most three characters of the prefix, plus ".tmp". For example, 0x12345 gives "Rip2345.tmp",
// while the call still returns the full 0x12345.
TEST(TempFileName, GivenNumberFormsTheNameWithoutCreatingIt) {
    fs::path dir = testsupport::ScratchDir("tempname");
    struct Case {
        const char* prefix;
        unsigned unique;
        const char* name;
    };
    const Case cases[] = {
        {"Rip", 0x1A2B, "Rip1A2B.tmp"},
        {"DOPS", 7, "DOP7.tmp"},  // only three characters of the prefix
        {"", 0xFFFF, "FFFF.tmp"},
        {"Rip", 0x12345, "Rip2345.tmp"},  // only the low 16 bits
        {"\xD6\xD0\xCE\xC4\xD2\xF4\xC0\xD6", 1,
         "\xD6\xD0\xCE\xC4\xD2\xF4"
         "1.tmp"},
    };
    for (const Case& c : cases) {
        fs::path name;
        // The error starts at 99 so the check proves that the call itself stores ERROR_SUCCESS.
        DWORD error = 99;
        EXPECT_EQ(GetTempFileName(dir, c.prefix, c.unique, &name, &error), c.unique);
        EXPECT_EQ(error, ERROR_SUCCESS);
        EXPECT_EQ(name, dir / c.name);
        // Only the name is formed; no file appears on disk.
        EXPECT_FALSE(fs::exists(name));
    }
}

// With zero, the call chooses the number itself and creates an empty file. Twenty calls must give
// twenty different names.
TEST(TempFileName, ZeroCreatesAFreshEmptyFileEachTime) {
    fs::path dir = testsupport::ScratchDir("tempname");
    std::set<fs::path> names;
    // One to four hex digits, matching the unpadded form used for given numbers.
    const std::regex form("Rip[0-9A-F]{1,4}\\.tmp");
    for (int i = 0; i < 20; ++i) {
        fs::path name;
        unsigned number = GetTempFileName(dir, "Rip", 0, &name);
        ASSERT_NE(number, 0u);
        EXPECT_EQ(name.parent_path(), dir);
        EXPECT_TRUE(std::regex_match(name.filename().string(), form)) << name;
        EXPECT_TRUE(fs::is_regular_file(name));
        EXPECT_EQ(fs::file_size(name), 0u);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 20u);

    fs::path name;
    DWORD error = 0;
    // A folder that does not exist gives 0 and ERROR_PATH_NOT_FOUND.
    EXPECT_EQ(GetTempFileName(dir / "missing", "Rip", 0, &name, &error), 0u);
    EXPECT_EQ(error, ERROR_PATH_NOT_FOUND);
}

// A drive letter maps to "drive_<lowercase letter>" under the root. A leading single backslash
// means drive C, and ".." stops at the drive folder. A path with no drive stays relative, and a
// "\\\\server" path maps to an empty path.
TEST(WindowsPaths, MapOntoDriveFolders) {
    ScopedEnv root("SONABRIX_PLATFORM_ROOT", "/p");
    // Unsetting SONABRIX_ACP tests the default code page, in which 0x5C is always a separator.
    ScopedEnv acp("SONABRIX_ACP", nullptr);
    struct Case {
        const char* windows;
        const char* linux;
    };
    const Case cases[] = {
        {"c:\\tavik_dll\\wmp.dll", "/p/drive_c/tavik_dll/wmp.dll"},
        {"D:/Music/CD001", "/p/drive_d/Music/CD001"},
        {"E:", "/p/drive_e"},
        {"E:\\", "/p/drive_e"},
        {"\\VCREDIST", "/p/drive_c/VCREDIST"},
        {"C:\\..\\..\\etc\\passwd", "/p/drive_c/etc/passwd"},  // never above the drive
        {"C:\\a\\.\\b\\..\\c\\", "/p/drive_c/a/c"},
        {"a\\b", "a/b"},
        {"..\\x", "../x"},
        {".", "."},
        {"\\\\server\\share\\x", ""},
        {"C:\\\xD6\xD0\\x", "/p/drive_c/\xD6\xD0/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapWindowsPath(c.windows), fs::path(c.linux)) << c.windows;
    EXPECT_EQ(GetWindowsDirectory(), fs::path("/p/drive_c/windows"));
    EXPECT_EQ(GetSystemDirectory(), fs::path("/p/drive_c/windows/system32"));
    EXPECT_EQ(GetWindowsDirectoryName(), "C:\\Windows");
    EXPECT_EQ(GetSystemDirectoryName(), "C:\\Windows\\system32");
    EXPECT_EQ(DriveFolder('Q'), fs::path("/p/drive_q"));
    // A character other than a letter has no drive folder.
    EXPECT_TRUE(DriveFolder('1').empty());
}

TEST(WindowsPaths, ShiftJisTrailByteIsNotASeparator) {
    ScopedEnv root("SONABRIX_PLATFORM_ROOT", "/p");
    ScopedEnv acp("SONABRIX_ACP", "932");
    // 0x95 0x5C is one character whose second byte is a backslash.
    EXPECT_EQ(MapWindowsPath("C:\\\x95\x5C\\x"), fs::path("/p/drive_c/\x95\x5C/x"));
}

}  // namespace
}  // namespace plat

namespace plat {
namespace {

// Each part of the path is matched against existing folders without regard to case. Parts that are
// not found keep the case they were written in, as "New\\Sub" shows.
TEST(WindowsPaths, ExistingFoldersAreFoundWhateverTheCase) {
    fs::path root = testsupport::ScratchDir("mapcase");
    testing::ScopedEnv platformRoot("SONABRIX_PLATFORM_ROOT", root.c_str());
    fs::create_directories(root / "drive_c" / "Program Files" / "Sonabrix");
    fs::create_directories(root / "drive_d" / "a");
    fs::create_directories(root / "drive_d" / "A");
    EXPECT_EQ(MapWindowsPath("c:\\PROGRAM FILES\\sonabrix\\Sonabrix_Cn.cfg"),
              root / "drive_c" / "Program Files" / "Sonabrix" / "Sonabrix_Cn.cfg");
    EXPECT_EQ(MapWindowsPath("C:\\program files\\New\\Sub"),
              root / "drive_c" / "Program Files" / "New" / "Sub");
    // When "a" and "A" both exist, the exact spelling wins in both directions.
    EXPECT_EQ(MapWindowsPath("D:\\a"), root / "drive_d" / "a");
    fs::create_directories(GetSystemDirectory());
    // The Windows-style system folder name maps back onto the folder that GetSystemDirectory
    // returns, once that folder exists.
    EXPECT_EQ(MapWindowsPath(GetSystemDirectoryName()), GetSystemDirectory());
    EXPECT_EQ(MapWindowsPath("D:\\A\\x"), root / "drive_d" / "A" / "x");
}

}  // namespace
}  // namespace plat
