// File helpers shared by the registry hives, profile files and named mutexes: an owning file
// descriptor, whole-file reads and the atomic replace that keeps a reader from ever seeing a
// half-written file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"
#include "platform/win_types.h"

namespace plat::detail {

using UniqueFd = plat::UniqueFd;

// The most a whole-file read takes: hives, profile files and the like are a few kilobytes; a
// file far beyond is damaged (or not ours) and is not pulled into memory.
inline constexpr std::size_t kMaxWholeFileBytes = std::size_t{64} << 20;

// Reads the whole file into *out. ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when it does not exist,
// ERROR_FILE_TOO_LARGE (and *out empty) when it holds more than kMaxWholeFileBytes, or another
// code.
DWORD ReadWholeFile(const std::filesystem::path& path, std::string* out);
DWORD ReadWholeFd(int fd, std::string* out);

// Replaces `target` with `data` so that every reader sees either the old or the new content:
// a temporary file beside it is written, flushed to disk and renamed over it, then the folder
// is flushed. A symbolic link is followed (its target is replaced). An existing file keeps
// its permission bits; a new one gets 0666 less the umask.
DWORD WriteFileAtomically(const std::filesystem::path& target, std::string_view data);

// Creates `dir` and its missing parents; new folders get `mode` (less the umask).
DWORD CreateDirectories(const std::filesystem::path& dir, unsigned mode = 0777);

}  // namespace plat::detail
