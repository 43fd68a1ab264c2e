// The emulator's server: listens on the endpoint, serves one PC at a time through a Session,
// applies the link faults (latency, bandwidth, cut connection), and takes settings through
// its control socket ROOT/control.sock. Everything runs on the thread that calls Run().
//
// Control protocol (what `sonabrix-devsim ctl` speaks): the client sends option texts, each
// followed by a zero byte, and shuts its sending side down; the server applies them and
// answers "ok\n" or "error: REASON\n", then the settings in force, and closes. Control
// characters of the client's texts (a newline in an argument) are written as escapes, so the
// first line is always the verdict. A client that has not ended its request within the
// control time-out is answered "error: ..." and closed; at most kMaxControlClients are served
// at once (the oldest gives way), so a stuck client holds up neither the emulator nor others.
#ifndef DEVSIM_SERVER_H
#define DEVSIM_SERVER_H

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "faults.h"
#include "options.h"
#include "platform/unique_fd.h"
#include "session.h"
#include "storage.h"

namespace devsim {

using plat::UniqueFd;

inline constexpr const char* kControlSocketName = "control.sock";
inline constexpr int kControlTimeoutMs = 5000;
inline constexpr size_t kMaxControlClients = 16;

struct ServerConfig {
    std::string endpoint;  // endpoint text (unix:PATH or tcp:127.0.0.1:PORT)
    std::filesystem::path root;
    LinkSettings link;
    Changes changes;  // applied at start: state (remembered), link, faults
    bool seedSample = false;
    int controlTimeoutMs = kControlTimeoutMs;  // how long a control client may take
    std::function<void(const std::string&)> log;     // requests (when verbose)
    std::function<void(const std::string&)> notice;  // start, clients, warnings
};

class Server {
  public:
    explicit Server(ServerConfig config);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Opens the storage (exclusively), applies the start changes, seeds the sample when asked,
    // binds the endpoint and the control socket. false and a one-line reason on failure.
    bool Start(std::string* error);
    // Serves until Stop(). Returns when stopped; the listening sockets are removed.
    void Run();
    // Ends Run() soon. Safe from any thread and from a signal handler.
    void Stop();

    std::filesystem::path ControlSocketPath() const;
    const std::string& endpoint() const { return config_.endpoint; }

  private:
    using Clock = std::chrono::steady_clock;
    struct ControlClient {
        UniqueFd fd;
        std::string in;
        Clock::time_point deadline;
    };

    void AcceptClient();
    void ReadClient();
    void WriteClient();
    void ProcessPackets();
    void CloseClient(const char* why);
    // Whether more of the client's requests are read now (see kMaxQueuedRequests).
    bool TakesRequests() const;
    // Whether the client is finished with the link (a next one may take it).
    bool ClientDone();
    void AcceptControl();
    bool ReadControl(ControlClient& c);  // false when done with it
    void ExpireControlClients();         // answers and closes those past their deadline
    std::string ApplyControl(const std::string& request);
    std::string Status() const;
    void Notice(const std::string& text) const;
    void RemoveSocketFiles();

    ServerConfig config_;
    std::unique_ptr<Storage> storage_;
    std::unique_ptr<Device> device_;
    UniqueFd listen_;
    UniqueFd control_;
    UniqueFd wakeRead_;
    UniqueFd wakeWrite_;
    std::atomic<bool> stop_{false};
    // The unix socket files this server made, removed when it ends.
    std::vector<std::filesystem::path> socketFiles_;

    UniqueFd client_;
    std::unique_ptr<Session> session_;
    int connections_ = 0;
    uint32_t packetsThisConnection_ = 0;
    std::vector<uint8_t> in_;
    std::vector<uint8_t> out_;
    std::optional<std::pair<Clock::time_point, std::vector<uint8_t>>> delayed_;
    std::vector<ControlClient> controlClients_;
};

// Sends `args` to the control socket of the emulator running on `root` and returns its reply;
// nullopt (and a reason) when no emulator answers there.
std::optional<std::string> SendControl(const std::filesystem::path& root,
                                       const std::vector<std::string>& args, std::string* why);

}  // namespace devsim

#endif  // DEVSIM_SERVER_H
