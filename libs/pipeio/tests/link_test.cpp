// The transport against a peer played by the test over a unix socket: whole packets in and
// out, failures reported once, cancel and close leaving nothing behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pipeio/pipeio.h"
#include "pipeio/testing/peer.h"
#include "testsupport/temp_env.h"

namespace {

using pipeio::testing::kWaitMs;
using Bytes = std::vector<uint8_t>;

struct Event {
    uint32_t op;
    uint32_t bytes;
    uint32_t error;
    int32_t reason;
};

// Records every callback; tests wait for the ones they expect.
class Recorder {
  public:
    static void Callback(void* user, uint32_t op, uint32_t bytes, uint32_t error, int32_t reason) {
        auto* self = static_cast<Recorder*>(user);
        std::lock_guard lk(self->mu_);
        self->events_.push_back(Event{op, bytes, error, reason});
        self->cv_.notify_all();
    }

    size_t Count(uint32_t op, int32_t reason) {
        std::lock_guard lk(mu_);
        return CountLocked(op, reason);
    }

    bool WaitCount(uint32_t op, int32_t reason, size_t n) {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, std::chrono::milliseconds(kWaitMs),
                            [&] { return CountLocked(op, reason) >= n; });
    }

    std::vector<Event> Final() {  // every event but the periodic ones
        std::lock_guard lk(mu_);
        std::vector<Event> out;
        for (const Event& e : events_) {
            if (e.reason != PIPE_REASON_PENDING)
                out.push_back(e);
        }
        return out;
    }

  private:
    size_t CountLocked(uint32_t op, int32_t reason) const {
        size_t n = 0;
        for (const Event& e : events_)
            n += (e.op == op && e.reason == reason);
        return n;
    }

    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

Bytes Packet(uint8_t opcode, size_t length, uint8_t fill = 0x5A) {
    Bytes p(length, fill);
    p[0] = opcode;
    p[1] = static_cast<uint8_t>(length >> 8);
    p[2] = static_cast<uint8_t>(length);
    return p;
}

class PipeLink : public ::testing::Test {
  protected:
    void SetUp() override {
        auto dir = testsupport::ScratchDir("link");
        listener_ = std::make_unique<pipeio::testing::Listener>((dir / "d.sock").string());
        ASSERT_TRUE(listener_->valid());
        listener_->UseAsDevice();
        ASSERT_EQ(PipeOpen(&ctx_), 0);
        peer_ = listener_->Accept();
        ASSERT_TRUE(peer_.valid());
    }
    void TearDown() override {
        PipeClose(&ctx_);
        unsetenv("SONABRIX_DEVICE");
    }

    int Receive() { return PipeReceive(&ctx_, buf_.data(), 4096, Recorder::Callback, &rec_); }
    int Send(const Bytes& p) {
        return PipeSend(&ctx_, p.data(), static_cast<uint32_t>(p.size()), Recorder::Callback,
                        &rec_);
    }
    Bytes Received(size_t n) const { return Bytes(buf_.begin(), buf_.begin() + n); }

    std::unique_ptr<pipeio::testing::Listener> listener_;
    pipeio::testing::Peer peer_;
    PipeContext ctx_{};
    Recorder rec_;
    std::array<uint8_t, 4096> buf_{};
};

TEST_F(PipeLink, SendWritesThePacketAndCompletesOnce) {
    Bytes p = Packet(0x82, 300);
    ASSERT_EQ(Send(p), 0);
    auto got = peer_.ReadPacket();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, p);
    ASSERT_TRUE(rec_.WaitCount(PIPE_OP_SEND, PIPE_REASON_DONE, 1));
    auto final = rec_.Final();
    ASSERT_EQ(final.size(), 1u);
    EXPECT_EQ(final[0].bytes, 300u);
}

TEST_F(PipeLink, ReceiveAssemblesAPacketFromFragments) {
    Bytes p = Packet(0xA0, 1000);
    ASSERT_EQ(Receive(), 0);
    // One byte, two bytes (the length field is now whole), then the rest in two writes.
    const size_t cuts[] = {0, 1, 3, 500, 1000};
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
        ASSERT_TRUE(peer_.Write(std::span(p).subspan(cuts[i], cuts[i + 1] - cuts[i])));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (i + 2 < std::size(cuts)) {
            EXPECT_EQ(rec_.Count(PIPE_OP_RECEIVE, PIPE_REASON_DONE), 0u);
        }
    }
    ASSERT_TRUE(rec_.WaitCount(PIPE_OP_RECEIVE, PIPE_REASON_DONE, 1));
    EXPECT_EQ(Received(p.size()), p);
}

TEST_F(PipeLink, PacketsWrittenTogetherAreReceivedOneByOne) {
    Bytes a = Packet(0x90, 10, 1), b = Packet(0xA0, 7, 2);
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    ASSERT_TRUE(peer_.Write(both));
    ASSERT_EQ(Receive(), 0);
    ASSERT_TRUE(rec_.WaitCount(PIPE_OP_RECEIVE, PIPE_REASON_DONE, 1));
    EXPECT_EQ(Received(a.size()), a);
    ASSERT_EQ(Receive(), 0);
    ASSERT_TRUE(rec_.WaitCount(PIPE_OP_RECEIVE, PIPE_REASON_DONE, 2));
    EXPECT_EQ(Received(b.size()), b);
}

TEST_F(PipeLink, PacketLongerThanTheCapacityFailsAndIsSkipped) {
    ASSERT_EQ(Receive(), 0);
    Bytes big = Packet(0xA0, 5000), next = Packet(0xA0, 8, 7);
    ASSERT_TRUE(peer_.Write(big));
    ASSERT_TRUE(rec_.WaitCount(PIPE_OP_RECEIVE, PIPE_REASON_ERROR, 1));
    EXPECT_EQ(rec_.Final().back().error, static_cast<uint32_t>(EMSGSIZE));
    // The rest of the long packet is dropped; the next receive gets the next packet.
    ASSERT_TRUE(peer_.Write(next));
    ASSERT_EQ(Receive(), 0);
    ASSERT_TRUE(rec_.WaitCount(PIPE_OP_RECEIVE, PIPE_REASON_DONE, 1));
    EXPECT_EQ(Received(next.size()), next);
}

TEST_F(PipeLink, PeerGoneFailsThePendingReceiveAndRefusesLaterOperations) {
    ASSERT_EQ(Receive(), 0);
    ASSERT_TRUE(peer_.Write(Bytes{0xA0, 0x00}));  // half a prefix, then the peer leaves
    peer_.Close();
    ASSERT_TRUE(rec_.WaitCount(PIPE_OP_RECEIVE, PIPE_REASON_ERROR, 1));
    EXPECT_EQ(rec_.Final().size(), 1u);
    EXPECT_NE(Send(Packet(0x81, 3)), 0);
    EXPECT_NE(Receive(), 0);
}

TEST_F(PipeLink, SendToAPeerThatLeftFails) {
    peer_.Close();
    // The first writes may still land in the socket buffer before the kernel notices.
    bool failed = false;
    for (size_t i = 1; i <= 50 && !failed; ++i) {
        if (Send(Packet(0x82, 100)) != 0) {
            failed = true;
            break;
        }
        auto final = [&] {
            return rec_.Count(PIPE_OP_SEND, PIPE_REASON_DONE) +
                   rec_.Count(PIPE_OP_SEND, PIPE_REASON_ERROR);
        };
        for (int w = 0; w < 1000 && final() < i; ++w) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(final(), i);
        failed = rec_.Count(PIPE_OP_SEND, PIPE_REASON_ERROR) > 0;
    }
    EXPECT_TRUE(failed);
}

TEST_F(PipeLink, PendingOperationsAreNotifiedPeriodically) {
    ASSERT_EQ(Receive(), 0);
    ASSERT_TRUE(rec_.WaitCount(PIPE_OP_RECEIVE, PIPE_REASON_PENDING, 3));
    EXPECT_TRUE(rec_.Final().empty());
    // Once nothing is pending the notices stop.
    ASSERT_TRUE(peer_.Write(Packet(0xA0, 3)));
    ASSERT_TRUE(rec_.WaitCount(PIPE_OP_RECEIVE, PIPE_REASON_DONE, 1));
    size_t ticks = rec_.Count(PIPE_OP_RECEIVE, PIPE_REASON_PENDING);
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    EXPECT_EQ(rec_.Count(PIPE_OP_RECEIVE, PIPE_REASON_PENDING), ticks);
}

TEST_F(PipeLink, CancelSilencesThePendingReceiveAndKeepsTheStreamFramed) {
    // The answer has begun to arrive when the receive is cancelled: before its length field
    // is whole, and after.
    for (size_t cut : {2u, 10u}) {
        SCOPED_TRACE(cut);
        ASSERT_EQ(Receive(), 0);
        Bytes p = Packet(0xA0, 40, 3);
        ASSERT_TRUE(peer_.Write(std::span(p).first(cut)));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(PipeCancel(&ctx_), 0);
        size_t before = rec_.Count(PIPE_OP_RECEIVE, PIPE_REASON_PENDING);
        ASSERT_TRUE(peer_.Write(std::span(p).subspan(cut)));
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        EXPECT_TRUE(rec_.Final().empty());
        EXPECT_EQ(rec_.Count(PIPE_OP_RECEIVE, PIPE_REASON_PENDING), before);
    }

    // The cancelled packets were dropped whole: a new receive gets the next one.
    Bytes next = Packet(0x90, 5, 9);
    ASSERT_TRUE(peer_.Write(next));
    ASSERT_EQ(Receive(), 0);
    ASSERT_TRUE(rec_.WaitCount(PIPE_OP_RECEIVE, PIPE_REASON_DONE, 1));
    EXPECT_EQ(Received(next.size()), next);
}

TEST_F(PipeLink, CancelledHalfWrittenPacketIsFinishedBeforeTheNextSend) {
    // Small buffers so that a large packet cannot leave at once while the peer is not reading.
    int small = 4096;
    setsockopt(ctx_.handle, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(peer_.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    Bytes big = Packet(0x02, 60000, 0x11), next = Packet(0x82, 20, 0x22);
    ASSERT_EQ(Send(big), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(PipeCancel(&ctx_), 0);
    ASSERT_EQ(Send(next), 0);
    auto first = peer_.ReadPacket();
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, big);
    auto second = peer_.ReadPacket();
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, next);
    ASSERT_TRUE(rec_.WaitCount(PIPE_OP_SEND, PIPE_REASON_DONE, 1));
    auto final = rec_.Final();
    ASSERT_EQ(final.size(), 1u);  // only the second send completes
    EXPECT_EQ(final[0].bytes, 20u);
}

TEST_F(PipeLink, StalledPacketFailsAfterTheConfiguredRetries) {
    ASSERT_EQ(PipeConfigure(&ctx_, 100, 1, 50), 0);
    ASSERT_EQ(Receive(), 0);
    ASSERT_TRUE(peer_.Write(Bytes{0xA0, 0x00, 0x10, 0x01}));  // 4 of 16 bytes, then nothing
    ASSERT_TRUE(rec_.WaitCount(PIPE_OP_RECEIVE, PIPE_REASON_ERROR, 1));
    EXPECT_EQ(rec_.Final().back().error, static_cast<uint32_t>(ETIMEDOUT));
    // Half a packet cannot be taken back: the link is given up.
    EXPECT_NE(Receive(), 0);
}

TEST_F(PipeLink, WaitingForAnAnswerIsNotAStall) {
    ASSERT_EQ(PipeConfigure(&ctx_, 50, 0, 0), 0);
    ASSERT_EQ(Receive(), 0);
    ASSERT_TRUE(rec_.WaitCount(PIPE_OP_RECEIVE, PIPE_REASON_PENDING, 4));
    EXPECT_TRUE(rec_.Final().empty());
}

TEST_F(PipeLink, OneSendAndOneReceiveAtATime) {
    ASSERT_EQ(Receive(), 0);
    EXPECT_NE(Receive(), 0);
    int small = 4096;
    setsockopt(ctx_.handle, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(peer_.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_EQ(Send(Packet(0x02, 60000)), 0);
    EXPECT_NE(Send(Packet(0x02, 10)), 0);
    ASSERT_TRUE(peer_.ReadPacket());
    ASSERT_TRUE(rec_.WaitCount(PIPE_OP_SEND, PIPE_REASON_DONE, 1));
    EXPECT_EQ(Send(Packet(0x02, 10)), 0);
}

TEST_F(PipeLink, CloseAcceptsAHandleTheOwnerClosedAlready) {
    ASSERT_EQ(Receive(), 0);
    // What the program does when the session ends under it: close the device, mark it -1.
    ::close(ctx_.handle);
    ctx_.handle = -1;
    EXPECT_EQ(PipeClose(&ctx_), 0);
    EXPECT_EQ(ctx_.handle, -1);
    EXPECT_EQ(ctx_.link, 0u);
    EXPECT_TRUE(peer_.WaitForEnd());    // the transport's own descriptor went too
    EXPECT_TRUE(rec_.Final().empty());  // the pending receive ended without a callback
    // Everything after the close is refused, and closing again is harmless.
    EXPECT_NE(Receive(), 0);
    EXPECT_NE(PipeCancel(&ctx_), 0);
    EXPECT_NE(PipeConfigure(&ctx_, 1000, 0xFF, 300), 0);
    EXPECT_EQ(PipeClose(&ctx_), 0);
}

TEST(PipeContextBlock, ZeroedAndNullContextsAreClosedOnes) {
    PipeContext zero{};
    EXPECT_EQ(PipeClose(&zero), 0);  // must not close descriptor 0
    EXPECT_NE(fcntl(0, F_GETFD), -1);
    EXPECT_EQ(PipeClose(nullptr), 0);
    EXPECT_NE(PipeOpen(nullptr), 0);
    EXPECT_NE(PipeCancel(nullptr), 0);
    uint8_t b[8];
    EXPECT_NE(PipeSend(&zero, b, 3, Recorder::Callback, nullptr), 0);
    EXPECT_NE(PipeReceive(&zero, b, 8, Recorder::Callback, nullptr), 0);
    static_assert(sizeof(PipeContext) == 16);
    static_assert(offsetof(PipeContext, handle) == 0);
}

}  // namespace

namespace {

// A serial line played by a pseudo-terminal: the transport must put it in raw mode, or the
// line discipline would echo, translate CR/LF and eat control bytes of the packets.
TEST(PipeTty, PacketsCrossAPseudoTerminalUnchanged) {
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string slave = ptsname(master);
    setenv("SONABRIX_DEVICE", ("tty:" + slave).c_str(), 1);
    PipeContext ctx{};
    ASSERT_EQ(PipeOpen(&ctx), 0);
    pipeio::testing::Peer peer(master);  // closes the master at the end

    // Every byte value, CR, LF, ^C, ^D, ^S and ^Q among them.
    Bytes p(3 + 256);
    p[0] = 0x82;
    p[1] = static_cast<uint8_t>(p.size() >> 8);
    p[2] = static_cast<uint8_t>(p.size());
    for (int i = 0; i < 256; ++i)
        p[3 + i] = static_cast<uint8_t>(i);
    Recorder rec;
    ASSERT_EQ(PipeSend(&ctx, p.data(), static_cast<uint32_t>(p.size()), Recorder::Callback, &rec),
              0);
    auto got = peer.ReadPacket();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, p);

    std::array<uint8_t, 4096> buf{};
    p[0] = 0xA0;
    ASSERT_EQ(PipeReceive(&ctx, buf.data(), 4096, Recorder::Callback, &rec), 0);
    ASSERT_TRUE(peer.Write(p));
    ASSERT_TRUE(rec.WaitCount(PIPE_OP_RECEIVE, PIPE_REASON_DONE, 1));
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + p.size()), p);
    EXPECT_TRUE(peer.QuietFor(100));  // nothing echoed back
    PipeClose(&ctx);
    unsetenv("SONABRIX_DEVICE");
}

}  // namespace
