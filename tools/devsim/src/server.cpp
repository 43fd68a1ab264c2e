/*
 * Runs the emulator. Start opens the storage, applies remembered state changes and the optional
 * sample, builds the Device, and opens a wake pipe, the client listener and the owner-only control
 * socket. Run's poll loop serves these together with the one client and any control clients.
 * Client bytes gather in in_; ProcessPackets cuts them into OBEX packets, applies packet faults,
 * passes each packet to the Session, and queues the answer in out_, or in delayed_ when latency or
 * bandwidth apply. Control clients send NUL-ended option texts that ApplyControl applies and
 * answers with a status. Stop sets a flag and writes to the wake pipe so a blocked poll returns.
 * SendControl is the `ctl` side of that exchange.
 */
#include "server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sstream>
#include <string_view>

#include "obex/packet.h"
#include "pipeio/endpoint.h"
#include "sample.h"

namespace devsim {

namespace fs = std::filesystem;

namespace {

// A request that grows past this is dropped by ReadControl without a reply.
constexpr size_t kMaxControlRequest = 64 * 1024;
// What the emulator holds for its client before it stops reading: a PC that sends requests
// without reading the answers (pipelining) is made to wait by its own socket, not grow the
// emulator. One Put packet and one Get answer fit well.
constexpr size_t kMaxQueuedRequests = 128 * 1024;
constexpr size_t kMaxQueuedAnswers = 128 * 1024;
constexpr int kControlReplyTimeoutMs = kControlTimeoutMs;

// If reading the flags fails, the descriptor is left unchanged.
void SetNonBlocking(int fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0)
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

std::string SizeText(uint64_t bytes) {
    return std::to_string(bytes);
}

// A control client's text for one line of the reply or the log: control characters as
// escapes (\n, \r, \t, \xHH), everything else as it is.
std::string OneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7F) {
            // Two hex digits per byte, e.g. 0x1B becomes "\x1B".
            static const char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Sends a short reply without waiting: a fresh socket's buffer holds it, and a client that
// does not take it at once must not hold up the emulator.
void SendReply(int fd, const std::string& reply) {
    // MSG_NOSIGNAL turns a gone peer into an error return instead of SIGPIPE. The result is not
    // used.
    [[maybe_unused]] ssize_t w = ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

}  // namespace

Server::Server(ServerConfig config) : config_(std::move(config)) {}

// The session goes first, which discards a Put in progress, before the socket files are unlinked.
Server::~Server() {
    session_.reset();
    RemoveSocketFiles();
}

void Server::Notice(const std::string& text) const {
    if (config_.notice)
        config_.notice(text);
}

// Before Start has opened the storage the configured root is used; afterwards, the storage's own
// root.
fs::path Server::ControlSocketPath() const {
    return (storage_ ? storage_->root() : config_.root) / kControlSocketName;
}

bool Server::Start(std::string* error) {
    auto fail = [error](std::string text) {
        if (error)
            *error = std::move(text);
        return false;
    };
    std::string why;
    auto endpoint = pipeio::ParseEndpoint(config_.endpoint, &why);
    if (!endpoint)
        return fail("bad endpoint \"" + config_.endpoint + "\": " + why);
    if (endpoint->kind == pipeio::EndpointKind::kTty)
        return fail("cannot serve " + config_.endpoint +
                    ": the emulator listens on unix: or tcp: endpoints only");
    if (!pipeio::CheckEndpointFolder(*endpoint, &why))
        return fail("cannot serve " + config_.endpoint + ": " + why);

    storage_ = Storage::Open(config_.root, true, &why);
    if (!storage_)
        return fail(why);
    // State changes are stored before seeding, so a capacity given on this command line already
    // counts when the sample's fit is checked.
    if (config_.changes.HasStateChanges() &&
        !storage_->Update([this](DeviceState& s) { config_.changes.ApplyState(s); }, &why)) {
        return fail(why);
    }
    if (config_.seedSample) {
        std::string note;
        if (!SeedSample(*storage_, &note))
            return fail("cannot seed the sample catalogue: " + note);
        Notice(note);
    }

    // The Device starts with empty faults; the command line's link and fault options are layered
    // on after.
    device_ = std::make_unique<Device>(Device{*storage_, config_.link, Faults{}, config_.log});
    config_.changes.ApplyLink(device_->link);
    config_.changes.ApplyFaults(device_->faults);

    // Both ends are non-blocking, so Stop's write never blocks and Run's drain loop ends when the
    // pipe is empty.
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0)
        return fail(std::string("cannot make a pipe: ") + std::strerror(errno));
    wakeRead_.Reset(fds[0]);
    wakeWrite_.Reset(fds[1]);

    listen_.Reset(pipeio::ListenEndpoint(*endpoint));
    if (!listen_) {
        // errno is saved right after ListenEndpoint, before Notice or string building can change
        // it.
        int err = errno;
        if (err == EADDRINUSE)
            return fail("endpoint " + config_.endpoint +
                        " is busy: another program is listening there");
        if (err == EEXIST)
            return fail("endpoint " + config_.endpoint + " names a file that is not a socket");
        return fail("cannot listen on " + config_.endpoint + ": " + std::strerror(err));
    }
    SetNonBlocking(listen_.Get());
    // Only a unix endpoint leaves a file to remove at exit.
    if (endpoint->kind == pipeio::EndpointKind::kUnix)
        socketFiles_.push_back(endpoint->path);

    // The control socket sits in the storage folder, whose lock this process holds, so a file
    // found there can only be left over from an emulator that is gone.
    fs::path control = ControlSocketPath();
    // sun_path must also hold the terminating NUL, hence >=. Without a control socket the emulator
    // still serves the client; only `ctl` cannot reach it.
    if (control.string().size() >= sizeof(sockaddr_un{}.sun_path)) {
        Notice("warning: no control socket: the path " + control.string() +
               " is too long for a unix socket; use a shorter --root");
    } else {
        ::unlink(control.c_str());
        auto ce = pipeio::ParseEndpoint("unix:" + control.string());
        // With umask 077 the socket file is created for the owner only. The old mask is restored
        // straight after.
        mode_t old = umask(077);
        control_.Reset(ce ? pipeio::ListenEndpoint(*ce) : -1);
        umask(old);
        if (!control_)
            return fail("cannot make the control socket " + control.string() + ": " +
                        std::strerror(errno));
        SetNonBlocking(control_.Get());
        socketFiles_.push_back(control);
    }
    Notice("listening on " + config_.endpoint + " (storage " + storage_->root().string() + ")");
    return true;
}

void Server::Stop() {
    // If the pipe is full the write fails, but it then already holds bytes that wake poll.
    stop_.store(true);
    if (wakeWrite_) {
        char b = 1;
        [[maybe_unused]] ssize_t n = ::write(wakeWrite_.Get(), &b, 1);
    }
}

void Server::RemoveSocketFiles() {
    for (const auto& p : socketFiles_)
        ::unlink(p.c_str());
    socketFiles_.clear();
}

void Server::Run() {
    while (!stop_.load()) {
        // The order is fixed: wake pipe, listener, control listener, client, then control clients.
        // The fds[0..3] and fds[4 + i] indices below depend on it, and poll ignores entries with
        // fd -1.
        std::vector<pollfd> fds;
        fds.push_back({wakeRead_.Get(), POLLIN, 0});
        fds.push_back({listen_.Get(), POLLIN, 0});
        fds.push_back({control_ ? control_.Get() : -1, POLLIN, 0});
        // While the queues are at their limit the client is not read, so its own socket makes it
        // wait.
        short clientEvents = TakesRequests() ? POLLIN : 0;
        if (!out_.empty())
            clientEvents |= POLLOUT;
        fds.push_back({client_ ? client_.Get() : -1, clientEvents, 0});
        for (auto& c : controlClients_)
            fds.push_back({c.fd.Get(), POLLIN, 0});

        int timeout = -1;
        // One millisecond is added so poll does not return just before the deadline: 2.4 ms left
        // gives 2 + 1 = 3 ms. A deadline already passed gives 0. timeout stays -1, meaning wait
        // without limit, when nothing is pending.
        auto wakeAt = [&](Clock::time_point at) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(at - Clock::now());
            int ms = static_cast<int>(std::max<int64_t>(0, left.count() + 1));
            timeout = timeout < 0 ? ms : std::min(timeout, ms);
        };
        if (delayed_)
            wakeAt(delayed_->first);
        for (const auto& c : controlClients_)
            wakeAt(c.deadline);
        int r = ::poll(fds.data(), fds.size(), timeout);
        // EINTR falls through to the stop check; any other poll error ends the loop.
        if (r < 0 && errno != EINTR)
            break;
        if (stop_.load())
            break;
        if (r > 0 && (fds[0].revents & POLLIN)) {
            char sink[64];
            while (::read(wakeRead_.Get(), sink, sizeof sink) > 0) {
            }
        }
        // A due delayed answer is appended after anything already queued, which lets
        // ProcessPackets take the next request.
        if (delayed_ && Clock::now() >= delayed_->first) {
            out_.insert(out_.end(), delayed_->second.begin(), delayed_->second.end());
            delayed_.reset();
        }
        if (r > 0) {
            // The client first: a PC that just hung up is gone before the next one is let in.
            if (client_ && (fds[3].revents & (POLLHUP | POLLERR)) && !(fds[3].revents & POLLIN) &&
                !TakesRequests())
                CloseClient("went away");
            if (client_ && (fds[3].revents & (POLLIN | POLLHUP | POLLERR)))
                ReadClient();
            if (client_ && (fds[3].revents & POLLOUT))
                WriteClient();
            if (fds[1].revents & POLLIN)
                AcceptClient();
            if (fds[2].revents & POLLIN)
                AcceptControl();
            // Control clients were polled in the order they are held; new ones come after.
            size_t polled = fds.size() - 4;
            std::vector<ControlClient> keep;
            for (size_t i = 0; i < controlClients_.size(); ++i) {
                bool ready = i < polled && (fds[4 + i].revents & (POLLIN | POLLHUP | POLLERR));
                if (!ready || ReadControl(controlClients_[i]))
                    keep.push_back(std::move(controlClients_[i]));
            }
            controlClients_ = std::move(keep);
        }
        // Expiry runs after reading, so a request that completed in this round is answered rather
        // than timed out.
        ExpireControlClients();
        if (client_ && !out_.empty())
            WriteClient();
        ProcessPackets();
    }
    // A null reason closes the client without a notice.
    CloseClient(nullptr);
    controlClients_.clear();
    listen_.Reset();
    control_.Reset();
    RemoveSocketFiles();
    Notice("stopped");
}

void Server::AcceptClient() {
    UniqueFd fd(::accept4(listen_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!fd)
        return;
    // A client that has finished (Disconnect answered, or only its hang-up left) gives way to the
    // newcomer.
    if (client_ && ClientDone())
        CloseClient("went away");
    // The newcomer's descriptor is not kept and falls out of scope here.
    if (client_) {
        // The dictionary has one PC port: a second PC finds the link closed at once.
        Notice("a second client was turned away");
        return;
    }
    client_ = std::move(fd);
    // Connections are numbered from 1 for the notices and the session.
    session_ = std::make_unique<Session>(*device_, ++connections_);
    // drop-after counts packets per connection, so the count restarts here.
    packetsThisConnection_ = 0;
    in_.clear();
    out_.clear();
    delayed_.reset();
    Notice("client " + std::to_string(connections_) + " connected");
}

// Both directions are bounded; either limit stops reading and taking requests.
bool Server::TakesRequests() const {
    return in_.size() < kMaxQueuedRequests && out_.size() < kMaxQueuedAnswers;
}

bool Server::ClientDone() {
    // A PC that said Disconnect and has its answer is done with the link, though its hang-up
    // may not have arrived yet; so is one whose hang-up is all that is left to read.
    if (session_ && session_->Ended() && in_.empty() && out_.empty() && !delayed_)
        return true;
    char byte;
    // With MSG_PEEK nothing is consumed. recv returns 0 only on an orderly hang-up with no data
    // pending; data or EAGAIN mean the client is not done.
    return ::recv(client_.Get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

void Server::CloseClient(const char* why) {
    if (!client_)
        return;
    session_.reset();  // drops a Put in progress: nothing half-written stays
    client_.Reset();
    in_.clear();
    out_.clear();
    delayed_.reset();
    if (why)
        Notice("client " + std::to_string(connections_) + " " + why);
}

void Server::ReadClient() {
    uint8_t buf[65536];
    // The limit is checked before each read, so in_ can exceed kMaxQueuedRequests by at most one
    // 64 KiB buffer.
    while (in_.size() < kMaxQueuedRequests) {
        ssize_t n = ::read(client_.Get(), buf, sizeof buf);
        if (n > 0) {
            in_.insert(in_.end(), buf, buf + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // Zero bytes (end of stream) and any other error both close the client.
        CloseClient("went away");
        return;
    }
}

void Server::WriteClient() {
    while (!out_.empty()) {
        ssize_t n = ::send(client_.Get(), out_.data(), out_.size(), MSG_NOSIGNAL);
        if (n > 0) {
            // A partial send keeps the unsent tail for the next POLLOUT.
            out_.erase(out_.begin(), out_.begin() + n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        CloseClient("went away");
        return;
    }
}

void Server::ProcessPackets() {
    // One exchange at a time: a request is taken only once the previous answer is due, and
    // only while the answers already waiting for the client stay within bounds.
    while (client_ && !delayed_ && out_.size() < kMaxQueuedAnswers &&
           in_.size() >= obex::kPacketPrefixSize) {
        auto len = obex::PacketLength(in_);
        // PacketLength reads the length the packet declares in its prefix; nullopt ends the
        // connection.
        if (!len) {
            CloseClient("sent a packet shorter than its header; link closed");
            return;
        }
        if (in_.size() < *len)
            return;
        std::vector<uint8_t> packet(in_.begin(), in_.begin() + *len);
        in_.erase(in_.begin(), in_.begin() + *len);
        // Counted before any fault. With "--drop-after 3", the third packet closes the link
        // unanswered, and dropAfter is reset to 0 so this happens only once.
        ++packetsThisConnection_;
        Faults& faults = device_->faults;
        if (faults.dropAfter != 0 && packetsThisConnection_ >= faults.dropAfter) {
            faults.dropAfter = 0;
            CloseClient("cut off (fault: drop after packets)");
            return;
        }
        Action action;
        // The drop-after check above runs before the one-shot packet fault taken here.
        switch (faults.TakePacketFault().value_or(PacketFaultKind(0xFF))) {
            case PacketFaultKind::kDrop:
                CloseClient("cut off (fault at a packet)");
                return;
            case PacketFaultKind::kKill:
                Notice("killed (fault at a packet)");
                ::kill(::getpid(), SIGKILL);
                return;
            case PacketFaultKind::kSilence:
                Notice("a packet taken and never answered (fault)");
                // The packet is consumed with no answer and no delay; the next queued packet is
                // taken at once.
                continue;
            case PacketFaultKind::kNg:
                action = session_->FailPacket();
                break;
            case PacketFaultKind::kCard:
                // The card is pulled and the session told before the packet is handled, so the
                // packet sees the card gone.
                device_->cardPullDue = true;
                device_->PullCardIfDue();
                session_->CardPulled();
                action = session_->Handle(packet);
                break;
            default:
                action = session_->Handle(packet);
                break;
        }
        if (action.silent)
            continue;
        uint64_t delayMs = faults.latencyMs;
        if (faults.bandwidth > 0)
            delayMs += (packet.size() + action.answer.size()) * 1000 / faults.bandwidth;
        if (delayMs == 0) {
            out_.insert(out_.end(), action.answer.begin(), action.answer.end());
        } else {
            // While delayed_ holds an answer the loop condition stops taking packets, keeping
            // exchanges one at a time.
            delayed_.emplace(Clock::now() + std::chrono::milliseconds(delayMs),
                             std::move(action.answer));
        }
    }
}

void Server::AcceptControl() {
    // Accepts every pending connection. Past kMaxControlClients the oldest one gets an error reply
    // and is dropped.
    for (;;) {
        int fd = ::accept4(control_.Get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        if (controlClients_.size() >= kMaxControlClients) {
            SendReply(controlClients_.front().fd.Get(),
                      "error: too many control connections at once\n");
            controlClients_.erase(controlClients_.begin());
        }
        // The deadline runs from accept time, not from the last byte received.
        controlClients_.push_back(
            {UniqueFd(fd), {},
             Clock::now() + std::chrono::milliseconds(config_.controlTimeoutMs)});
    }
}

void Server::ExpireControlClients() {
    const auto now = Clock::now();
    std::erase_if(controlClients_, [&](const ControlClient& c) {
        if (now < c.deadline)
            return false;
        SendReply(c.fd.Get(), "error: the request did not end within " +
                                  std::to_string(config_.controlTimeoutMs) + " ms\n");
        return true;
    });
}

// True keeps the client waiting for more. The request ends when the client shuts down its writing
// side (read returns 0), as SendControl does. An oversized request returns false with no reply.
bool Server::ReadControl(ControlClient& c) {
    char buf[4096];
    for (;;) {
        ssize_t n = ::read(c.fd.Get(), buf, sizeof buf);
        if (n > 0) {
            c.in.append(buf, static_cast<size_t>(n));
            if (c.in.size() > kMaxControlRequest)
                return false;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        break;  // end of the request (or an error: nothing to answer then)
    }
    SendReply(c.fd.Get(), ApplyControl(c.in));
    return false;
}

std::string Server::ApplyControl(const std::string& request) {
    std::vector<std::string> args;
    size_t start = 0;
    // Each argument ends with a NUL; text after the last NUL is ignored. An empty request applies
    // nothing and answers "ok" with the status.
    for (size_t i = 0; i < request.size(); ++i) {
        if (request[i] == '\0') {
            args.push_back(request.substr(start, i - start));
            start = i + 1;
        }
    }
    std::string why;
    auto changes = ParseControlArgs(args, &why);
    if (!changes)
        return "error: " + OneLine(why) + "\n" + Status();
    // The remembered state is updated first. If that fails, the link and fault changes of the same
    // request are not applied.
    if (changes->HasStateChanges() &&
        !storage_->Update([&](DeviceState& s) { changes->ApplyState(s); }, &why)) {
        return "error: " + OneLine(why) + "\n" + Status();
    }
    changes->ApplyLink(device_->link);
    changes->ApplyFaults(device_->faults);
    // Only requests that carry options are logged; a plain status query is not.
    if (!args.empty()) {
        std::string text;
        for (const auto& a : args)
            text += (text.empty() ? "" : " ") + a;
        Notice("control: " + OneLine(text));
    }
    return "ok\n" + Status();
}

// Reads the current state, link and faults; the card-pull line also shows how many requests have
// been counted toward it.
std::string Server::Status() const {
    std::ostringstream o;
    const DeviceState& s = storage_->state();
    const Faults& f = device_->faults;
    const LinkSettings& l = device_->link;
    o << "endpoint: " << OneLine(config_.endpoint) << "\n";
    o << "root: " << OneLine(storage_->root().string()) << "\n";
    o << "client: " << (client_ ? "connected" : "none") << "\n";
    o << "card: " << (s.cardInserted ? "inserted" : "removed") << "\n";
    o << "capacity-internal: " << SizeText(s.capacityInternal) << " (free "
      << SizeText(storage_->Free(Medium::kInternal)) << ")\n";
    o << "capacity-card: " << SizeText(s.capacityCard) << " (free "
      << SizeText(storage_->Free(Medium::kCard)) << ")\n";
    o << "model: " << (s.model ? FormatModelSpec(*s.model) : "none") << "\n";
    o << "max-packet: " << l.maxPacket << "\n";
    o << "chunk: " << (l.chunk ? std::to_string(*l.chunk) : "none") << "\n";
    o << "latency: " << f.latencyMs << " ms\n";
    o << "bandwidth: " << (f.bandwidth ? std::to_string(f.bandwidth) + " bytes/s" : "unlimited")
      << "\n";
    auto rules = [&o](const char* label, const std::vector<FaultRule>& list) {
        o << label << ":";
        if (list.empty())
            o << " none";
        for (size_t i = 0; i < list.size(); ++i)
            o << (i ? ", " : " ") << OneLine(FormatFaultRule(list[i]));
        o << "\n";
    };
    rules("ng", f.ng);
    rules("silence", f.silence);
    o << "drop-after: " << (f.dropAfter ? std::to_string(f.dropAfter) : "off") << "\n";
    o << "card-removed-after: "
      << (f.cardRemovedAfter ? std::to_string(f.cardRemovedAfter) + " (" +
                                   std::to_string(f.requestsCounted) + " counted)"
                             : "off")
      << "\n";
    o << "fault-at: " << (f.faultAt ? FormatPacketFault(*f.faultAt) : "off") << "\n";
    return o.str();
}

std::optional<std::string> SendControl(const fs::path& root, const std::vector<std::string>& args,
                                       std::string* why) {
    fs::path path = root / kControlSocketName;
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    if (path.string().size() >= sizeof sa.sun_path) {
        if (why)
            *why = "the control socket path " + path.string() + " is too long";
        return std::nullopt;
    }
    // sa was zeroed and the path is shorter than sun_path, so the copy stays NUL-terminated.
    std::memcpy(sa.sun_path, path.c_str(), path.string().size());
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd || ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        if (why)
            *why = "no sonabrix-devsim is running on " + root.string() + " (" +
                   std::strerror(errno) + ")";
        return std::nullopt;
    }
    // Whole seconds only: tv_usec is 0, so any sub-second part of the time-out is dropped.
    timeval tv{kControlReplyTimeoutMs / 1000, 0};
    setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd.Get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::string request;
    // Each argument is NUL-terminated, which is the form ApplyControl splits.
    for (const auto& a : args) {
        request += a;
        request += '\0';
    }
    size_t done = 0;
    while (done < request.size()) {
        ssize_t n = ::send(fd.Get(), request.data() + done, request.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (why)
                *why = std::string("cannot talk to the emulator: ") + std::strerror(errno);
            return std::nullopt;
        }
        done += static_cast<size_t>(n);
    }
    ::shutdown(fd.Get(), SHUT_WR);
    std::string reply;
    char buf[4096];
    for (;;) {
        // Reads until the emulator closes the connection after its reply; a receive time-out comes
        // back as an error.
        ssize_t n = ::read(fd.Get(), buf, sizeof buf);
        if (n > 0) {
            reply.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            if (why)
                *why = std::string("no answer from the emulator: ") + std::strerror(errno);
            return std::nullopt;
        }
        break;
    }
    // An empty reply happens when the emulator dropped the connection without answering, e.g. for
    // an oversized request.
    if (reply.empty()) {
        if (why)
            *why = "the emulator closed the control connection without an answer";
        return std::nullopt;
    }
    return reply;
}

}  // namespace devsim
