// One open transport: a byte stream, its I/O thread, and the pending send and receive.
#ifndef PIPEIO_LINK_H
#define PIPEIO_LINK_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "pipeio/pipeio.h"
#include "platform/unique_fd.h"

namespace pipeio {

using plat::UniqueFd;

class Link : public std::enable_shared_from_this<Link> {
  public:
    using Clock = std::chrono::steady_clock;

    static constexpr std::chrono::milliseconds kTickPeriod{100};
    static constexpr std::chrono::milliseconds kIdleAfter{1000};
    static constexpr uint32_t kDefaultIoTimeoutMs = 1000;
    static constexpr uint8_t kDefaultRetries = 0xFF;
    static constexpr uint32_t kDefaultRetryDelayMs = 300;

    // Takes `ioFd` (non-blocking) and starts the I/O thread; null when the thread or its wake-up
    // descriptor cannot be made.
    static std::shared_ptr<Link> Start(UniqueFd ioFd);
    ~Link();

    void Configure(uint32_t ioTimeoutMs, uint8_t retries, uint32_t retryDelayMs);
    // 0 = started; the PipeSend / PipeReceive contract.
    int Send(const uint8_t* packet, uint32_t length, PipeCallback callback, void* user);
    int Receive(uint8_t* buffer, uint32_t capacity, PipeCallback callback, void* user);
    // Drops the pending operations; returns once no callback of theirs can come.
    void Cancel();
    // Ends the I/O thread; pending operations end silently.
    void Shutdown();

  private:
    struct Write {
        std::vector<uint8_t> data;
        size_t done = 0;
        PipeCallback callback = nullptr;
        void* user = nullptr;
        bool orphan = false;  // cancelled after part of it went out: finished without a callback
    };
    struct Read {
        uint8_t* buffer = nullptr;
        uint32_t capacity = 0;
        PipeCallback callback = nullptr;
        void* user = nullptr;
    };
    struct Notice {
        PipeCallback callback;
        void* user;
        uint32_t operation;
        uint32_t bytes;
        uint32_t error;
        int32_t reason;
    };

    explicit Link(UniqueFd ioFd);
    void Run();
    void Wake();
    bool UserOpPending() const;
    bool SendBusy() const;
    // Runs callbacks of an operation that completed inside the call, counted so that a
    // cancel on another thread waits for them.
    void DeliverInline(std::unique_lock<std::mutex>& lk, const std::vector<Notice>& batch);
    bool WantRead() const;
    size_t Avail() const { return rxEnd_ - rxBegin_; }
    size_t HeadLength() const;
    bool PacketReady() const;
    bool ReadInProgress() const;
    int PollTimeout(Clock::time_point now) const;
    void DoWrite(Clock::time_point now);
    void DoRead(Clock::time_point now);
    void CheckStalls(Clock::time_point now);
    void Tick(Clock::time_point now);
    void Break(int error);
    void ResetAssembly();
    void StartWrite(Write w, Clock::time_point now);
    // Walks the buffered bytes: drops what is given up, fails a pending receive whose packet
    // is too long, hands it a whole packet.
    void ProcessInput();
    static void Deliver(const std::vector<Notice>& batch);
    ssize_t WriteSome(const uint8_t* p, size_t n);

    UniqueFd fd_;
    UniqueFd wakeFd_;
    bool isSocket_ = false;
    std::thread thread_;
    std::thread::id threadId_;

    mutable std::mutex mu_;
    std::condition_variable idle_;  // signalled when a callback batch has finished
    bool closing_ = false;
    bool broken_ = false;
    bool callbacksRunning_ = false;
    bool inlineSend_ = false;       // PipeSend is writing outside the lock
    bool inlineCancelled_ = false;  // ... and a cancel came meanwhile
    int inlineBusy_ = 0;            // callbacks running inside PipeSend / PipeReceive

    uint32_t ioTimeoutMs_ = kDefaultIoTimeoutMs;
    uint8_t retries_ = kDefaultRetries;
    uint32_t retryDelayMs_ = kDefaultRetryDelayMs;

    std::optional<Write> write_;      // the packet going out now
    std::optional<Write> nextWrite_;  // a send waiting for an orphaned packet's rest
    std::vector<uint8_t> spare_;      // a finished packet's storage, reused by the next send
    Clock::time_point writeProgress_;
    int writeStalls_ = 0;

    // Incoming bytes are read as they come, into a buffer that holds at least one whole
    // packet: a packet that is whole before its receive starts waits there, and the receive
    // then completes at once. Reading pauses while a whole packet waits.
    std::optional<Read> read_;
    std::vector<uint8_t> rx_;
    size_t rxBegin_ = 0;  // unread packet bytes are [rxBegin_, rxEnd_)
    size_t rxEnd_ = 0;
    size_t rxDrop_ = 0;           // bytes still to drop of a packet given up
    bool rxDropPending_ = false;  // give up the packet at the head once its length is in
    Clock::time_point readProgress_;
    int readStalls_ = 0;

    Clock::time_point nextTick_;
    // While the link is in use the thread wakes each tick period on its own, so starting an
    // operation need not wake it; after kIdleAfter without operations it sleeps until woken.
    Clock::time_point lastUse_;
    bool sleeping_ = false;
    std::vector<Notice> notices_;  // collected under the lock, delivered without it
};

}  // namespace pipeio

#endif  // PIPEIO_LINK_H
