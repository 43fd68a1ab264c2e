// Where the dictionary is reached, for the transport (client side) and for the dictionary
// emulator (server side).
//
// Endpoint texts:
//   unix:PATH             a unix stream socket (PATH at most 107 bytes)
//   tcp:127.0.0.1:PORT    a TCP port on the loopback interface; any 127.x.y.z address or
//                         "localhost" is taken, other hosts are refused: the link carries no
//                         authentication, so it never leaves the machine
//   tty:/dev/NAME         a serial device (USB CDC ACM and the like), used in raw mode
//
// Which endpoint: the environment variable SONABRIX_DEVICE; else the string value "Endpoint"
// under "SOFTWARE\Norva\Sonabrix\V1.00\Device" (HKCU first, then HKLM); else
// unix:$XDG_RUNTIME_DIR/sonabrix/dictionary.sock (XDG_RUNTIME_DIR unset:
// /tmp/sonabrix-<uid>/dictionary.sock).
#ifndef PIPEIO_ENDPOINT_H
#define PIPEIO_ENDPOINT_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pipeio {

inline constexpr const char* kDeviceEnvironmentVariable = "SONABRIX_DEVICE";
inline constexpr const char* kDeviceRegistryKey = "SOFTWARE\\Norva\\Sonabrix\\V1.00\\Device";
inline constexpr const char* kDeviceRegistryValue = "Endpoint";

enum class EndpointKind { kUnix, kTcp, kTty };

struct Endpoint {
    EndpointKind kind = EndpointKind::kUnix;
    std::string path;      // unix socket path or tty device path
    uint32_t address = 0;  // tcp: IPv4 loopback address, host order
    uint16_t port = 0;     // tcp
};

// Parses an endpoint text. On failure returns nullopt and, when `why` is given, a short
// English reason.
std::optional<Endpoint> ParseEndpoint(std::string_view text, std::string* why = nullptr);

// The endpoint text back ("unix:/run/...", "tcp:127.0.0.1:5000", "tty:/dev/ttyACM0").
std::string FormatEndpoint(const Endpoint& endpoint);

// The default endpoint text (see above).
std::string DefaultEndpointText();

// True when `endpoint` is a unix socket in this user's run-time folder (plat::RuntimeFolder,
// where the default endpoint lies).
bool InRuntimeFolder(const Endpoint& endpoint);

// False, with the reason in `why`, when `endpoint` lies in the run-time folder and that folder
// exists but is not private to this user: whoever made it could listen there in the
// dictionary's place, so neither side uses it. True otherwise (also when it is missing).
bool CheckEndpointFolder(const Endpoint& endpoint, std::string* why = nullptr);

// The endpoint text in force: environment, registry, default, in that order. Empty values
// count as absent.
std::string ConfiguredEndpointText();

// Connects to `endpoint` and returns a non-blocking, close-on-exec descriptor, or -1 with
// errno set. Fails at once when nothing listens; a loopback TCP connect still in progress is
// given `connectTimeoutMs`. A tty is opened exclusively and switched to raw mode. A unix
// socket in a run-time folder that is not private (CheckEndpointFolder) gives EACCES.
int ConnectEndpoint(const Endpoint& endpoint, int connectTimeoutMs = 500);

// Server side: binds and listens on a unix or tcp endpoint and returns the listening
// descriptor (blocking, close-on-exec), or -1 with errno set. A unix socket file left behind
// by a server that is gone is replaced; one where a server still answers gives EADDRINUSE.
// The socket's folder is created (mode 0700) when missing; the run-time folder must then be
// private to this user (plat::PreparePrivateFolder), else EACCES. A tty endpoint gives EINVAL: the
// server opens its side of a serial line itself.
int ListenEndpoint(const Endpoint& endpoint);

}  // namespace pipeio

#endif  // PIPEIO_ENDPOINT_H
