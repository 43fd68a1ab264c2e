/*
 * Reports the Windows version and the media player version the program is to believe it runs on.
 * Each answer comes from a programmatic override if one is set, else from an environment variable,
 * else from a default. The overrides are shared under one mutex, and the environment is read again
 * on each call. GetVersionEx fills the Win32 structures from the chosen WindowsVersion.
 */
#include "platform/version.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

namespace plat {
namespace {

constexpr const char* kDefaultPlayerVersion = "12.0.7601.17514";

std::mutex& OverrideMutex() {
    static std::mutex mutex;
    return mutex;
}
std::optional<WindowsVersion>& WindowsOverride() {
    static std::optional<WindowsVersion> value;
    return value;
}
std::optional<std::string>& PlayerOverride() {
    static std::optional<std::string> value;
    return value;
}

bool ParseNumber(const std::string& text, DWORD* value) {
    // Nine digits at most keep the value below 1,000,000,000, so the DWORD arithmetic cannot
    // overflow; signs, spaces and empty parts are rejected.
    if (text.empty() || text.size() > 9)
        return false;
    DWORD v = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + static_cast<DWORD>(c - '0');
    }
    *value = v;
    return true;
}

std::optional<WindowsVersion> FromEnvironment() {
    const char* text = std::getenv("SONABRIX_WINDOWS_VERSION");
    if (!text || !*text)
        return std::nullopt;
    // Format: the first word holds major.minor or major.minor.build, and later words set the
    // product type and platform. For example, "6.2 server" gives major 6, minor 2, build 0 and
    // VER_NT_SERVER.
    std::istringstream words(text);
    std::string numbers;
    words >> numbers;
    // Starts from the defaults of WindowsVersion with the build, service pack number and service
    // pack text cleared, so any field no word sets keeps those values.
    WindowsVersion v;
    v.build = 0;
    v.servicePackMajor = 0;
    v.servicePack.clear();
    std::istringstream parts(numbers);
    std::string part;
    DWORD* fields[] = {&v.major, &v.minor, &v.build};
    int count = 0;
    while (std::getline(parts, part, '.')) {
        // A fourth dotted part fails the parse, since fields has room for three.
        if (count == 3 || !ParseNumber(part, fields[count]))
            return std::nullopt;
        ++count;
    }
    if (count < 2)
        return std::nullopt;
    std::string word;
    while (words >> word) {
        if (word == "workstation") {
            v.productType = VER_NT_WORKSTATION;
        } else if (word == "server") {
            v.productType = VER_NT_SERVER;
        } else if (word == "domaincontroller") {
            v.productType = VER_NT_DOMAIN_CONTROLLER;
        } else if (word == "nt") {
            v.platformId = VER_PLATFORM_WIN32_NT;
        } else if (word == "9x") {
            v.platformId = VER_PLATFORM_WIN32_WINDOWS;
        } else {
            // Any unknown word rejects the whole variable, and CurrentWindowsVersion then falls
            // back to the default.
            return std::nullopt;
        }
    }
    return v;
}

template <typename Info>
void FillBasic(const WindowsVersion& v, Info* info) {
    info->dwMajorVersion = v.major;
    info->dwMinorVersion = v.minor;
    info->dwBuildNumber = v.build;
    info->dwPlatformId = v.platformId;
    // Zeroing first and copying one byte less than the array keeps szCSDVersion terminated; longer
    // service-pack text is cut.
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    std::strncpy(info->szCSDVersion, v.servicePack.c_str(), sizeof info->szCSDVersion - 1);
}

}  // namespace

WindowsVersion CurrentWindowsVersion() {
    {
        std::lock_guard<std::mutex> lock(OverrideMutex());
        if (WindowsOverride())
            return *WindowsOverride();
    }
    if (auto fromEnv = FromEnvironment())
        return *fromEnv;
    return WindowsVersion{};
}

void OverrideWindowsVersion(std::optional<WindowsVersion> version) {
    std::lock_guard<std::mutex> lock(OverrideMutex());
    WindowsOverride() = std::move(version);
}

bool GetVersionEx(OSVERSIONINFOA* info) {
    // As on Windows, the caller must set dwOSVersionInfoSize to the size of the exact structure it
    // passes.
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
        return false;
    FillBasic(CurrentWindowsVersion(), info);
    return true;
}

bool GetVersionEx(OSVERSIONINFOEXA* info) {
    if (!info || info->dwOSVersionInfoSize != sizeof(OSVERSIONINFOEXA))
        return false;
    WindowsVersion v = CurrentWindowsVersion();
    FillBasic(v, info);
    info->wServicePackMajor = v.servicePackMajor;
    info->wServicePackMinor = 0;
    info->wSuiteMask = 0x0100;  // VER_SUITE_SINGLEUSERTS, as a workstation reports
    info->wProductType = v.productType;
    info->wReserved = 0;
    return true;
}

bool GetMediaPlayerVersion(std::string* productVersion) {
    std::string version = kDefaultPlayerVersion;
    std::optional<std::string> forced;
    {
        std::lock_guard<std::mutex> lock(OverrideMutex());
        forced = PlayerOverride();
    }
    if (forced) {
        version = *forced;
    } else if (const char* env = std::getenv("SONABRIX_WMP_VERSION"); env && *env) {
        // The value none, like an empty override, makes the function report no player and leave
        // productVersion untouched.
        version = std::strcmp(env, "none") == 0 ? "" : env;
    }
    if (version.empty())
        return false;
    // productVersion may be null to ask only whether a player is reported.
    if (productVersion)
        *productVersion = version;
    return true;
}

void OverrideMediaPlayerVersion(std::optional<std::string> productVersion) {
    std::lock_guard<std::mutex> lock(OverrideMutex());
    PlayerOverride() = std::move(productVersion);
}

}  // namespace plat
