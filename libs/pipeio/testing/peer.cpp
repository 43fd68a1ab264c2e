/*
 * Plays the far end of a transport over a unix stream socket, with every wait done by poll against
 * a deadline. Peer owns one connected descriptor and closes it on destruction or move-assignment;
 * Listener binds a path and hands each accepted connection to a new Peer. Blocking reads take one
 * deadline at the start of the call, so a read that arrives in several chunks still shares a
 * single time-out.
 */
#include "pipeio/testing/peer.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace pipeio::testing {

namespace {

// Waits for `events` on fd until the deadline; false on time-out.
bool WaitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    // The time left is recomputed on each pass, so a retry after EINTR does not stretch the
    // deadline; a past deadline becomes 0 and poll returns at once.
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left < 0)
            left = 0;
        pollfd p{fd, events, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        // Any poll error other than EINTR counts as a time-out.
        if (errno != EINTR)
            return false;
    }
}

}  // namespace

Peer::Peer(Peer&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}

Peer& Peer::operator=(Peer&& o) noexcept {
    if (this != &o) {
        // The old descriptor is closed before taking the other's, so it is not leaked.
        Close();
        fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
}

Peer::~Peer() {
    Close();
}

void Peer::Close() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

bool Peer::ReadExact(std::span<uint8_t> out, int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t have = 0;
    while (have < out.size()) {
        if (!WaitFor(fd_, POLLIN, deadline))
            return false;
        ssize_t n = ::read(fd_, out.data() + have, out.size() - have);
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 (end of stream) fails the whole read.
        if (n <= 0)
            return false;
        have += static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::vector<uint8_t>> Peer::ReadPacket(int timeoutMs) {
    std::vector<uint8_t> p(3);
    if (!ReadExact(p, timeoutMs))
        return std::nullopt;
    // The length is big-endian in bytes 1 and 2 and counts the 3-byte header: 0x00 0x05 gives 5,
    // so 2 more bytes are read.
    size_t len = (size_t{p[1]} << 8) | p[2];
    if (len < 3)
        return std::nullopt;
    p.resize(len);
    if (len > 3 && !ReadExact(std::span<uint8_t>(p).subspan(3), timeoutMs))
        return std::nullopt;
    return p;
}

bool Peer::WaitForEnd(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t sink[4096];
    for (;;) {
        if (!WaitFor(fd_, POLLIN, deadline))
            return false;
        ssize_t n = ::read(fd_, sink, sizeof sink);
        if (n == 0)
            return true;
        // Data is discarded until the stream ends; a connection reset also counts as ended.
        if (n < 0 && errno != EINTR)
            return errno == ECONNRESET;
    }
}

bool Peer::QuietFor(int ms) {
    pollfd p{fd_, POLLIN, 0};
    int r;
    do {
        r = poll(&p, 1, ms);
    } while (r < 0 && errno == EINTR);
    // A hangup or error is reported by poll even without POLLIN, so a closed stream is not quiet.
    return r == 0;
}

bool Peer::Write(std::span<const uint8_t> bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // MSG_NOSIGNAL keeps a closed far end from raising SIGPIPE; ENOTSOCK falls back to write
        // for descriptors that are not sockets.
        ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK) {
            n = ::write(fd_, bytes.data() + done, bytes.size() - done);  // a terminal
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

Listener::Listener(std::string path) : path_(std::move(path)) {
    ::unlink(path_.c_str());
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The path needs room for its terminating zero; sa is zeroed, so the copy ends with one. Too
    // long a path leaves fd_ at -1.
    if (path_.size() >= sizeof sa.sun_path)
        return;
    std::memcpy(sa.sun_path, path_.data(), path_.size());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    fd_ = fd;
}

Listener::~Listener() {
    Close();
}

void Listener::Close() {
    if (fd_ < 0)
        return;
    ::close(fd_);
    ::unlink(path_.c_str());
    fd_ = -1;
}

void Listener::UseAsDevice() const {
    ::setenv("SONABRIX_DEVICE", EndpointText().c_str(), 1);
}

Peer Listener::Accept(int timeoutMs) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!WaitFor(fd_, POLLIN, deadline))
        return Peer();
    // A failed accept4 returns -1, which yields an invalid Peer.
    int fd = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    return Peer(fd);
}

}  // namespace pipeio::testing
