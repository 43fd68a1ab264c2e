// What the command-line tests share: whole files and the small CD-quality WAV files they make
// disc images from.
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "base/app_paths.h"
#include "base/settings.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "testsupport/temp_env.h"

namespace sonabrix::testing {

namespace fs = std::filesystem;

inline std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// 44.1 kHz stereo, a whole number of CD sectors (588 frames), so the image holds it unchanged.
inline void WriteWav(const fs::path& p, int sectors, double hz) {
    const std::uint32_t frames = static_cast<std::uint32_t>(sectors) * 588;
    std::string data;
    for (std::uint32_t i = 0; i < frames; ++i) {
        const auto v = static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * hz * i / 44100.0));
        for (int ch = 0; ch < 2; ++ch) {
            data.push_back(static_cast<char>(v & 0xFF));
            data.push_back(static_cast<char>((v >> 8) & 0xFF));
        }
    }
    auto u32 = [](std::uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    std::ofstream out(p, std::ios::binary);
    out << "RIFF" << u32(36 + static_cast<std::uint32_t>(data.size())) << "WAVEfmt " << u32(16)
        << u16(1) << u16(2) << u32(44100) << u32(44100 * 4) << u16(4) << u16(16) << "data"
        << u32(static_cast<std::uint32_t>(data.size())) << data;
}

// An installation as the send and status tests need it: the registry keys the program checks,
// App Paths naming `install`, and a settings file there with the one user "anna".
inline void PrepareInstallation(const fs::path& install) {
    plat::RegKey timeout, retry, appPaths;
    ASSERT_EQ(timeout.Create(plat::HKEY_LOCAL_MACHINE, kTimeoutKey), plat::ERROR_SUCCESS);
    ASSERT_EQ(retry.Create(plat::HKEY_LOCAL_MACHINE, kRetryKey), plat::ERROR_SUCCESS);
    ASSERT_EQ(appPaths.Create(plat::HKEY_LOCAL_MACHINE, kAppPathsKey), plat::ERROR_SUCCESS);
    ASSERT_EQ(appPaths.SetString(kAppPathsValue, PathText(install)), plat::ERROR_SUCCESS);
    std::ofstream(install / kSettingsFileName, std::ios::binary) << "[Users]\r\nanna=1\r\n";
}

// What a test that runs the `sonabrix` program needs: the environment under fresh folders
// (`env`, named after `name`), the program copied into a folder of its own (`program`: its
// operation log lands there) and an installation (`install`).
inline void PrepareProgram(const std::string& name, fs::path* env, fs::path* program,
                           fs::path* install) {
    *env = testsupport::ScratchDir(name);
    testsupport::UseEnvironmentRoot(*env);
    *program = testsupport::ScratchDir("program");
    fs::copy_file(testsupport::BinDir() / "sonabrix", *program / "sonabrix");
    *install = testsupport::ScratchDir("install");
    ASSERT_NO_FATAL_FAILURE(PrepareInstallation(*install));
}

}  // namespace sonabrix::testing
