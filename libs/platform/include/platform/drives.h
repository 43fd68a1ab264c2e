// Drive letters: which letters exist and what kind of drive each is.
//
// C: is the fixed drive of the Windows folder; every other "drive_<letter>" folder under the
// platform root is a fixed drive too. CD drives are whatever the installed CD drive source
// says: the media player fills it when its library is loaded (a real drive, a disc image or
// its virtual drive each take a letter), so these calls and the player's drive list agree.
// Without a source there are no CD drives.
#pragma once

#include <functional>

#include "platform/win_types.h"

namespace plat {

inline constexpr UINT DRIVE_UNKNOWN = 0;
inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_REMOVABLE = 2;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_REMOTE = 4;
inline constexpr UINT DRIVE_CDROM = 5;
inline constexpr UINT DRIVE_RAMDISK = 6;

// Bit n set for each existing drive letter 'A' + n.
DWORD GetLogicalDrives();

// The kind of the drive whose root is `rootPathName` ("D:\", "D:" or "D"; either case);
// DRIVE_NO_ROOT_DIR for a letter that is not a drive or a null or malformed name.
UINT GetDriveType(const char* rootPathName);

// Installs the source of the CD drive letters (bit n for letter 'A' + n); an empty function
// removes it. Called on every GetLogicalDrives/GetDriveType, from any thread.
using CdDriveMaskSource = std::function<DWORD()>;
void SetCdDriveMaskSource(CdDriveMaskSource source);

}  // namespace plat
