// Drive letters: the Windows folder's drive and drive folders are fixed drives, the CD drive
// source decides the CD letters.
#include "platform/drives.h"

#include <gtest/gtest.h>

#include "platform/folders.h"
#include "testsupport/temp_env.h"

namespace plat {
namespace {

TEST(Drives, FixedDrivesFromFoldersAndCdDrivesFromTheSource) {
    testsupport::UseEnvironmentRoot(testsupport::ScratchDir("drives"));
    std::filesystem::create_directories(DriveFolder('x'));
    SetCdDriveMaskSource({});
    EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 23));  // C: and X:
    EXPECT_EQ(GetDriveType("D:\\"), DRIVE_NO_ROOT_DIR);

    SetCdDriveMaskSource([] { return DWORD{(1u << 3) | (1u << 4) | (1u << 23)}; });
    EXPECT_EQ(GetLogicalDrives(), (1u << 2) | (1u << 3) | (1u << 4) | (1u << 23));
    struct Case {
        const char* root;
        UINT type;
    } cases[] = {
        {"C:\\", DRIVE_FIXED},        {"c:", DRIVE_FIXED},
        {"D:\\", DRIVE_CDROM},        {"e", DRIVE_CDROM},
        {"E:/", DRIVE_CDROM},         {"X:\\", DRIVE_CDROM},
        {"F:\\", DRIVE_NO_ROOT_DIR},  {"D:\\dir", DRIVE_NO_ROOT_DIR},
        {"1:\\", DRIVE_NO_ROOT_DIR},  {"", DRIVE_NO_ROOT_DIR},
        {nullptr, DRIVE_NO_ROOT_DIR},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetDriveType(c.root), c.type) << (c.root ? c.root : "null");
    }
    SetCdDriveMaskSource({});
}

}  // namespace
}  // namespace plat
