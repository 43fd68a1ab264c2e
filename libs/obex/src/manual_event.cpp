#include "manual_event.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace obex {

ManualEvent::ManualEvent() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

ManualEvent::~ManualEvent() {
    if (fd_ >= 0)
        close(fd_);
}

void ManualEvent::Set() {
    uint64_t one = 1;
    ssize_t r = write(fd_, &one, sizeof one);
    (void)r;  // a saturated counter is still signalled
}

void ManualEvent::Reset() {
    uint64_t count;
    ssize_t r = read(fd_, &count, sizeof count);
    (void)r;  // EAGAIN: it was not signalled
}

int WaitAny(std::initializer_list<const ManualEvent*> events, int timeoutMs) {
    pollfd fds[8];
    int n = 0;
    for (const ManualEvent* e : events) {
        if (n == 8)
            break;
        fds[n++] = pollfd{e->fd(), POLLIN, 0};
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            wait = left.count() < 0 ? 0 : static_cast<int>(left.count());
        }
        int r = poll(fds, static_cast<nfds_t>(n), wait);
        if (r > 0) {
            for (int i = 0; i < n; ++i) {
                if (fds[i].revents & POLLIN)
                    return i;
            }
        }
        if (r == 0)
            return -1;
        if (r < 0 && errno != EINTR)
            return -1;
    }
}

}  // namespace obex
