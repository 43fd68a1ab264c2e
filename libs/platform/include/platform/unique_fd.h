// An owning POSIX file descriptor: closed when its owner goes, moved but never copied.
//
//   plat::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
//   if (!fd) return error;
//   ::read(fd.Get(), ...);
//   return fd.Release();          // hand the descriptor on without closing it
#pragma once

#include <unistd.h>

#include <utility>

namespace plat {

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
    explicit operator bool() const { return fd_ >= 0; }
    // Gives the descriptor up without closing it.
    int Release() { return std::exchange(fd_, -1); }
    // Closes what is held and takes `fd` (-1: nothing).
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

}  // namespace plat
