// Version: Windows 7 workstation and player 12 unless the environment or a test says else.
#include "platform/version.h"

#include <gtest/gtest.h>

#include "scoped_env.h"

namespace plat {
namespace {

using testing::ScopedEnv;

TEST(Version, DefaultIsWindows7WorkstationWithPlayer12) {
    // With both variables given nullptr, the built-in defaults apply.
    ScopedEnv windows("SONABRIX_WINDOWS_VERSION", nullptr);
    ScopedEnv player("SONABRIX_WMP_VERSION", nullptr);
    OSVERSIONINFOEXA ex{};
    // The size field tells GetVersionEx which structure it was given.
    ex.dwOSVersionInfoSize = sizeof ex;
    ASSERT_TRUE(GetVersionEx(&ex));
    EXPECT_EQ(ex.dwMajorVersion, 6u);
    EXPECT_EQ(ex.dwMinorVersion, 1u);
    EXPECT_EQ(ex.dwBuildNumber, 7601u);
    EXPECT_EQ(ex.dwPlatformId, VER_PLATFORM_WIN32_NT);
    EXPECT_EQ(ex.wProductType, VER_NT_WORKSTATION);
    EXPECT_STREQ(ex.szCSDVersion, "Service Pack 1");
    EXPECT_EQ(ex.wServicePackMajor, 1);

    OSVERSIONINFOA basic{};
    basic.dwOSVersionInfoSize = sizeof basic;
    ASSERT_TRUE(GetVersionEx(&basic));
    EXPECT_EQ(basic.dwMinorVersion, 1u);
    // The basic structure is accepted only with its own size, so a claim of the larger size fails.
    basic.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXA);  // a size that is not this struct
    EXPECT_FALSE(GetVersionEx(&basic));

    std::string version;
    ASSERT_TRUE(GetMediaPlayerVersion(&version));
    EXPECT_EQ(version, "12.0.7601.17514");
}

TEST(Version, EnvironmentChoosesAnotherSystem) {
    struct Case {
        const char* text;
        DWORD major, minor, build, platform;
        BYTE product;
    };
    // The text is "major.minor[.build]" with an optional word: "server" sets VER_NT_SERVER and
    // "9x" sets VER_PLATFORM_WIN32_WINDOWS.
    const Case cases[] = {
        {"5.1.2600", 5, 1, 2600, VER_PLATFORM_WIN32_NT, VER_NT_WORKSTATION},
        {"6.2", 6, 2, 0, VER_PLATFORM_WIN32_NT, VER_NT_WORKSTATION},
        {"6.1.7601 server", 6, 1, 7601, VER_PLATFORM_WIN32_NT, VER_NT_SERVER},
        {"4.10.2222 9x", 4, 10, 2222, VER_PLATFORM_WIN32_WINDOWS, VER_NT_WORKSTATION},
        {"garbage", 6, 1, 7601, VER_PLATFORM_WIN32_NT, VER_NT_WORKSTATION},
        {"6.1 tablet", 6, 1, 7601, VER_PLATFORM_WIN32_NT, VER_NT_WORKSTATION},
        {"6", 6, 1, 7601, VER_PLATFORM_WIN32_NT, VER_NT_WORKSTATION},
    };
    for (const Case& c : cases) {
        ScopedEnv windows("SONABRIX_WINDOWS_VERSION", c.text);
        OSVERSIONINFOEXA ex{};
        ex.dwOSVersionInfoSize = sizeof ex;
        ASSERT_TRUE(GetVersionEx(&ex));
        EXPECT_EQ(ex.dwMajorVersion, c.major) << c.text;
        EXPECT_EQ(ex.dwMinorVersion, c.minor) << c.text;
        EXPECT_EQ(ex.dwBuildNumber, c.build) << c.text;
        EXPECT_EQ(ex.dwPlatformId, c.platform) << c.text;
        EXPECT_EQ(ex.wProductType, c.product) << c.text;
    }
    {
        ScopedEnv player("SONABRIX_WMP_VERSION", "11.0.6002.18311");
        std::string version;
        ASSERT_TRUE(GetMediaPlayerVersion(&version));
        EXPECT_EQ(version, "11.0.6002.18311");
    }
    // "none" means no player is installed: the call fails, and a null output is accepted.
    ScopedEnv player("SONABRIX_WMP_VERSION", "none");
    EXPECT_FALSE(GetMediaPlayerVersion(nullptr));
}

TEST(Version, TestOverridesWinOverTheEnvironment) {
    ScopedEnv windows("SONABRIX_WINDOWS_VERSION", "5.1.2600");
    ScopedEnv player("SONABRIX_WMP_VERSION", "11.0.1");
    WindowsVersion eight;
    eight.minor = 2;
    eight.build = 9200;
    // Fields left at their defaults keep the default version's values; only minor is checked.
    OverrideWindowsVersion(eight);
    // An empty override means no player, even with the variable set.
    OverrideMediaPlayerVersion("");
    EXPECT_EQ(CurrentWindowsVersion().minor, 2u);
    EXPECT_FALSE(GetMediaPlayerVersion(nullptr));
    // std::nullopt removes the override, so the environment applies again: 5.1.2600 and player
    // 11.0.1.
    OverrideWindowsVersion(std::nullopt);
    OverrideMediaPlayerVersion(std::nullopt);
    EXPECT_EQ(CurrentWindowsVersion().major, 5u);
    std::string version;
    ASSERT_TRUE(GetMediaPlayerVersion(&version));
    EXPECT_EQ(version, "11.0.1");
}

}  // namespace
}  // namespace plat
