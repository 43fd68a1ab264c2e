/*
 * Runs one packet stream on a dedicated I/O thread. The public calls Send, Receive, Cancel and
 * Shutdown take mu_, record work in write_, nextWrite_ and read_, and wake the thread through an
 * eventfd. Run polls the descriptor and writes pending bytes. It reads into rx_, where
 * ProcessInput splits packets by their length field. It also counts stalls and queues PENDING
 * ticks. Every outcome becomes a Notice, delivered with the lock released. Send first tries to
 * write the whole packet on the caller's thread, and Receive first looks in rx_, so either may
 * call back before returning. Cancel waits for callbacks that are already running, unless a
 * callback is the one calling it.
 */
#include "link.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pipeio {

namespace {

// kPrefix covers the opcode byte plus the 16-bit length field; kMaxPacket is the largest length
// that field can hold.
constexpr size_t kPrefix = 3;
constexpr size_t kMaxPacket = 0xFFFF;
// Room for a whole packet behind a partial one, so a read never has to wait for space.
constexpr size_t kRxBuffer = 2 * (kMaxPacket + 1);

// Callbacks that this thread is running inside PipeSend / PipeReceive.
thread_local int t_inlineDepth = 0;

// Rounds up, so that poll never wakes just before a deadline and spins. Example: 1.2 ms left gives
// 2. A deadline already passed gives 0, and anything beyond 60 s is capped there.
int MsUntil(Link::Clock::time_point now, Link::Clock::time_point when) {
    if (when <= now)
        return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(when - now).count();
    return static_cast<int>(std::min<long long>(ms, 60'000));
}

}  // namespace

// Returns null when the eventfd could not be created. threadId_ lets Cancel and Shutdown tell when
// the I/O thread itself is calling.
std::shared_ptr<Link> Link::Start(UniqueFd ioFd) {
    std::shared_ptr<Link> link(new Link(std::move(ioFd)));
    if (!link->wakeFd_)
        return nullptr;
    // The thread keeps its link alive, so that a close from inside a callback is safe.
    link->thread_ = std::thread([self = link] { self->Run(); });
    link->threadId_ = link->thread_.get_id();
    return link;
}

Link::Link(UniqueFd ioFd)
    : fd_(std::move(ioFd)), wakeFd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)), rx_(kRxBuffer) {
    struct stat st {};
    // A tty is not a socket, so WriteSome must use write() for it.
    isSocket_ = fstat(fd_.Get(), &st) == 0 && S_ISSOCK(st.st_mode);
}

Link::~Link() = default;

void Link::Wake() {
    uint64_t one = 1;
    ssize_t r = write(wakeFd_.Get(), &one, sizeof one);
    (void)r;  // a full counter still wakes the thread
}

void Link::Deliver(const std::vector<Notice>& batch) {
    for (const Notice& n : batch) {
        if (n.callback)
            n.callback(n.user, n.operation, n.bytes, n.error, n.reason);
    }
}

// MSG_NOSIGNAL turns a vanished peer into an EPIPE error instead of a SIGPIPE.
ssize_t Link::WriteSome(const uint8_t* p, size_t n) {
    return isSocket_ ? send(fd_.Get(), p, n, MSG_NOSIGNAL | MSG_DONTWAIT) : write(fd_.Get(), p, n);
}

// The new values take effect from the thread's next loop round, which reads them under the same
// mutex.
void Link::Configure(uint32_t ioTimeoutMs, uint8_t retries, uint32_t retryDelayMs) {
    std::lock_guard lk(mu_);
    ioTimeoutMs_ = ioTimeoutMs;
    retries_ = retries;
    retryDelayMs_ = retryDelayMs;
}

// An orphan write, the remainder of a cancelled send, belongs to no caller, so it gets no ticks.
bool Link::UserOpPending() const {
    return (write_ && !write_->orphan) || nextWrite_ || read_;
}

bool Link::WantRead() const {
    return !PacketReady();
}

// Bytes 1-2 of the packet at the front, big-endian. Example: A0 00 05 gives 5.
size_t Link::HeadLength() const {
    return (size_t{rx_[rxBegin_ + 1]} << 8) | rx_[rxBegin_ + 2];
}

// Once this is true, WantRead turns false and the thread stops reading. At most one whole packet
// then waits for a receive. Example: with 4 bytes in and a length of 5, it is not ready.
bool Link::PacketReady() const {
    return rxDrop_ == 0 && !rxDropPending_ && Avail() >= kPrefix && Avail() >= HeadLength();
}

// Bytes 0 to 2 of a packet count as "in progress". An empty buffer, still waiting for a first
// byte, does not, so no stall limit applies to it.
bool Link::ReadInProgress() const {
    return rxDrop_ > 0 || rxDropPending_ || (Avail() > 0 && !PacketReady());
}

void Link::StartWrite(Write w, Clock::time_point now) {
    write_ = std::move(w);
    writeProgress_ = now;
    writeStalls_ = 0;
}

// inlineSend_ is set while Send writes outside the lock, so a second Send in that window is
// refused.
bool Link::SendBusy() const {
    return (write_ && !write_->orphan) || nextWrite_ || inlineSend_;
}

// inlineBusy_ makes Cancel on another thread wait for this delivery. t_inlineDepth lets Cancel
// from inside the callback skip that wait, which would otherwise never end. The lock is left
// released.
void Link::DeliverInline(std::unique_lock<std::mutex>& lk, const std::vector<Notice>& batch) {
    ++inlineBusy_;
    lk.unlock();
    ++t_inlineDepth;
    Deliver(batch);
    --t_inlineDepth;
    lk.lock();
    --inlineBusy_;
    lk.unlock();
    idle_.notify_all();
}

// Writes happen outside the lock only when no write is queued. An orphan still in write_ makes the
// new packet queue behind it instead.
int Link::Send(const uint8_t* packet, uint32_t length, PipeCallback callback, void* user) {
    std::unique_lock lk(mu_);
    if (closing_ || broken_ || SendBusy())
        return -1;
    auto now = Clock::now();
    lastUse_ = now;
    size_t done = 0;
    if (!write_) {
        // Most packets fit the socket buffer: write them here, outside the lock, and save the
        // thread a round.
        inlineSend_ = true;
        lk.unlock();
        ssize_t n;
        do {
            n = WriteSome(packet, length);
        } while (n < 0 && errno == EINTR);
        lk.lock();
        inlineSend_ = false;
        bool cancelled = std::exchange(inlineCancelled_, false);
        if (n > 0)
            done = static_cast<size_t>(n);
        // If the link closed, or Cancel ran before any byte went out, the packet disappears
        // without a callback.
        if (closing_ || (cancelled && done == 0)) {
            lk.unlock();
            idle_.notify_all();
            return 0;
        }
        if (done == length) {
            if (cancelled) {
                lk.unlock();
                idle_.notify_all();
            } else {
                DeliverInline(lk,
                              {Notice{callback, user, PIPE_OP_SEND, length, 0, PIPE_REASON_DONE}});
            }
            return 0;
        }
        if (broken_) {
            // The link broke while this packet went out (the thread saw the peer leave).
            if (!cancelled) {
                DeliverInline(lk, {Notice{callback, user, PIPE_OP_SEND, static_cast<uint32_t>(done),
                                          EPIPE, PIPE_REASON_ERROR}});
            }
            return 0;
        }
        if (cancelled) {
            // Part of it is out: the rest follows without a callback.
            Write w;
            w.data.assign(packet, packet + length);
            w.done = done;
            w.orphan = true;
            StartWrite(std::move(w), now);
            lk.unlock();
            idle_.notify_all();
            Wake();
            return 0;
        }
        // The rest (or an error) is the thread's to handle.
    }
    // The tick schedule starts only when nothing was pending, so a running schedule is not pushed
    // back.
    if (!UserOpPending())
        nextTick_ = now + kTickPeriod;
    Write w;
    // Reuses the buffer of the last finished write to avoid another allocation.
    w.data.swap(spare_);
    w.data.assign(packet, packet + length);
    w.done = done;
    w.callback = callback;
    w.user = user;
    if (write_) {
        nextWrite_ = std::move(w);
    } else {
        StartWrite(std::move(w), now);
    }
    lk.unlock();
    Wake();  // the thread must watch for room in the stream
    return 0;
}

int Link::Receive(uint8_t* buffer, uint32_t capacity, PipeCallback callback, void* user) {
    std::unique_lock lk(mu_);
    if (closing_ || broken_ || read_)
        return -1;
    auto now = Clock::now();
    lastUse_ = now;
    if (!UserOpPending())
        nextTick_ = now + kTickPeriod;
    read_ = Read{buffer, capacity, callback, user};
    // If a whole packet was already waiting, the thread had stopped reading. Taking the packet
    // must wake it so it reads again.
    bool wasPaused = PacketReady();
    ProcessInput();
    if (!notices_.empty()) {
        std::vector<Notice> batch;
        batch.swap(notices_);
        if (wasPaused)
            Wake();  // reading goes on now that the waiting packet is taken
        DeliverInline(lk, batch);
        return 0;
    }
    // Otherwise the thread already reads. It only needs waking when its poll has no timeout, so
    // that it starts the 100 ms ticks for this receive.
    bool wake = sleeping_;
    lk.unlock();
    if (wake)
        Wake();
    return 0;
}

// Example: with capacity 100, a packet of length 300 of which 50 bytes are in reports EMSGSIZE
// with 50 bytes. rxDrop_ of 300 then skips those 50 now and the remaining 250 as they arrive.
void Link::ProcessInput() {
    for (;;) {
        if (rxDrop_ > 0) {
            size_t n = std::min(rxDrop_, Avail());
            rxBegin_ += n;
            rxDrop_ -= n;
            if (rxDrop_ > 0)
                break;
        }
        if (Avail() < kPrefix)
            break;
        size_t length = HeadLength();
        if (length < kPrefix) {
            Break(EPROTO);  // no packet is that short: the stream cannot be followed
            return;
        }
        // Cancel set this flag when fewer than 3 bytes of a packet had arrived. Now that the
        // length is readable, the whole packet, counted from its start, is dropped.
        if (rxDropPending_) {
            rxDropPending_ = false;
            rxDrop_ = length;
            continue;
        }
        if (!read_)
            break;  // a packet, whole or not, waits for its receive
        if (length > read_->capacity) {
            // Fails as soon as the length is in; the rest is read and dropped.
            notices_.push_back(Notice{read_->callback, read_->user, PIPE_OP_RECEIVE,
                                      static_cast<uint32_t>(std::min(Avail(), length)), EMSGSIZE,
                                      PIPE_REASON_ERROR});
            read_.reset();
            rxDrop_ = length;
            continue;
        }
        if (Avail() < length)
            break;
        std::memcpy(read_->buffer, rx_.data() + rxBegin_, length);
        rxBegin_ += length;
        notices_.push_back(Notice{read_->callback, read_->user, PIPE_OP_RECEIVE,
                                  static_cast<uint32_t>(length), 0, PIPE_REASON_DONE});
        read_.reset();
    }
    // Moving an empty buffer back to its start gives the next read the full room.
    if (rxBegin_ == rxEnd_)
        rxBegin_ = rxEnd_ = 0;
}

// A send with bytes already out becomes an orphan, because the peer holds part of the packet. One
// with no bytes out is discarded, and so is a queued nextWrite_.
void Link::Cancel() {
    std::unique_lock lk(mu_);
    if (write_ && !write_->orphan) {
        if (write_->done > 0) {
            write_->orphan = true;  // the peer has part of it: the rest must follow
        } else {
            write_.reset();
        }
    }
    nextWrite_.reset();
    if (read_) {
        read_.reset();
        // A packet that has begun to arrive belonged to the cancelled receive: read it to
        // its end and drop it.
        if (Avail() > 0 && !PacketReady() && rxDrop_ == 0) {
            if (Avail() >= kPrefix) {
                rxDrop_ = HeadLength();
            } else {
                rxDropPending_ = true;
            }
            ProcessInput();
        }
    }
    if (inlineSend_)
        inlineCancelled_ = true;
    // Wait for callbacks under way, unless this is one of them calling.
    if (std::this_thread::get_id() != threadId_ && t_inlineDepth == 0) {
        idle_.wait(lk, [this] { return !callbacksRunning_ && inlineBusy_ == 0 && !inlineSend_; });
    }
    lk.unlock();
    // The wake makes the thread recompute its poll interest and deadlines without the cancelled
    // operations.
    Wake();
}

// Pending operations end without callbacks. The thread's own shared_ptr keeps the Link alive while
// a detached thread finishes.
void Link::Shutdown() {
    {
        std::lock_guard lk(mu_);
        closing_ = true;
        write_.reset();
        nextWrite_.reset();
        read_.reset();
    }
    Wake();
    if (!thread_.joinable())
        return;
    if (std::this_thread::get_id() == threadId_) {
        thread_.detach();  // closed from inside a callback: the thread ends on its own
    } else {
        thread_.join();
    }
}

void Link::ResetAssembly() {
    rxBegin_ = rxEnd_ = 0;
    rxDrop_ = 0;
    rxDropPending_ = false;
}

// After this, Send and Receive refuse. Each pending caller's operation gets one ERROR notice: a
// send reports its bytes written, a receive reports its bytes buffered. All buffered input is then
// discarded.
void Link::Break(int error) {
    broken_ = true;
    auto fail = [&](PipeCallback cb, void* user, uint32_t op, size_t bytes) {
        notices_.push_back(Notice{cb, user, op, static_cast<uint32_t>(bytes),
                                  static_cast<uint32_t>(error), PIPE_REASON_ERROR});
    };
    if (write_ && !write_->orphan)
        fail(write_->callback, write_->user, PIPE_OP_SEND, write_->done);
    if (nextWrite_)
        fail(nextWrite_->callback, nextWrite_->user, PIPE_OP_SEND, 0);
    if (read_)
        fail(read_->callback, read_->user, PIPE_OP_RECEIVE, Avail());
    write_.reset();
    nextWrite_.reset();
    read_.reset();
    ResetAssembly();
}

// Returns -1, meaning wait indefinitely, when no operation is pending, the link has been idle for
// at least kIdleAfter, and no stall deadline applies.
int Link::PollTimeout(Clock::time_point now) const {
    int timeout = -1;
    auto consider = [&](Clock::time_point when) {
        int ms = MsUntil(now, when);
        timeout = timeout < 0 ? ms : std::min(timeout, ms);
    };
    if (UserOpPending()) {
        consider(nextTick_);
    } else if (now - lastUse_ < kIdleAfter) {
        consider(now + kTickPeriod);
    }
    if (ioTimeoutMs_ > 0) {
        auto limit = std::chrono::milliseconds(ioTimeoutMs_);
        if (write_)
            consider(writeProgress_ + limit);
        if (ReadInProgress())
            consider(readProgress_ + limit);
    }
    return timeout;
}

// Writes until the stream would block. Each byte of progress resets the stall count. A finished
// write starts the queued nextWrite_ at once within the same loop.
void Link::DoWrite(Clock::time_point now) {
    while (write_) {
        Write& w = *write_;
        ssize_t n = WriteSome(w.data.data() + w.done, w.data.size() - w.done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            Break(errno);
            return;
        }
        w.done += static_cast<size_t>(n);
        writeProgress_ = now;
        writeStalls_ = 0;
        if (w.done < w.data.size())
            continue;
        if (!w.orphan) {
            notices_.push_back(Notice{w.callback, w.user, PIPE_OP_SEND,
                                      static_cast<uint32_t>(w.done), 0, PIPE_REASON_DONE});
        }
        spare_.swap(w.data);
        write_.reset();
        if (nextWrite_) {
            StartWrite(std::move(*nextWrite_), now);
            nextWrite_.reset();
        }
    }
}

// Moving buffered bytes to the front leaves room that is never zero. Reading goes on only while
// the front packet is incomplete, so fewer than 0xFFFF bytes are held.
void Link::DoRead(Clock::time_point now) {
    while (WantRead()) {
        if (rxBegin_ > 0) {
            std::memmove(rx_.data(), rx_.data() + rxBegin_, Avail());
            rxEnd_ -= rxBegin_;
            rxBegin_ = 0;
        }
        size_t room = rx_.size() - rxEnd_;
        ssize_t n = read(fd_.Get(), rx_.data() + rxEnd_, room);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return;
            Break(errno);
            return;
        }
        if (n == 0) {
            Break(EPIPE);  // the peer closed the stream
            return;
        }
        rxEnd_ += static_cast<size_t>(n);
        readProgress_ = now;
        readStalls_ = 0;
        ProcessInput();
        // A short read drained the stream: the next poll tells when more comes.
        if (static_cast<size_t>(n) < room)
            return;
    }
}

// Example: with a 1000 ms timeout, 2 retries and a 300 ms delay, with no progress from t=0: the
// first stall is counted at t=1000, and progress moves to 1300. The second is counted at t=2300,
// and the third at t=3600 exceeds 2 and breaks the link with ETIMEDOUT.
void Link::CheckStalls(Clock::time_point now) {
    if (ioTimeoutMs_ == 0)
        return;
    auto limit = std::chrono::milliseconds(ioTimeoutMs_);
    auto grace = std::chrono::milliseconds(retryDelayMs_);
    auto stalled = [&](Clock::time_point& progress, int& stalls) {
        if (now - progress < limit)
            return false;
        ++stalls;
        if (retries_ != 0xFF && stalls > retries_)
            return true;
        progress = now + grace;
        return false;
    };
    // Break already fails the read as well, so nothing further is checked.
    if (write_ && stalled(writeProgress_, writeStalls_)) {
        Break(ETIMEDOUT);
        return;
    }
    if (ReadInProgress() && stalled(readProgress_, readStalls_))
        Break(ETIMEDOUT);
}

// Every kTickPeriod, each caller's pending operation gets a PENDING notice: a send reports its
// bytes written, a receive reports its bytes buffered.
void Link::Tick(Clock::time_point now) {
    if (!UserOpPending() || now < nextTick_)
        return;
    nextTick_ = now + kTickPeriod;
    if (write_ && !write_->orphan) {
        notices_.push_back(Notice{write_->callback, write_->user, PIPE_OP_SEND,
                                  static_cast<uint32_t>(write_->done), 0, PIPE_REASON_PENDING});
    }
    if (read_) {
        notices_.push_back(Notice{read_->callback, read_->user, PIPE_OP_RECEIVE,
                                  static_cast<uint32_t>(Avail()), 0, PIPE_REASON_PENDING});
    }
}

void Link::Run() {
    std::unique_lock lk(mu_);
    std::vector<Notice> batch;
    while (!closing_) {
        auto now = Clock::now();
        pollfd fds[2] = {{wakeFd_.Get(), POLLIN, 0}, {-1, 0, 0}};
        short events = 0;
        if (!broken_) {
            if (write_)
                events |= POLLOUT;
            if (WantRead())
                events |= POLLIN;
        }
        // Without interest the stream stays out of the poll, or a hang-up would spin it.
        if (events)
            fds[1] = {fd_.Get(), events, 0};
        int timeout = PollTimeout(now);
        // Receive reads this flag to decide whether the thread needs waking to start its tick
        // timer.
        sleeping_ = timeout < 0;
        lk.unlock();
        int r = poll(fds, 2, timeout);
        lk.lock();
        sleeping_ = false;
        // Shutdown may have cleared the operations during poll, so no I/O or callbacks follow.
        if (closing_)
            break;
        if (r < 0 && errno != EINTR)
            Break(errno);
        // Drains the eventfd counter, so the next poll does not return at once.
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            ssize_t got = read(wakeFd_.Get(), &count, sizeof count);
            (void)got;
        }
        now = Clock::now();
        short rev = fds[1].revents;
        if (rev & POLLNVAL) {
            Break(EBADF);
        } else if (!broken_) {
            // POLLERR and POLLHUP also lead into DoWrite and DoRead, whose failing call then
            // reports the error through Break.
            if (write_ && (rev & (POLLOUT | POLLERR | POLLHUP)))
                DoWrite(now);
            if (!broken_ && WantRead() && (rev & (POLLIN | POLLERR | POLLHUP)))
                DoRead(now);
        }
        if (!broken_)
            CheckStalls(now);
        Tick(now);
        if (notices_.empty())
            continue;
        batch.swap(notices_);
        // While this is set, Cancel from another thread waits. idle_ wakes it once the batch has
        // run.
        callbacksRunning_ = true;
        lk.unlock();
        Deliver(batch);
        lk.lock();
        callbacksRunning_ = false;
        idle_.notify_all();
        batch.clear();
    }
}

}  // namespace pipeio
