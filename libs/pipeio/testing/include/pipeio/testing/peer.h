// Test helpers: the far end of a transport, played inside a test program. Used by the
// transport's own tests and by those of the layers above it.
#ifndef PIPEIO_TESTING_PEER_H
#define PIPEIO_TESTING_PEER_H

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pipeio::testing {

// Generous limit for anything a test waits for; reaching it fails the test, it never paces it.
inline constexpr int kWaitMs = 10'000;

// The accepted end of one connection. Reads and writes block up to their time-out.
class Peer {
  public:
    Peer() = default;
    explicit Peer(int fd) : fd_(fd) {}
    Peer(Peer&& o) noexcept;
    Peer& operator=(Peer&& o) noexcept;
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;
    ~Peer();

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    // Reads exactly out.size() bytes; false on time-out, error or end of stream.
    bool ReadExact(std::span<uint8_t> out, int timeoutMs = kWaitMs);
    // Reads one OBEX packet (by its length field).
    std::optional<std::vector<uint8_t>> ReadPacket(int timeoutMs = kWaitMs);
    // True when the stream ends (the other side closed) within the time-out.
    bool WaitForEnd(int timeoutMs = kWaitMs);
    // True when no byte arrives within `ms` (the stream stays open).
    bool QuietFor(int ms);
    bool Write(std::span<const uint8_t> bytes);
    void Close();

  private:
    int fd_ = -1;
};

// A unix socket listening at `path` (any file left there is replaced).
class Listener {
  public:
    explicit Listener(std::string path);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool valid() const { return fd_ >= 0; }
    std::string EndpointText() const { return "unix:" + path_; }
    // Points SONABRIX_DEVICE at this listener.
    void UseAsDevice() const;
    // Waits for one connection; an invalid Peer on time-out.
    Peer Accept(int timeoutMs = kWaitMs);
    // Stops listening and removes the socket file: later connects fail at once.
    void Close();

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace pipeio::testing

#endif  // PIPEIO_TESTING_PEER_H
