/*
 * Lets a second start of the program ask the first one to bring its window forward, over a
 * Unix-domain socket named after the single-instance mutex. Listen binds the socket and runs Serve
 * on a thread; Serve answers each one-byte request with '1' or '0' from the activate callback.
 * Stop wakes that thread through a pipe, joins it and removes the socket file. BringForward is the
 * client side: it connects, sends the request and waits up to kClientWaitMs for the answer.
 */
#include "shell/instance_beacon.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/mutex.h"

namespace sonabrix {
namespace {

constexpr char kRequest = 'A';
constexpr int kClientWaitMs = 3000;  // a busy program answers late; nobody waits for ever

bool FillAddress(const std::filesystem::path& path, sockaddr_un* address) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    const std::string& s = path.native();
    // sun_path must also hold the terminating NUL, so copying size+1 bytes needs size < sizeof
    // sun_path. An empty path is refused as well.
    if (s.empty() || s.size() >= sizeof address->sun_path)
        return false;
    std::memcpy(address->sun_path, s.c_str(), s.size() + 1);
    return true;
}

bool WaitFor(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    int rc;
    do {
        rc = ::poll(&p, 1, timeoutMs);
    } while (rc < 0 && errno == EINTR);
    return rc > 0 && (p.revents & events);
}

}  // namespace

std::filesystem::path InstanceBeacon::SocketPath(const std::string& mutexName) {
    return plat::NamedMutexFolder() / ("window-" + mutexName + ".sock");
}

bool InstanceBeacon::Listen(const std::string& mutexName, std::function<bool()> activate) {
    // A repeated Listen first closes the previous socket and thread.
    Stop();
    path_ = SocketPath(mutexName);
    sockaddr_un address;
    if (!FillAddress(path_, &address))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // The caller holds the single-instance mutex, so a socket left here belongs to a program
    // that is gone.
    ::unlink(path_.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 4) != 0 || ::pipe2(wakeFd_, O_CLOEXEC) != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    activate_ = std::move(activate);
    // Started only after `fd_` and `activate_` are set, since Serve reads both.
    thread_ = std::thread([this] { Serve(); });
    return true;
}

void InstanceBeacon::Stop() {
    // `fd_` is set only by a successful Listen and is reset below, so a second Stop returns at
    // once.
    if (fd_ < 0)
        return;
    char wake = 1;
    if (::write(wakeFd_[1], &wake, 1) < 0) {
        // The thread also ends when the socket closes below; nothing else to do.
    }
    if (thread_.joinable())
        thread_.join();
    ::close(fd_);
    ::close(wakeFd_[0]);
    ::close(wakeFd_[1]);
    fd_ = wakeFd_[0] = wakeFd_[1] = -1;
    ::unlink(path_.c_str());
}

void InstanceBeacon::Serve() {
    for (;;) {
        // Rebuilt on each pass because poll writes into revents.
        pollfd p[2] = {{fd_, POLLIN, 0}, {wakeFd_[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The wake pipe is checked before accept, so Stop ends the thread even while a client is
        // waiting.
        if (p[1].revents)
            return;
        int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        char request = 0;
        // A client that sends nothing within kClientWaitMs, or sends any other byte, is closed
        // without an answer.
        if (WaitFor(client, POLLIN, kClientWaitMs) && ::read(client, &request, 1) == 1 &&
            request == kRequest) {
            char answer = activate_ && activate_() ? '1' : '0';
            if (::send(client, &answer, 1, MSG_NOSIGNAL) != 1) {
                // The asking program gave up; it ends either way.
            }
        }
        ::close(client);
    }
}

bool InstanceBeacon::BringForward(const std::string& mutexName) {
    sockaddr_un address;
    if (!FillAddress(SocketPath(mutexName), &address))
        return false;
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    bool done = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, &kRequest, 1, MSG_NOSIGNAL) == 1 && WaitFor(fd, POLLIN, kClientWaitMs)) {
        char answer = 0;
        // True only for an answer of '1'. When no program is listening, connect fails and the
        // result is false.
        done = ::read(fd, &answer, 1) == 1 && answer == '1';
    }
    ::close(fd);
    return done;
}

}  // namespace sonabrix
