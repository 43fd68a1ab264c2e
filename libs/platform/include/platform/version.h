// The Windows version and the media player version this system reports to its start-up
// checks: Windows 7 SP1 workstation (NT 6.1.7601) and media player 12.0.7601.17514, the pair
// the product was made for.
//
// Both can be changed, to try the checks against other systems:
//  - SONABRIX_WINDOWS_VERSION="major.minor[.build] [words]", words among "workstation",
//    "server", "domaincontroller" (the product type) and "nt", "9x" (the platform), e.g.
//    "5.1.2600", "6.2.9200", "6.1.7601 server", "4.10.2222 9x". A text that cannot be read is
//    ignored.
//  - SONABRIX_WMP_VERSION="12.0.7601.17514", or "none" for a system without the player.
//  - Override...() from a test, which takes precedence over the environment.
// The environment is read on every call.
#pragma once

#include <optional>
#include <string>

#include "platform/win_types.h"

namespace plat {

inline constexpr DWORD VER_PLATFORM_WIN32s = 0;
inline constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
inline constexpr BYTE VER_NT_WORKSTATION = 1;
inline constexpr BYTE VER_NT_DOMAIN_CONTROLLER = 2;
inline constexpr BYTE VER_NT_SERVER = 3;

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;  // set to sizeof(OSVERSIONINFOA) before the call
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
};

struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;  // set to sizeof(OSVERSIONINFOEXA) before the call
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

// Fills the structure; false (nothing filled) when dwOSVersionInfoSize does not name it.
bool GetVersionEx(OSVERSIONINFOA* info);
bool GetVersionEx(OSVERSIONINFOEXA* info);

struct WindowsVersion {
    DWORD major = 6;
    DWORD minor = 1;
    DWORD build = 7601;
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    BYTE productType = VER_NT_WORKSTATION;
    WORD servicePackMajor = 1;
    std::string servicePack = "Service Pack 1";
};

// The version GetVersionEx reports.
WindowsVersion CurrentWindowsVersion();
void OverrideWindowsVersion(std::optional<WindowsVersion> version);

// The installed media player's product version text ("12.0.7601.17514"); false when no player
// is installed.
bool GetMediaPlayerVersion(std::string* productVersion);
// A version text, "" for "no player", std::nullopt to go back to the environment or default.
void OverrideMediaPlayerVersion(std::optional<std::string> productVersion);

}  // namespace plat
