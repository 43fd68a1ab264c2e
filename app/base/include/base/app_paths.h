// The program's folders and how their texts become file system paths.
//
// Folder texts are ANSI, as the program holds every text: `programFolder` (the executable's
// folder), `installFolder` (the App Paths entry: settings file and user folders) and
// `dataFolder` (local application data + "Sonabrix": work folders, CD information store,
// media player backups). They are fixed once the program has started; tests set them.
//
// A folder text is either Windows-style ("D:", "C:\Program Files\Sonabrix"), which the
// platform's drive mapping places under the platform root, or a Linux path ("/home/u/..."),
// which is used as it is. JoinPath keeps each in its own form.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace sonabrix {

std::string ProgramFolder();
void SetProgramFolder(std::string folder);
std::string InstallFolder();
void SetInstallFolder(std::string folder);
std::string DataFolder();
void SetDataFolder(std::string folder);

// The send pre-check mode of the command line ("/D0" or "/D1"): 0 or 1, 0 by default.
int SendCheckMode();
void SetSendCheckMode(int mode);

// True for a Linux path text (it begins with '/').
bool IsHostPathText(std::string_view path);

// `folder` + separator + `name`: a backslash for Windows-style folders, a slash for Linux
// paths, nothing when `folder` already ends in one of them. Empty `folder`: `name`.
std::string JoinPath(std::string_view folder, std::string_view name);

// The Linux path for a path text (ANSI): a Linux path converted to UTF-8, a Windows-style one
// through the drive mapping. Empty for an empty text or a path without Linux counterpart.
std::filesystem::path HostPath(std::string_view ansiPath);

// The path text (ANSI) for a Linux path, the inverse of HostPath for Linux paths.
std::string PathText(const std::filesystem::path& hostPath);

}  // namespace sonabrix
