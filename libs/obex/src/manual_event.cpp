#include "manual_event.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace obex {

ManualEvent::ManualEvent() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        read_ = fds[0];
        write_ = fds[1];
    }
}

ManualEvent::~ManualEvent() {
    if (read_ >= 0)
        close(read_);
    if (write_ >= 0)
        close(write_);
}

void ManualEvent::Set() {
    // Only the first Set after a Reset writes: the pipe never fills, and setters never wait
    // for each other or for the worker.
    if (set_.exchange(true))
        return;
    const char one = 1;
    ssize_t r = write(write_, &one, 1);
    (void)r;
}

void ManualEvent::Reset() {
    set_.store(false);
    // Drained whether or not the flag was up: a Set racing with this Reset may have written
    // after the flag went down, and its byte must not keep the event signalled for good (at
    // worst it wakes the waiter once more).
    char drain[8];
    ssize_t r = read(read_, drain, sizeof drain);
    (void)r;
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
