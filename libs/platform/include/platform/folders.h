// Folders: the platform root, local application data, the temporary folder and temporary
// file names, the Windows and system folders and the drive letters of Windows-style paths.
//
// Every folder is computed from the environment on each call, so a test that points the
// variables elsewhere sees the change at once. Paths are Linux paths (std::filesystem).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace plat {

// This user's folder of run-time files (named mutexes, the dictionary's default socket):
// $XDG_RUNTIME_DIR/sonabrix, or /tmp/sonabrix-<uid> when XDG_RUNTIME_DIR is not set. Not
// created here: PreparePrivateFolder makes it.
std::filesystem::path RuntimeFolder();

// Creates `folder` (and missing parents) with mode 0700 when missing, then checks that it is
// a folder owned by this user and closed to others, so that nobody else can plant, replace
// or remove what is in it. ERROR_SUCCESS; ERROR_ACCESS_DENIED when it is not private (someone
// else made it first, or others may enter it); or another code when it cannot be made.
DWORD PreparePrivateFolder(const std::filesystem::path& folder);

// The same check without creating anything: ERROR_SUCCESS when `folder` is private to this
// user, ERROR_PATH_NOT_FOUND when it does not exist, ERROR_ACCESS_DENIED when it is not
// private. `why`, when given, says in English what is wrong with it.
DWORD CheckPrivateFolder(const std::filesystem::path& folder, std::string* why = nullptr);

// $SONABRIX_PLATFORM_ROOT, else ${XDG_CONFIG_HOME:-$HOME/.config}/sonabrix/platform. Holds the
// registry hives, the drive folders and the Windows folder. Not created here.
std::filesystem::path PlatformRoot();

// The user's local application data folder (Windows' CSIDL_LOCAL_APPDATA): $XDG_DATA_HOME,
// else $HOME/.local/share. Empty when neither variable is set, as a failed SHGetFolderPath
// leaves its caller.
std::filesystem::path LocalAppDataFolder();

// The temporary folder: $TMPDIR, else /tmp.
std::filesystem::path GetTempPath();

// A temporary file name in `folder`, formed as Windows does: the first three characters of
// `prefix`, the unique number in upper-case hexadecimal without leading zeros, ".tmp".
// With `unique` non-zero only its low 16 bits are used, the name is just formed (no file is
// created) and `unique` is returned. With `unique` 0 numbers are tried from a time-based start
// until a file of that name can be created (empty, left in place for the caller) and the
// number used is returned. Failure returns 0 with *error set (ERROR_PATH_NOT_FOUND for a missing
// folder, ERROR_FILE_EXISTS when all 65535 names are taken, or another code).
unsigned GetTempFileName(const std::filesystem::path& folder, std::string_view prefix,
                         unsigned unique, std::filesystem::path* result, DWORD* error = nullptr);

// The folder that stands for drive `letter` (A to Z, either case): "drive_<letter>" under the
// platform root, letter in lower case. Empty for anything but a letter.
std::filesystem::path DriveFolder(char letter);

// The Windows folder ("C:\Windows" on Windows): drive_c/windows under the platform root.
std::filesystem::path GetWindowsDirectory();
// The system folder: the Windows folder's "system32".
std::filesystem::path GetSystemDirectory();
// The Windows-style names of those two folders, "C:\Windows" and "C:\Windows\system32", for
// code that takes them apart as Windows paths (the drive letter of the Windows folder);
// MapWindowsPath turns them into the folders above.
std::string GetWindowsDirectoryName();
std::string GetSystemDirectoryName();

// The Linux path for a Windows-style path: "X:\a\b" and "X:/a/b" become the drive folder of
// X plus a/b; "X:" alone is the drive folder; "\a\b" (rooted, no drive) is on the Windows
// folder's drive C; "a\b" stays relative as a/b. "." and ".." are resolved as Windows does,
// so ".." never climbs above a drive's root. UNC paths ("\\server\share") have no Linux
// counterpart and give an empty path. Name bytes are kept as they are, except that a
// component that exists on disk in other case takes its on-disk spelling, since Windows
// paths ignore case ("C:\Windows" is the Windows folder drive_c/windows).
std::filesystem::path MapWindowsPath(std::string_view windowsPath);

}  // namespace plat
