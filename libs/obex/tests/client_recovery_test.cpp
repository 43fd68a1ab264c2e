// Silence, lost packets, transport failures, a dictionary that hangs up, and the ways the
// user ends what runs: resends, ticks, cancel, deinit, a full queue.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>

#include "client_fixture.h"

namespace obextest {
namespace {

constexpr std::array<uint8_t, 16> kGetCap = {0x83, 0x00, 0x10, 0x01, 0x00, 0x0D, 0x00, '_',
                                             0x00, 'C',  0x00, 'a',  0x00, 'p',  0x00, 0x00};

// The same packet `n` times, then silence.
void ExpectRepeats(Script& s, std::span<const uint8_t> packet, int n) {
    for (int i = 0; i < n; ++i)
        s.Expect(packet, "resent get");
}

TEST_F(ClientTest, TimeOutWithoutResendsFailsAtTheFirstTimeOut) {
    Connect(kConnectAnswerShort);
    ASSERT_EQ(OBEX_SetUpRetry(ctx_.get(), 100, 0, 0, 0), OBEX_OK);
    Device([](Script& s) {
        s.Expect(kGetCap, "get");
        s.ExpectQuiet(400);  // no resend
    });
    TempFile f;
    ObexFileRequest r{f.get(), "_Cap"};
    ASSERT_EQ(OBEX_ReqGet(ctx_.get(), &r), OBEX_OK);
    Report rep = reports_.NextFinal();
    EXPECT_EQ(rep.reason, OBEX_REASON_FAILED);
    EXPECT_EQ(rep.state, OBEX_STATE_GETTING);
    JoinDevice();
}

TEST_F(ClientTest, TimeOutResendsAreCountedPerPacket) {
    Connect(kConnectAnswerShort);
    ASSERT_EQ(OBEX_SetUpRetry(ctx_.get(), 100, 2, 10, 0), OBEX_OK);
    // First request: answered after one resend; the count starts afresh with the next packet.
    Device([](Script& s) {
        ExpectRepeats(s, kGetCap, 2);
        s.Answer(Packet(0x90, {DataHeader(0x48, Pattern(4))}));
        ExpectRepeats(s, kGetContinuation, 3);  // the continuation gets its own two resends
        s.ExpectQuiet(400);
    });
    TempFile f;
    ObexFileRequest r{f.get(), "_Cap"};
    ASSERT_EQ(OBEX_ReqGet(ctx_.get(), &r), OBEX_OK);
    EXPECT_EQ(reports_.NextFinal().reason, OBEX_REASON_FAILED);
    JoinDevice();
}

TEST_F(ClientTest, UnlimitedTimeOutResendsEndOnlyByTheUsersTick) {
    Connect(kConnectAnswerShort);
    ASSERT_EQ(OBEX_SetUpRetry(ctx_.get(), 100, 0xFF, 0, 0), OBEX_OK);
    // Shared, since the verdict may still be asked after the test body has ended.
    auto giveUp = std::make_shared<std::atomic<bool>>(false);
    reports_.SetVerdict([giveUp](const Report& rep) {
        return rep.reason == OBEX_REASON_TICK && giveUp->load() ? 0 : 1;
    });
    Device([giveUp](Script& s) {
        ExpectRepeats(s, kGetCap, 5);
        *giveUp = true;
        // Whatever copies were already under way, then nothing more.
        while (!s.peer().QuietFor(300))
            s.Expect(kGetCap, "late resend");
    });
    TempFile f;
    ObexFileRequest r{f.get(), "_Cap"};
    ASSERT_EQ(OBEX_ReqGet(ctx_.get(), &r), OBEX_OK);
    JoinDevice();
    EXPECT_TRUE(reports_.Of(OBEX_REASON_FAILED).empty());
    EXPECT_TRUE(reports_.Of(OBEX_REASON_DONE).size() == 1u);  // the Connect's
    auto ticks = reports_.Of(OBEX_REASON_TICK);
    ASSERT_FALSE(ticks.empty());
    EXPECT_EQ(ticks.back().state, OBEX_STATE_GETTING);
    EXPECT_EQ(ticks.back().percent, 0);  // total still unknown

    // The dropped request left the link quiet: the next one goes through.
    *giveUp = false;
    SetPath("\\");
}

TEST_F(ClientTest, TransportErrorIsResentWithinTheErrorSetting) {
    Connect(kConnectAnswerShort);
    // An answer longer than the client's 4096 bytes is a transport error.
    Bytes tooLong(5000, 0);
    tooLong[0] = 0xA0;
    tooLong[1] = 5000 >> 8;
    tooLong[2] = 5000 & 0xFF;

    ASSERT_EQ(OBEX_SetUpRetry(ctx_.get(), 1000, 0xFF, 0, 1), OBEX_OK);
    Device([&](Script& s) {
        s.Expect(kGetCap, "get");
        s.Answer(tooLong);
        s.Expect(kGetCap, "get resent after the error");
        s.Answer(Packet(0xA0, {DataHeader(0x49, Pattern(3))}));
    });
    TempFile f;
    ObexFileRequest r{f.get(), "_Cap"};
    ASSERT_EQ(OBEX_ReqGet(ctx_.get(), &r), OBEX_OK);
    EXPECT_EQ(reports_.NextFinal().reason, OBEX_REASON_DONE);
    JoinDevice();
    EXPECT_EQ(f.Content(), Pattern(3));

    ASSERT_EQ(OBEX_SetUpRetry(ctx_.get(), 1000, 0xFF, 0, 0), OBEX_OK);
    Device([&](Script& s) {
        s.Expect(kGetCap, "get");
        s.Answer(tooLong);
        s.ExpectQuiet(300);
    });
    ASSERT_EQ(OBEX_ReqGet(ctx_.get(), &r), OBEX_OK);
    EXPECT_EQ(reports_.NextFinal().reason, OBEX_REASON_FAILED);
    JoinDevice();
}

TEST_F(ClientTest, DictionaryHangingUpMidTransferFailsTheRequest) {
    Connect(kConnectAnswerShort);
    ASSERT_EQ(OBEX_SetUpRetry(ctx_.get(), 1000, 0xFF, 0, 3), OBEX_OK);
    Device([](Script& s) {
        s.Read();
        s.Answer(kContinue);
        s.Read();
        s.HangUp();
    });
    TempFile f(Pattern(2000));
    ObexFileRequest r{f.get(), "x"};
    ASSERT_EQ(OBEX_ReqPut(ctx_.get(), &r), OBEX_OK);
    Report rep = reports_.NextFinal();
    EXPECT_EQ(rep.reason, OBEX_REASON_FAILED);
    EXPECT_EQ(rep.state, OBEX_STATE_PUTTING);
    JoinDevice();
    // Later requests fail on the dead link instead of waiting.
    ObexSetPathRequest root{"\\", 2, 0};
    ASSERT_EQ(OBEX_ReqSetPath(ctx_.get(), &root), OBEX_OK);
    EXPECT_EQ(reports_.NextFinal().reason, OBEX_REASON_FAILED);
}

TEST_F(ClientTest, CancelDropsTheRunningRequestSilently) {
    Connect(kConnectAnswerShort);
    Device([](Script& s) {
        s.Expect(kGetCap, "get");  // and never answered
        s.Expect(kConnectRequest, "connect after the cancel");
        s.Answer(kConnectAnswerShort);
    });
    TempFile f;
    ObexFileRequest r{f.get(), "_Cap"};
    ASSERT_EQ(OBEX_ReqGet(ctx_.get(), &r), OBEX_OK);
    ASSERT_TRUE(reports_.WaitFor(OBEX_REASON_TICK, 1));  // the Get is waiting
    EXPECT_EQ(OBEX_Cancel(ctx_.get()), OBEX_OK);
    EXPECT_TRUE(reports_.Of(OBEX_REASON_FAILED).empty());
    // Cancel leaves the client unconnected: Connect is the request it takes now.
    ASSERT_EQ(OBEX_ReqConnect(ctx_.get()), OBEX_OK);
    Report rep = reports_.NextFinal();
    EXPECT_EQ(rep.reason, OBEX_REASON_DONE);
    EXPECT_EQ(rep.state, OBEX_STATE_CONNECTING);
    JoinDevice();
}

TEST_F(ClientTest, DeinitWhileAPutRunsEndsTheWorker) {
    Connect(kConnectAnswerShort);
    Device([](Script& s) {
        s.Read();
        s.Answer(kContinue);
        s.Read();  // then silence
    });
    TempFile f(Pattern(5000));
    ObexFileRequest r{f.get(), "x"};
    ASSERT_EQ(OBEX_ReqPut(ctx_.get(), &r), OBEX_OK);
    ASSERT_TRUE(reports_.WaitFor(OBEX_REASON_CONTINUE, 1));
    JoinDevice();
    EXPECT_EQ(OBEX_Deinit(ctx_.get()), OBEX_OK);
    EXPECT_EQ(ctx_->worker, nullptr);
    EXPECT_EQ(ctx_->queueLock, nullptr);
    EXPECT_EQ(ctx_->transport, nullptr);
    // A deinitialised context refuses requests and cancels trivially.
    EXPECT_EQ(OBEX_ReqConnect(ctx_.get()), OBEX_FAILED);
    EXPECT_EQ(OBEX_Cancel(ctx_.get()), OBEX_OK);
    EXPECT_EQ(OBEX_Deinit(ctx_.get()), OBEX_OK);
}

TEST_F(ClientTest, DeinitAfterTheTransportWasClosed) {
    // The device library closes the transport first, then stops the client.
    Connect(kConnectAnswerShort);
    Device([](Script& s) { s.Read(); });
    TempFile f;
    ObexFileRequest r{f.get(), "_Cap"};
    ASSERT_EQ(OBEX_ReqGet(ctx_.get(), &r), OBEX_OK);
    JoinDevice();
    ::close(pipe_.handle);
    pipe_.handle = -1;
    PipeClose(&pipe_);
    EXPECT_EQ(OBEX_Deinit(ctx_.get()), OBEX_OK);
}

TEST_F(ClientTest, ThirteenthQueuedRequestIsRefused) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto blocked = std::make_shared<std::atomic<bool>>(false);
    // Hold the worker inside the Connect's report while the queue fills. The twelve queued
    // Connects then meet a connected client and are dropped, so that no packet goes out while
    // the queue is full (a transport event finding it full would be lost).
    reports_.SetVerdict([released, blocked](const Report& rep) {
        if (rep.reason == OBEX_REASON_DONE && rep.state == OBEX_STATE_CONNECTING) {
            *blocked = true;
            released.wait();
        }
        return 1;
    });
    Device([](Script& s) {
        s.Expect(kConnectRequest, "connect");
        s.Answer(kConnectAnswerShort);
        s.Expect(Packet(0x85, {std::array<uint8_t, 5>{0x02, 0x00, 0x01, 0x00, 0x03}}), "setpath");
        s.Answer(kSuccess);
    });
    ASSERT_EQ(OBEX_ReqConnect(ctx_.get()), OBEX_OK);
    for (int i = 0; i < 1000 && !*blocked; ++i)
        usleep(10'000);
    if (!*blocked)
        release.set_value();
    ASSERT_TRUE(*blocked);
    for (int i = 0; i < OBEX_QUEUE_ENTRIES; ++i) {
        EXPECT_EQ(OBEX_ReqConnect(ctx_.get()), OBEX_OK) << i;
    }
    ObexSetPathRequest root{"", 2, 0};
    EXPECT_EQ(OBEX_ReqSetPath(ctx_.get(), &root), OBEX_FAILED);
    EXPECT_EQ(OBEX_ReqDisconnect(ctx_.get()), OBEX_FAILED);
    release.set_value();
    EXPECT_EQ(reports_.NextFinal().reason, OBEX_REASON_DONE);  // connect
    // Once the worker has caught up the queue takes requests again.
    int32_t r = OBEX_FAILED;
    for (int i = 0; i < 1000 && r == OBEX_FAILED; ++i) {
        r = OBEX_ReqSetPath(ctx_.get(), &root);
        if (r == OBEX_FAILED)
            usleep(10'000);
    }
    ASSERT_EQ(r, OBEX_OK);
    EXPECT_EQ(reports_.NextFinal().reason, OBEX_REASON_DONE);
    JoinDevice();
}

TEST_F(ClientTest, AnswerLostToAFullQueueFailsTheRequestInsteadOfHanging) {
    // No resends: the Get has exactly one answer, which must find the queue full.
    ASSERT_EQ(OBEX_SetUpRetry(ctx_.get(), 0xFFFFFFFF, 0, 0, 0), OBEX_OK);
    Connect(kConnectAnswerShort);
    std::promise<void> release, filled;
    auto answered = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release.get_future().share();
    std::shared_future<void> isFilled = filled.get_future().share();
    std::shared_future<void> wasAnswered = answered->get_future().share();
    auto blocked = std::make_shared<std::atomic<bool>>(false);
    // The worker is held in the Get's first idle tick, its answer receive pending.
    reports_.SetVerdict([released, blocked](const Report& rep) {
        if (rep.reason == OBEX_REASON_TICK && rep.state == OBEX_STATE_GETTING &&
            !blocked->exchange(true)) {
            released.wait();
        }
        return 1;
    });
    Device([isFilled, answered](Script& s) {
        s.Expect(kGetCap, "get");
        if (isFilled.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            ADD_FAILURE() << "the queue was never filled";
        s.Answer(Packet(0xA0, {DataHeader(0x49, Pattern(10))}));
        answered->set_value();
        s.ExpectQuiet(300);
    });
    TempFile f;
    ObexFileRequest get{f.get(), "_Cap"};
    ASSERT_EQ(OBEX_ReqGet(ctx_.get(), &get), OBEX_OK);
    for (int i = 0; i < 1000 && !*blocked; ++i)
        usleep(10'000);
    if (!*blocked)
        release.set_value();
    ASSERT_TRUE(*blocked);
    // Requests the connected client drops fill the queue up to its last entry.
    int queued = 0;
    while (OBEX_ReqConnect(ctx_.get()) == OBEX_OK && queued < 100)
        ++queued;
    EXPECT_GE(queued, OBEX_QUEUE_ENTRIES - 1);  // one entry may hold a transport notice
    EXPECT_LE(queued, OBEX_QUEUE_ENTRIES);
    filled.set_value();
    EXPECT_EQ(wasAnswered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    usleep(200'000);  // the answer reaches the client and finds no room
    release.set_value();

    Report end = reports_.NextFinal();
    EXPECT_EQ(end.reason, OBEX_REASON_FAILED) << "the Get must end";
    EXPECT_EQ(end.state, OBEX_STATE_GETTING);
    JoinDevice();
    EXPECT_TRUE(reports_.WaitFor(OBEX_REASON_DROPPED, static_cast<size_t>(queued)));
    EXPECT_EQ(reports_.Of(OBEX_REASON_FAILED).size(), 1u);
    EXPECT_TRUE(reports_.Of(OBEX_REASON_DONE).size() == 1u) << "only the connect";
    SetPath("\\");  // the client is connected and idle again
}

TEST(ClientArguments, BadArgumentsAreRefused) {
    ObexContext* ctx = new ObexContext{};
    PipeContext pipe{};
    EXPECT_EQ(OBEX_Init(nullptr, &pipe, nullptr, nullptr), OBEX_BAD_ARGUMENT);
    EXPECT_EQ(OBEX_Init(ctx, nullptr, nullptr, nullptr), OBEX_BAD_ARGUMENT);
    ASSERT_EQ(OBEX_Init(ctx, &pipe, nullptr, nullptr), OBEX_OK);

    TempFile f;
    ObexFileRequest noName{f.get(), nullptr}, noFile{nullptr, "a"};
    ObexSetPathRequest noPath{nullptr, 0, 0};
    EXPECT_EQ(OBEX_ReqGet(ctx, nullptr), OBEX_BAD_ARGUMENT);
    EXPECT_EQ(OBEX_ReqGet(ctx, &noName), OBEX_BAD_ARGUMENT);
    EXPECT_EQ(OBEX_ReqPut(ctx, &noFile), OBEX_BAD_ARGUMENT);
    EXPECT_EQ(OBEX_ReqSetPath(ctx, &noPath), OBEX_BAD_ARGUMENT);
    EXPECT_EQ(OBEX_ReqConnect(nullptr), OBEX_BAD_ARGUMENT);
    EXPECT_EQ(OBEX_ReqDisconnect(nullptr), OBEX_BAD_ARGUMENT);
    EXPECT_EQ(OBEX_SetUpRetry(nullptr, 1, 1, 1, 1), OBEX_BAD_ARGUMENT);
    EXPECT_EQ(OBEX_Cancel(nullptr), OBEX_BAD_ARGUMENT);
    EXPECT_EQ(OBEX_GetLastRspCode(nullptr), 0);
    EXPECT_EQ(OBEX_GetTotalFileSize(nullptr), 0u);
    EXPECT_EQ(OBEX_GetXmittedFileSize(nullptr), 0u);

    // A file that cannot be rewound (a pipe).
    int fds[2];
    ASSERT_EQ(pipe2(fds, 0), 0);
    FILE* unseekable = fdopen(fds[0], "rb");
    ObexFileRequest piped{unseekable, "a"};
    EXPECT_EQ(OBEX_ReqPut(ctx, &piped), OBEX_FAILED);
    fclose(unseekable);
    close(fds[1]);

    // The defaults.
    EXPECT_EQ(ctx->answerTimeoutMs, 1000);
    EXPECT_EQ(ctx->timeoutResends, 0xFF);
    EXPECT_EQ(ctx->resendPauseMs, 1000u);
    EXPECT_EQ(ctx->errorResends, 0);

    EXPECT_EQ(OBEX_Deinit(ctx), OBEX_OK);
    EXPECT_EQ(OBEX_Deinit(nullptr), OBEX_BAD_ARGUMENT);
    delete ctx;
}

}  // namespace
}  // namespace obextest
