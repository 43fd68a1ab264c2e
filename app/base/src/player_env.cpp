/*
 * Judges whether the installed media player suits the running Windows version. The system
 * environment reads the player's version string, the process list and the OS version. The free
 * functions turn these into a major number and a yes-or-no verdict.
 */
#include "base/player_env.h"

#include <string>

#include "platform/process.h"
#include "platform/version.h"

namespace sonabrix {

int MajorVersionOf(std::string_view productVersion) {
    // Reads the digits before the first dot: "12.0.7601" gives 12. A leading non-digit or empty
    // text gives 0.
    std::string_view head = productVersion.substr(0, productVersion.find('.'));
    int value = 0;
    for (char c : head) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + (c - '0');
        // Stops once the value passes one million, so long digit runs cannot overflow it.
        if (value > 1000000)
            break;
    }
    return value;
}

bool PlayerSuitsWindows(int windowsClass, int playerMajor) {
    switch (windowsClass) {
        case kWindowsXp:
            return playerMajor == 10 || playerMajor == 11;
        case kWindowsVista:
            return playerMajor == 11;
        case kWindows7:
        case kWindows8:
            return playerMajor > 11;
        default:
            return false;
    }
}

int SystemPlayerEnvironment::PlayerMajorVersion() const {
    std::string text;
    if (!plat::GetMediaPlayerVersion(&text))
        return -1;
    return MajorVersionOf(text);
}

bool SystemPlayerEnvironment::IsPlayerRunning() const {
    for (const plat::ProcessEntry& p : plat::SnapshotProcesses()) {
        // The executable name must match exactly, including case.
        if (p.exeFile == "wmplayer.exe")
            return true;
    }
    return false;
}

int SystemPlayerEnvironment::WindowsClass() const {
    plat::OSVERSIONINFOEXA ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    plat::DWORD major = 0;
    plat::DWORD minor = 0;
    plat::DWORD platformId = 0;
    if (plat::GetVersionEx(&ex)) {
        major = ex.dwMajorVersion;
        minor = ex.dwMinorVersion;
        platformId = ex.dwPlatformId;
    } else {
        plat::OSVERSIONINFOA basic{};
        basic.dwOSVersionInfoSize = sizeof basic;
        if (!plat::GetVersionEx(&basic))
            return kWindowsOther;
        major = basic.dwMajorVersion;
        minor = basic.dwMinorVersion;
        platformId = basic.dwPlatformId;
    }
    if (platformId != plat::VER_PLATFORM_WIN32_NT)
        return kWindowsOther;
    if (major == 5 && minor == 1)
        return kWindowsXp;
    // Minor 0, 1 and 2 map onto kWindowsVista plus the minor, so 6.1 yields kWindowsVista + 1. The
    // class values must therefore run Vista, 7, 8 in order for PlayerSuitsWindows to see them.
    if (major == 6 && minor <= 2)
        return kWindowsVista + static_cast<int>(minor);
    return kWindowsOther;
}

}  // namespace sonabrix
