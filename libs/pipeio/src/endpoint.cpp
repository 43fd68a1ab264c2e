/*
 * Turns endpoint texts into addresses, and opens them for both sides of the link. A client usually
 * runs ConfiguredEndpointText, then ParseEndpoint, then ConnectEndpoint; a server runs
 * ParseEndpoint, then ListenEndpoint. The functions share no state. Unix sockets in the user's
 * run-time folder pass through one extra gate, CheckEndpointFolder, which both sides apply, so
 * that neither connects to nor listens in a folder someone else controls. Each failure path
 * returns -1 with errno set. Descriptors are held in UniqueFd until they succeed, so every early
 * return closes them.
 */
#include "pipeio/endpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/folders.h"
#include "platform/unique_fd.h"
#include "platform/win_error.h"
#include "registry_endpoint.h"

namespace pipeio {

using plat::UniqueFd;

namespace {

// One byte of sun_path is kept for the terminating zero, which FillUnixAddress's memset provides.
// On Linux sun_path is 108 bytes, so this is 107, the limit the parse error names.
constexpr size_t kMaxUnixPath = sizeof(sockaddr_un{}.sun_path) - 1;

// Stores the reason only when the caller asked for one. It always returns false.
bool Fail(std::string* why, const char* text) {
    if (why)
        *why = text;
    return false;
}

std::optional<uint32_t> ParseLoopbackHost(std::string_view host) {
    if (host == "localhost")
        return INADDR_LOOPBACK;
    // inet_pton needs a zero-terminated string, and a string_view does not guarantee one.
    std::string h(host);
    in_addr a{};
    if (inet_pton(AF_INET, h.c_str(), &a) != 1)
        return std::nullopt;
    uint32_t v = ntohl(a.s_addr);
    if ((v >> 24) != 127)
        return std::nullopt;
    return v;
}

std::string HostText(uint32_t address) {
    in_addr a{};
    a.s_addr = htonl(address);
    char buf[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a, buf, sizeof buf);
    return buf;
}

// An empty path also reports ENAMETOOLONG. Zero-filling first leaves the byte after the path as
// the terminator.
bool FillUnixAddress(const std::string& path, sockaddr_un& sa) {
    if (path.empty() || path.size() > kMaxUnixPath) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memset(&sa, 0, sizeof sa);
    sa.sun_family = AF_UNIX;
    std::memcpy(sa.sun_path, path.data(), path.size());
    return true;
}

sockaddr_in TcpAddress(const Endpoint& e) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(e.port);
    sa.sin_addr.s_addr = htonl(e.address);
    return sa;
}

// Opens a non-blocking socket and connects it. A connect still in progress waits up to timeoutMs
// for the socket to become writable. With timeoutMs 0, as in the ListenEndpoint probe, the poll
// returns at once.
int ConnectSocket(int domain, const sockaddr* sa, socklen_t len, int timeoutMs) {
    UniqueFd fd(socket(domain, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!fd)
        return -1;
    if (connect(fd.Get(), sa, len) != 0) {
        // A unix socket answers at once; only TCP can still be in progress.
        if (errno != EINPROGRESS)
            return -1;
        pollfd p{fd.Get(), POLLOUT, 0};
        int r;
        do {
            r = poll(&p, 1, timeoutMs);
        } while (r < 0 && errno == EINTR);
        if (r == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (r < 0)
            return -1;
        // A writable socket only means the attempt ended; SO_ERROR holds the real outcome, such as
        // ECONNREFUSED.
        int err = 0;
        socklen_t elen = sizeof err;
        if (getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &err, &elen) != 0)
            return -1;
        if (err != 0) {
            errno = err;
            return -1;
        }
    }
    if (domain == AF_INET) {
        // One small packet answers another: waiting to coalesce only adds latency.
        int one = 1;
        setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    return fd.Release();
}

// O_NOCTTY keeps the device from becoming this process's controlling terminal. The isatty check
// refuses a non-terminal file under /dev.
int OpenTty(const std::string& path) {
    UniqueFd fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (!fd)
        return -1;
    if (!isatty(fd.Get())) {
        errno = ENOTTY;
        return -1;
    }
    // Another program talking to the same dictionary would interleave packets.
    if (ioctl(fd.Get(), TIOCEXCL) != 0)
        return -1;
    termios t{};
    if (tcgetattr(fd.Get(), &t) != 0)
        return -1;
    // Raw mode turns off echo, line editing and byte translation. CLOCAL ignores modem control
    // lines, and CREAD enables the receiver. VMIN and VTIME of 0 make a read return at once with
    // whatever is there.
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, B115200);
    cfsetospeed(&t, B115200);
    if (tcsetattr(fd.Get(), TCSANOW, &t) != 0)
        return -1;
    // Discards bytes already queued in either direction, so the first packet does not start in the
    // middle of an older one.
    tcflush(fd.Get(), TCIOFLUSH);
    return fd.Release();
}

}  // namespace

// The scheme is everything before the first colon. A tcp port follows the last colon, so
// "tcp:localhost:5000" gives host "localhost" and port 5000.
std::optional<Endpoint> ParseEndpoint(std::string_view text, std::string* why) {
    Endpoint e;
    auto colon = text.find(':');
    if (colon == std::string_view::npos) {
        Fail(why, "missing scheme (unix:, tcp: or tty:)");
        return std::nullopt;
    }
    std::string_view scheme = text.substr(0, colon);
    std::string_view rest = text.substr(colon + 1);
    // Paths are later handed to system calls as C strings, where a zero byte would silently cut
    // them short.
    if (rest.find('\0') != std::string_view::npos) {
        Fail(why, "embedded zero byte");
        return std::nullopt;
    }
    if (scheme == "unix") {
        if (rest.empty()) {
            Fail(why, "empty socket path");
            return std::nullopt;
        }
        if (rest.size() > kMaxUnixPath) {
            Fail(why, "socket path longer than 107 bytes");
            return std::nullopt;
        }
        e.kind = EndpointKind::kUnix;
        e.path = rest;
        return e;
    }
    if (scheme == "tcp") {
        auto portColon = rest.rfind(':');
        if (portColon == std::string_view::npos) {
            Fail(why, "tcp endpoint needs HOST:PORT");
            return std::nullopt;
        }
        auto host = ParseLoopbackHost(rest.substr(0, portColon));
        if (!host) {
            Fail(why, "tcp endpoint must be on the loopback interface (127.0.0.1)");
            return std::nullopt;
        }
        std::string_view portText = rest.substr(portColon + 1);
        unsigned port = 0;
        // The port text must be decimal digits that fill it entirely and stay within 1 to 65535.
        // For example, "5000x" fails the end check and "70000" fails the range check.
        auto [ptr, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        if (portText.empty() || ec != std::errc{} || ptr != portText.data() + portText.size() ||
            port == 0 || port > 65535) {
            Fail(why, "bad tcp port");
            return std::nullopt;
        }
        e.kind = EndpointKind::kTcp;
        e.address = *host;
        e.port = static_cast<uint16_t>(port);
        return e;
    }
    if (scheme == "tty") {
        // "/dev/" alone is 5 bytes long and is refused.
        if (rest.size() <= 5 || rest.substr(0, 5) != "/dev/") {
            Fail(why, "tty endpoint must name a device under /dev/");
            return std::nullopt;
        }
        e.kind = EndpointKind::kTty;
        e.path = rest;
        return e;
    }
    Fail(why, "unknown scheme (unix:, tcp: or tty:)");
    return std::nullopt;
}

std::string FormatEndpoint(const Endpoint& e) {
    switch (e.kind) {
        case EndpointKind::kUnix:
            return "unix:" + e.path;
        case EndpointKind::kTcp:
            return "tcp:" + HostText(e.address) + ":" + std::to_string(e.port);
        case EndpointKind::kTty:
            return "tty:" + e.path;
    }
    return {};
}

std::string DefaultEndpointText() {
    return "unix:" + (plat::RuntimeFolder() / "dictionary.sock").string();
}

// Only unix endpoints can match. The comparison is purely lexical and never touches the
// filesystem, so a symlinked or differently spelled path to the same folder does not count.
bool InRuntimeFolder(const Endpoint& e) {
    return e.kind == EndpointKind::kUnix &&
           std::filesystem::path(e.path).parent_path().lexically_normal() ==
               plat::RuntimeFolder().lexically_normal();
}

bool CheckEndpointFolder(const Endpoint& e, std::string* why) {
    if (!InRuntimeFolder(e))
        return true;
    std::string problem;
    // Only an access-denied result from plat::CheckPrivateFolder blocks the endpoint; any other
    // result lets it through.
    if (plat::CheckPrivateFolder(std::filesystem::path(e.path).parent_path(), &problem) !=
        plat::ERROR_ACCESS_DENIED)
        return true;
    if (why) {
        *why = problem +
               ": another user could pose as the dictionary there; remove it, or set "
               "XDG_RUNTIME_DIR or SONABRIX_DEVICE";
    }
    return false;
}

// An empty SONABRIX_DEVICE falls through to the registry, and an empty registry value falls
// through to the default. The text returned is not validated here.
std::string ConfiguredEndpointText() {
    const char* env = std::getenv(kDeviceEnvironmentVariable);
    if (env && *env)
        return env;
    std::string fromRegistry = RegistryEndpointText();
    if (!fromRegistry.empty())
        return fromRegistry;
    return DefaultEndpointText();
}

int ConnectEndpoint(const Endpoint& e, int connectTimeoutMs) {
    switch (e.kind) {
        case EndpointKind::kUnix: {
            sockaddr_un sa;
            // The address is built before the folder check, so an overlong path reports
            // ENAMETOOLONG rather than EACCES.
            if (!FillUnixAddress(e.path, sa))
                return -1;
            if (!CheckEndpointFolder(e)) {
                errno = EACCES;
                return -1;
            }
            return ConnectSocket(AF_UNIX, reinterpret_cast<sockaddr*>(&sa), sizeof sa,
                                 connectTimeoutMs);
        }
        case EndpointKind::kTcp: {
            sockaddr_in sa = TcpAddress(e);
            return ConnectSocket(AF_INET, reinterpret_cast<sockaddr*>(&sa), sizeof sa,
                                 connectTimeoutMs);
        }
        // A tty ignores connectTimeoutMs, since opening it does not wait for a peer.
        case EndpointKind::kTty:
            return OpenTty(e.path);
    }
    errno = EINVAL;
    return -1;
}

// Only a missing folder outside the run-time folder is created and set to 0700; an existing one is
// left as it is.
int ListenEndpoint(const Endpoint& e) {
    if (e.kind == EndpointKind::kUnix) {
        sockaddr_un sa;
        if (!FillUnixAddress(e.path, sa))
            return -1;
        std::error_code ec;
        std::filesystem::path parent = std::filesystem::path(e.path).parent_path();
        if (InRuntimeFolder(e)) {
            // This user's own folder: made private, and refused when someone else's.
            if (plat::PreparePrivateFolder(parent) != plat::ERROR_SUCCESS) {
                errno = EACCES;
                return -1;
            }
        } else if (!parent.empty() && !std::filesystem::exists(parent, ec)) {
            std::filesystem::create_directories(parent, ec);
            if (ec) {
                errno = ec.value();
                return -1;
            }
            chmod(parent.c_str(), 0700);
        }
        struct stat st {};
        // lstat does not follow a symlink at the socket path. Anything that is not a socket gives
        // EEXIST, so such a file is never deleted.
        if (lstat(e.path.c_str(), &st) == 0) {
            if (!S_ISSOCK(st.st_mode)) {
                errno = EEXIST;
                return -1;
            }
            // A zero-timeout connect probes whether a server still listens. If it fails, the
            // socket file counts as stale and is removed, so bind can recreate it.
            UniqueFd probe(ConnectEndpoint(e, 0));
            if (probe) {
                errno = EADDRINUSE;
                return -1;
            }
            unlink(e.path.c_str());  // left behind by a server that is gone
        }
        UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd)
            return -1;
        if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            return -1;
        if (listen(fd.Get(), 4) != 0)
            return -1;
        return fd.Release();
    }
    if (e.kind == EndpointKind::kTcp) {
        UniqueFd fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!fd)
            return -1;
        int one = 1;
        // Lets a restarted server bind its port again while old connections are still in
        // TIME_WAIT.
        setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in sa = TcpAddress(e);
        if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0)
            return -1;
        if (listen(fd.Get(), 4) != 0)
            return -1;
        return fd.Release();
    }
    // A tty endpoint, or a value outside the enum, ends up here.
    errno = EINVAL;
    return -1;
}

}  // namespace pipeio
