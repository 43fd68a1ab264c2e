// How a second start of the program reaches the first one: the running program listens on a
// local socket named after its single-instance mutex, in the mutex folder (private to the
// user); a second start connects there and asks it to bring its window to the front.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace sonabrix {

class InstanceBeacon {
  public:
    InstanceBeacon() = default;
    ~InstanceBeacon() { Stop(); }
    InstanceBeacon(const InstanceBeacon&) = delete;
    InstanceBeacon& operator=(const InstanceBeacon&) = delete;

    // Starts listening for `mutexName`. `activate` runs on the listener's thread for every
    // request and says whether a window was there to bring forward. False when the socket
    // cannot be made (the program then runs without being reachable).
    bool Listen(const std::string& mutexName, std::function<bool()> activate);
    // Stops listening and removes the socket.
    void Stop();

    // Asks the program holding `mutexName` to bring its window to the front. True when it
    // answered that it did; false when nobody listens or no window was there. Waits at most
    // a few seconds.
    static bool BringForward(const std::string& mutexName);

    static std::filesystem::path SocketPath(const std::string& mutexName);

  private:
    void Serve();

    int fd_ = -1;
    int wakeFd_[2] = {-1, -1};
    std::filesystem::path path_;
    std::function<bool()> activate_;
    std::thread thread_;
};

}  // namespace sonabrix
