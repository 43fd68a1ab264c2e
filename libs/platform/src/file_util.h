// File helpers shared by the registry hives, profile files and named mutexes: an owning file
// descriptor, whole-file reads and the atomic replace that keeps a reader from ever seeing a
// half-written file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace plat::detail {

// An open file descriptor, closed with its owner.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Reads the whole file into *out. ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when it does not exist,
// or another code.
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
