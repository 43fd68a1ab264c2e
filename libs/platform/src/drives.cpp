#include "platform/drives.h"

#include <cctype>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "platform/folders.h"

namespace plat {
namespace {

std::mutex& SourceMutex() {
    static std::mutex m;
    return m;
}

CdDriveMaskSource& Source() {
    static CdDriveMaskSource source;
    return source;
}

DWORD CdMask() {
    CdDriveMaskSource source;
    {
        std::lock_guard lock(SourceMutex());
        source = Source();
    }
    // Called outside the lock: the source may take its own locks.
    return source ? source() : 0;
}

DWORD FixedMask() {
    DWORD mask = 1u << ('C' - 'A');
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        std::error_code ec;
        if (std::filesystem::is_directory(DriveFolder(letter), ec)) {
            mask |= 1u << (letter - 'A');
        }
    }
    return mask;
}

}  // namespace

void SetCdDriveMaskSource(CdDriveMaskSource source) {
    std::lock_guard lock(SourceMutex());
    Source() = std::move(source);
}

DWORD GetLogicalDrives() {
    return FixedMask() | CdMask();
}

UINT GetDriveType(const char* rootPathName) {
    if (rootPathName == nullptr || !std::isalpha(static_cast<unsigned char>(rootPathName[0]))) {
        return DRIVE_NO_ROOT_DIR;
    }
    std::string_view rest(rootPathName + 1);
    if (!(rest.empty() || rest == ":" || rest == ":\\" || rest == ":/")) {
        return DRIVE_NO_ROOT_DIR;
    }
    const int bit = std::toupper(static_cast<unsigned char>(rootPathName[0])) - 'A';
    // A CD letter wins over a drive folder of the same letter: the drive list says what
    // the letter is.
    if (CdMask() & (1u << bit)) {
        return DRIVE_CDROM;
    }
    if (FixedMask() & (1u << bit)) {
        return DRIVE_FIXED;
    }
    return DRIVE_NO_ROOT_DIR;
}

}  // namespace plat
