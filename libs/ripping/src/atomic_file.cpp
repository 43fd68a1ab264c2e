#include "ripping/atomic_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace tavik {
namespace {

std::atomic<unsigned> g_counter{0};

// Of the target's name, what the temporary name keeps: room is left for the dot, ".tmp-", a
// process id and a counter.
constexpr size_t kKeptNameBytes = 200;

}  // namespace

AtomicFile::~AtomicFile() {
    Discard();
}

int AtomicFile::Open(const std::filesystem::path& target) {
    Discard();
    target_ = target;
    const std::filesystem::path dir = target.has_parent_path() ? target.parent_path() : ".";
    // Hidden, so listings of the folder never see a half-written file.
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Cut the target's name so that the temporary one still fits the file system's limit
        // of 255 bytes when the target's own name is near it.
        std::string name = ".";
        name += target.filename().string().substr(0, kKeptNameBytes);
        name += ".tmp-";
        name += std::to_string(getpid());
        name += '-';
        name += std::to_string(g_counter++);
        temp_ = dir / name;
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ >= 0)
            return 0;
        if (errno != EEXIST)
            break;
    }
    const int err = errno;
    temp_.clear();
    return err;
}

int AtomicFile::Write(const void* data, size_t size) {
    if (fd_ < 0)
        return EBADF;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int AtomicFile::Commit() {
    if (fd_ < 0)
        return EBADF;
    const int fd = fd_;
    fd_ = -1;
    int err = 0;
    if (::close(fd) != 0)
        err = errno;
    if (err == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0)
        err = errno;
    if (err != 0) {
        ::unlink(temp_.c_str());
    }
    temp_.clear();
    return err;
}

void AtomicFile::Discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_.empty()) {
        ::unlink(temp_.c_str());
        temp_.clear();
    }
}

}  // namespace tavik
