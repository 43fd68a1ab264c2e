// Owns a file descriptor.
#ifndef DEVSIM_UNIQUE_FD_H
#define DEVSIM_UNIQUE_FD_H

#include <unistd.h>

#include <utility>

namespace devsim {

// Move-only owner of one descriptor: moves hand it over and leave the source at -1, and the
// destructor or Reset() closes whatever is held.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    // The self-move check matters: without it Reset() would close the descriptor and then store
    // the -1 taken from this same object.
    UniqueFd& operator=(UniqueFd&& o) noexcept {
        if (this != &o)
            Reset(std::exchange(o.fd_, -1));
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { Reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Closes only a descriptor that is actually held (any negative value means none), then takes
    // over `fd`.
    void Reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

}  // namespace devsim

#endif  // DEVSIM_UNIQUE_FD_H
