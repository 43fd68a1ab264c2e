// The request frame: initialisation, refusals, time-outs, abort, temporary files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>

#include "dops_fixture.h"
#include "frame.h"
#include "platform/system.h"

namespace dopstest {
namespace {

// Five characters followed by zero bytes. The whole DOPS_USER_ID_SIZE array is what SetUserId
// sends, and the temporary-file test compares it byte for byte.
constexpr uint8_t kUserId[DOPS_USER_ID_SIZE] = {'u', 's', 'e', 'r', 0};

// Every request export, called with valid arguments (the files outlive the calls).
struct Call {
    // Used only in failure messages, so a failing loop iteration names the request it ran.
    const char* name;
    // Takes the context and window separately, so one table can be run with a null context, a null
    // window, or a busy or idle context.
    std::function<plat::BOOL(DopsContext*, plat::HWND)> call;
};

// Builds the table fresh on each call. The lambdas capture the caller's FILE pointers, so both
// files must stay open for as long as the returned calls are used.
std::vector<Call> AllRequests(FILE* source, FILE* sink) {
    // Static because StartContents is handed its address, and a static keeps that pointer valid
    // beyond this function's return.
    static const DopsContentName kDescription{"CD001", "My CD"};
    return {
        {"Connect", [](DopsContext* c, plat::HWND w) { return DOPS_Connect(c, w); }},
        {"Disconnect", [](DopsContext* c, plat::HWND w) { return DOPS_Disconnect(c, w); }},
        {"IsSdAvailable", [](DopsContext* c, plat::HWND w) { return DOPS_IsSdAvailable(c, w); }},
        {"GetCapacity",
         [](DopsContext* c, plat::HWND w) { return DOPS_GetCapacity(c, "\\_INTERNAL_00", w); }},
        {"GetList",
         [sink](DopsContext* c, plat::HWND w) { return DOPS_GetList(c, "\\_SD_00", sink, w); }},
        {"GetCName",
         [](DopsContext* c, plat::HWND w) { return DOPS_GetCName(c, "\\_INTERNAL_00", w); }},
        {"GetUserId", [](DopsContext* c, plat::HWND w) { return DOPS_GetUserId(c, w); }},
        {"SetPath", [](DopsContext* c, plat::HWND w) { return DOPS_SetPath(c, "\\", 1, w); }},
        {"Send", [source](DopsContext* c, plat::HWND w) { return DOPS_Send(c, source, "a", w); }},
        {"Recv", [sink](DopsContext* c, plat::HWND w) { return DOPS_Recv(c, "_Model", sink, w); }},
        {"Remove", [](DopsContext* c, plat::HWND w) { return DOPS_Remove(c, "CD001", w); }},
        {"FormatSd", [](DopsContext* c, plat::HWND w) { return DOPS_FormatSd(c, w); }},
        {"SetUserId", [](DopsContext* c, plat::HWND w) { return DOPS_SetUserId(c, kUserId, w); }},
        {"StartContents",
         [](DopsContext* c, plat::HWND w) {
             // Passes the same static description on every call.
             return DOPS_StartContents(c, "\\_INTERNAL_00\\SOUND\\CD001", &kDescription, w);
         }},
        {"EndContents", [](DopsContext* c, plat::HWND w) { return DOPS_EndContents(c, w, 0); }},
    };
}

// Closing the listener first means Init finds no device to open.
TEST_F(DopsTest, InitWithoutDictionaryReturns60AndLeavesTheContextUninitialised) {
    listener_->Close();
    EXPECT_EQ(DOPS_Init(&ctx_, nullptr, nullptr), DOPS_INIT_NO_DEVICE);
    // A failed Init must leave no partial state behind: the state stays not-initialised and no
    // lock is created.
    EXPECT_EQ(ctx_.state, DOPS_STATE_NOT_INITIALISED);
    EXPECT_EQ(ctx_.lock, nullptr);
    // A request on an uninitialised context is refused at once with 0, and no message is posted
    // (checked at the end).
    EXPECT_EQ(DOPS_Connect(&ctx_, hwnd()), 0);
    // Polled again, still nothing there.
    EXPECT_EQ(DOPS_Init(&ctx_, nullptr, nullptr), DOPS_INIT_NO_DEVICE);

    // A null context is a different failure from a missing device, so each gets its own code.
    EXPECT_EQ(DOPS_Init(nullptr, nullptr, nullptr), DOPS_INIT_FAILED);
    EXPECT_EQ(DOPS_Deinit(nullptr), DOPS_NG);
    EXPECT_EQ(DOPS_Abort(nullptr), DOPS_NG);
    EXPECT_EQ(DOPS_Deinit(&ctx_), 0);  // accepts a context that is not initialised
    // Pumps the window for a while so that any stray posted message would appear before the
    // emptiness check.
    window_.PumpFor(20);
    EXPECT_TRUE(window_.messages().empty());
}

// The table entries 1 to 10 are all distinct, so a shifted or partial copy would fail the memcmp.
TEST_F(DopsTest, InitTakesTheTableAndTheDictionaryLaterAnswers) {
    const Table table = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Open(table);
    EXPECT_EQ(ctx_.state, DOPS_STATE_IDLE);
    EXPECT_EQ(0, std::memcmp(ctx_.timeouts, table.data(), sizeof ctx_.timeouts));
    // The device handle is the first word of the transport part, and it is open.
    EXPECT_GE(ctx_.transport.handle, 0);
}

// The device handle is closed behind the library's back, so Deinit must finish and reset the state
// without it.
TEST_F(DopsTest, DeinitAfterTheOwnerClosedTheDeviceHandle) {
    OpenConnected();
    // A program ending on a power event releases the device itself first.
    ::close(ctx_.transport.handle);
    // Sets the handle to -1 so Deinit sees the handle as already gone.
    ctx_.transport.handle = -1;
    EXPECT_EQ(DOPS_Deinit(&ctx_), 0);
    EXPECT_EQ(ctx_.state, DOPS_STATE_NOT_INITIALISED);
}

// Runs every request twice, before Init and after Deinit. Each must return 0 synchronously, post
// nothing and create no DOP temporary file.
TEST_F(DopsTest, RequestsBeforeInitAndAfterDeinitAreRefused) {
    TempFile source(Pattern(10)), sink;
    for (const Call& c : AllRequests(source.get(), sink.get()))
        EXPECT_EQ(c.call(&ctx_, hwnd()), 0) << c.name << " before DOPS_Init";
    Open();
    // ASSERT because the second loop only means something if Deinit really ran.
    ASSERT_EQ(DOPS_Deinit(&ctx_), 0);
    EXPECT_EQ(ctx_.state, DOPS_STATE_NOT_INITIALISED);
    for (const Call& c : AllRequests(source.get(), sink.get()))
        EXPECT_EQ(c.call(&ctx_, hwnd()), 0) << c.name << " after DOPS_Deinit";
    window_.PumpFor(50);
    EXPECT_TRUE(window_.messages().empty());
    // Send and SetUserId stage their data in temporary files, so an empty listing shows those
    // refusals never got that far.
    EXPECT_TRUE(DopFiles().empty());
}

TEST_F(DopsTest, RequestsTheLinkCannotTakeEndWith20Once) {
    // Before Connect every request but Connect meets an unconnected link; a second Connect
    // meets a connected one. None may leave its caller waiting.
    Open();
    // The scripted peer must see no bytes at all while the refused requests run. Each is accepted
    // (returns 1) but then ends with a DOPS_NG completion.
    Device([](Script& s) { s.ExpectQuiet(kManyTicksMs); });
    TempFile source(Pattern(10)), sink;
    size_t accepted = 0;
    for (const Call& c : AllRequests(source.get(), sink.get())) {
        if (std::string_view(c.name) == "Connect")
            continue;
        // Only Send reads the source. Rewinding before every entry keeps its starting point the
        // same whatever position the file is left in.
        std::rewind(source.get());
        ASSERT_EQ(c.call(&ctx_, hwnd()), 1) << c.name << " before Connect";
        ++accepted;
        // Final() waits for this request's completion before the next call, so each refusal is
        // checked one at a time and the context is back to idle.
        EXPECT_EQ(Final().code, DOPS_NG) << c.name << " before Connect";
        EXPECT_EQ(ctx_.state, DOPS_STATE_IDLE) << c.name;
    }
    JoinDevice();
    // GetList and Recv were refused before any answer, so nothing reached their sink.
    EXPECT_EQ(sink.Content(), Bytes{});

    // Connects for real, so the next Connect meets a link that is already up.
    ConnectOpened();
    Device([](Script& s) { s.ExpectQuiet(kManyTicksMs); });  // the second Connect sends nothing
    ASSERT_EQ(DOPS_Connect(&ctx_, hwnd()), 1);
    EXPECT_EQ(Final().code, DOPS_NG) << "Connect while connected";
    JoinDevice();
    window_.PumpFor(kManyTicksMs);
    // Counts the DOPS_NG completion of each of the accepted requests, plus the successful connect
    // and the refused second connect. This shows that no request posted two final messages.
    EXPECT_EQ(window_.Finals(), accepted + 2) << "one final message per request";

    // The link is still up.
    Device([](Script& s) {
        s.Expect(kDisconnectRequest, "disconnect");
        s.Answer(kSuccess);
    });
    // A real disconnect succeeding shows the refused requests left the connected link intact.
    ASSERT_EQ(DOPS_Disconnect(&ctx_, hwnd()), 1);
    EXPECT_EQ(Final().code, DOPS_OK);
    JoinDevice();
}

// Every null check must reject synchronously with 0. The scripted peer is given nothing to expect
// here, and the message count at the end confirms that no message was posted.
TEST_F(DopsTest, NullArgumentsAreRefused) {
    OpenConnected();
    TempFile source(Pattern(10)), sink;
    for (const Call& c : AllRequests(source.get(), sink.get()))
        EXPECT_EQ(c.call(&ctx_, nullptr), 0) << c.name << " without a window";
    for (const Call& c : AllRequests(source.get(), sink.get()))
        EXPECT_EQ(c.call(nullptr, hwnd()), 0) << c.name << " without a context";
    const plat::HWND w = hwnd();
    EXPECT_EQ(DOPS_GetCapacity(&ctx_, nullptr, w), 0);
    EXPECT_EQ(DOPS_GetList(&ctx_, nullptr, sink.get(), w), 0);
    EXPECT_EQ(DOPS_GetList(&ctx_, "\\", nullptr, w), 0);
    EXPECT_EQ(DOPS_GetCName(&ctx_, nullptr, w), 0);
    EXPECT_EQ(DOPS_SetPath(&ctx_, nullptr, 1, w), 0);
    EXPECT_EQ(DOPS_Send(&ctx_, nullptr, "a", w), 0);
    EXPECT_EQ(DOPS_Send(&ctx_, source.get(), nullptr, w), 0);
    EXPECT_EQ(DOPS_Recv(&ctx_, nullptr, sink.get(), w), 0);
    EXPECT_EQ(DOPS_Recv(&ctx_, "_Model", nullptr, w), 0);
    EXPECT_EQ(DOPS_Remove(&ctx_, nullptr, w), 0);
    EXPECT_EQ(DOPS_SetUserId(&ctx_, nullptr, w), 0);
    EXPECT_EQ(DOPS_StartContents(&ctx_, nullptr, nullptr, w), 0);
    const DopsContentName d{"CD001", "x"};
    EXPECT_EQ(DOPS_StartContents(&ctx_, "\\", nullptr, w), 0);
    EXPECT_EQ(DOPS_StartContents(&ctx_, nullptr, &d, w), 0);
    // A path or name longer than a device path can be is refused rather than cut; the send
    // had made its temporary copy already, and removes it.
    const std::string tooLong(DOPS_PATH_SIZE, 'x');
    EXPECT_EQ(DOPS_SetPath(&ctx_, tooLong.c_str(), 1, w), 0);
    // Send stages its source into a temporary file before checking the name. The empty DopFiles
    // check below shows that copy was deleted on refusal.
    EXPECT_EQ(DOPS_Send(&ctx_, source.get(), tooLong.c_str(), w), 0);
    EXPECT_EQ(ctx_.state, DOPS_STATE_IDLE);
    EXPECT_TRUE(DopFiles().empty());

    // The context is untouched: the next request runs normally, with one message.
    Device([](Script& s) {
        ExpectSetPath(s, "\\_INTERNAL_00", obex::kSetPathNoCreate);
        s.Answer(kSuccess);
    });
    ASSERT_EQ(DOPS_SetPath(&ctx_, "\\_INTERNAL_00", 1, hwnd()), 1);
    EXPECT_EQ(Final().code, DOPS_OK);
    JoinDevice();
    window_.PumpFor(20);
    // Only the two accepted requests posted messages.
    EXPECT_EQ(window_.messages().size(), 2u);  // connect and folder change
}

// The peer holds the first PUT packet until release opens. This keeps the send in flight while
// every request is tried against the busy context.
TEST_F(DopsTest, BusyContextRefusesAndLeavesTheRunningRequestAlone) {
    OpenConnected();
    const Bytes data = Pattern(600);
    TempFile source(data);
    auto holding = std::make_shared<Gate>();
    auto release = std::make_shared<Gate>();
    auto received = std::make_shared<Bytes>();
    Device([holding, release, received](Script& s) {
        // Keeps the body of every packet, so the device's view of the transfer can be compared
        // with the source at the end.
        obex::PacketSummary first = Summary(s.Read());
        *received = first.body;
        holding->Open();
        EXPECT_TRUE(release->Wait());
        s.Answer(kContinue);
        obex::PacketSummary p;
        do {
            p = Summary(s.Read());
            received->insert(received->end(), p.body.begin(), p.body.end());
            // PUT packets are answered with continue and the final packet with success. The loop
            // ends on the first packet whose opcode is not kOpPut.
            s.Answer(p.opcode == obex::kOpPut ? B(kContinue) : B(kSuccess));
        } while (p.opcode == obex::kOpPut);
    });
    ASSERT_EQ(DOPS_Send(&ctx_, source.get(), "a.mv2", hwnd()), 1);
    // Waiting on holding ensures the first packet has been read, so the context is surely busy.
    ASSERT_TRUE(holding->Wait());

    const std::vector<std::string> running = DopFiles();
    ASSERT_EQ(running.size(), 1u);
    // Snapshots the state so the check after the loop shows that the refusals did not change it.
    const int32_t state = ctx_.state;
    TempFile other(Pattern(50, 9)), sink;
    std::rewind(other.get());
    for (const Call& c : AllRequests(other.get(), sink.get()))
        EXPECT_EQ(c.call(&ctx_, hwnd()), 0) << c.name << " while busy";
    EXPECT_EQ(ctx_.state, state);
    EXPECT_EQ(DopFiles(), running);
    // The running send's temporary copy is still the whole 600-byte source, so no refused request
    // overwrote or removed it.
    EXPECT_EQ(FileBytes(tempDir_ / running[0]), data);
    // The refused send did not even read its source.
    EXPECT_EQ(std::ftell(other.get()), 0);
    window_.PumpFor(50);
    // Every refusal is synchronous and posts nothing, so only the earlier connect has a message.
    EXPECT_EQ(window_.messages().size(), 1u) << "only the connect's message";

    release->Open();
    EXPECT_EQ(Final().code, DOPS_OK);
    JoinDevice();
    // The device received exactly the source bytes, so the transfer resumed intact after the
    // refusals.
    EXPECT_EQ(*received, data);
    window_.PumpFor(50);
    EXPECT_EQ(window_.Finals(), 2u);  // connect and send
}

// The peer reads one packet and then blocks until the link ends. The send stays in flight until
// Deinit tears it down.
TEST_F(DopsTest, DeinitDropsTheRequestInFlightWithoutAMessage) {
    OpenConnected();
    TempFile source(Pattern(600));
    auto holding = std::make_shared<Gate>();
    Device([holding](Script& s) {
        s.Read();
        holding->Open();
        // Returns only once the client side has closed the link, so JoinDevice after Deinit cannot
        // hang.
        s.peer().WaitForEnd();
    });
    ASSERT_EQ(DOPS_Send(&ctx_, source.get(), "a", hwnd()), 1);
    ASSERT_TRUE(holding->Wait());
    EXPECT_EQ(DopFiles().size(), 1u);
    ASSERT_EQ(DOPS_Deinit(&ctx_), 0);
    JoinDevice();
    // The send's temporary file is deleted by Deinit even though the request never completed.
    EXPECT_TRUE(DopFiles().empty());
    window_.PumpFor(kManyTicksMs);
    EXPECT_EQ(window_.messages().size(), 1u) << "only the connect's message";
}

TEST_F(DopsTest, TimeOutPostsOnceAndKeepsTheContextBusyUntilDeinit) {
    Table table{};
    // Only the Get entry is set; every other entry in the zeroed table is 0, which the next test
    // shows never times out.
    table[DOPS_TIMEOUT_GET] = 3;
    OpenConnected(table);
    Device([](Script& s) {
        ExpectGet(s, "_UserId");
        // The client sends nothing further after giving up.
        s.ExpectQuiet(kManyTicksMs);  // the client gives up without sending anything
    });
    ASSERT_EQ(DOPS_GetUserId(&ctx_, hwnd()), 1);
    EXPECT_EQ(Final().code, DOPS_TIMEOUT);
    JoinDevice();
    // After a time-out the context keeps the state of the request that timed out rather than
    // returning to idle. That is why every request below is refused.
    EXPECT_EQ(ctx_.state, dops::kUserIdGet);
    EXPECT_EQ(ctx_.notifyWindow, hwnd());
    // The Get's answer file is kept; only Deinit removes it.
    EXPECT_EQ(DopFiles().size(), 1u);  // the answer file stays until DOPS_Deinit

    TempFile source(Pattern(10)), sink;
    for (const Call& c : AllRequests(source.get(), sink.get()))
        EXPECT_EQ(c.call(&ctx_, hwnd()), 0) << c.name << " after a time-out";
    window_.PumpFor(kManyTicksMs);
    // The refusals added nothing, so the count stays at the connect plus the single time-out.
    EXPECT_EQ(window_.Finals(), 2u) << "connect and one time-out, nothing more";

    ASSERT_EQ(DOPS_Deinit(&ctx_), 0);
    EXPECT_TRUE(DopFiles().empty());
    // A new session works again.
    OpenConnected(table);
}

// The peer waits kManyTicksMs before each answer. The request still succeeds, because the two
// entries it uses are 0 and -1.
TEST_F(DopsTest, ZeroOrNegativeEntriesNeverTimeOut) {
    Table table{};
    table[DOPS_TIMEOUT_SET_PATH] = 0;
    table[DOPS_TIMEOUT_GET] = -1;
    // GetCapacity sends only a SetPath and a Get, so this entry is never consulted. It is set to
    // show a nonzero value elsewhere in the table changes nothing.
    table[DOPS_TIMEOUT_PUT] = 1;  // not used here
    OpenConnected(table);
    Device([](Script& s) {
        ExpectSetPath(s, "\\_INTERNAL_00", obex::kSetPathNoCreate);
        s.Sleep(kManyTicksMs);
        s.Answer(kSuccess);
        ExpectGet(s, "_Cap");
        s.Sleep(kManyTicksMs);
        s.Answer(GetAnswer({0, 0, 0x10, 0, 0, 0, 8, 0}));
    });
    ASSERT_EQ(DOPS_GetCapacity(&ctx_, "\\_INTERNAL_00", hwnd()), 1);
    EXPECT_EQ(Final().code, DOPS_OK);
    JoinDevice();
}

// With the removal entry at 0 and the PUT entry at 3, a long silence is survived wherever entry 0
// applies and fails where entry 3 applies.
TEST_F(DopsTest, RemoveAndTheFirstStepOfEndContentsUseEntry7AndTheContinuationEntry2) {
    Table table{};
    table[DOPS_TIMEOUT_REMOVE] = 0;
    table[DOPS_TIMEOUT_PUT] = 3;
    OpenConnected(table);

    // Removal: silent before and after a continuation, never timed out.
    Device([](Script& s) {
        s.Read();
        s.Sleep(kManyTicksMs);
        // The continuation of the removal is still awaited without a limit.
        s.Answer(kContinue);
        s.Read();
        s.Sleep(kManyTicksMs);
        s.Answer(kSuccess);
    });
    ASSERT_EQ(DOPS_Remove(&ctx_, "CD001", hwnd()), 1);
    EXPECT_EQ(Final().code, DOPS_OK);
    JoinDevice();

    // Content end: the first step sits out the silence; its continuation runs on entry 2.
    Device([](Script& s) {
        s.Read();
        s.Sleep(kManyTicksMs);
        s.Answer(kContinue);
        s.Read();
        // The peer never answers the continuation, so the PUT entry's limit ends the request with
        // DOPS_TIMEOUT.
        s.ExpectQuiet(kManyTicksMs);
    });
    ASSERT_EQ(DOPS_EndContents(&ctx_, hwnd(), 0), 1);
    EXPECT_EQ(Final().code, DOPS_TIMEOUT);
    JoinDevice();
}

// Each case starts a one-packet request, calls Abort while the peer holds its answer, then lets
// the answer through. The flag takes effect only once that answer is processed.
TEST_F(DopsTest, AbortEndsASinglePacketStepWhenItsAnswerArrives) {
    OpenConnected();
    struct Case {
        const char* what;
        std::function<plat::BOOL()> start;
        int64_t expected;
    };
    TempFile sink;
    const Case cases[] = {
        {"SetUserId", [&] { return DOPS_SetUserId(&ctx_, kUserId, hwnd()); }, DOPS_ABORTED},
        {"Remove", [&] { return DOPS_Remove(&ctx_, "CD001", hwnd()); }, DOPS_ABORTED},
        {"EndContents", [&] { return DOPS_EndContents(&ctx_, hwnd(), 0); }, DOPS_ABORTED},
        {"Recv", [&] { return DOPS_Recv(&ctx_, "_Model", sink.get(), hwnd()); }, DOPS_ABORTED},
        // A folder change never aborts.
        {"SetPath", [&] { return DOPS_SetPath(&ctx_, "\\", 1, hwnd()); }, DOPS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto aborted = std::make_shared<Gate>();
        Device([aborted](Script& s) {
            Bytes request = s.Read();
            EXPECT_TRUE(aborted->Wait());
            // A Get (receive) request must be answered with a body; every other request just gets
            // success.
            s.Answer(request[0] == obex::kOpGetFinal ? GetAnswer({1, 2, 3}) : B(kSuccess));
        });
        ASSERT_EQ(c.start(), 1);
        EXPECT_EQ(DOPS_Abort(&ctx_), 0);
        aborted->Open();
        EXPECT_EQ(Final().code, c.expected);
        JoinDevice();
        // After each aborted single-packet step the context is idle again, ready for the next
        // case.
        EXPECT_EQ(ctx_.state, DOPS_STATE_IDLE);
    }
    // The flag is cleared when the next request is accepted.
    Device([](Script& s) {
        s.Read();
        s.Answer(kSuccess);
    });
    ASSERT_EQ(DOPS_SetUserId(&ctx_, kUserId, hwnd()), 1);
    EXPECT_EQ(Final().code, DOPS_OK);
    JoinDevice();
    // A disconnect ignores it too.
    Device([](Script& s) {
        s.Expect(kDisconnectRequest, "disconnect");
        s.Answer(kSuccess);
    });
    ASSERT_EQ(DOPS_Disconnect(&ctx_, hwnd()), 1);
    // Its return value is not checked here; the point is that the disconnect still completes with
    // DOPS_OK.
    DOPS_Abort(&ctx_);
    EXPECT_EQ(Final().code, DOPS_OK);
    JoinDevice();
}

// The second PUT packet is held until Abort is called. Its continue answer is where the client
// notices the flag and sends an abort request instead of more data.
TEST_F(DopsTest, AbortDuringAMultiPacketSend) {
    struct Case {
        const char* what;
        Bytes abortAnswer;
        int64_t expected;
    };
    const Case cases[] = {
        {"abort answered", B(kSuccess), DOPS_ABORTED},
        {"abort refused", B(kForbidden), DOPS_NG},
    };
    OpenConnected();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile source(Pattern(1000));
        auto aborted = std::make_shared<Gate>();
        // Copied into a local so the lambda owns its own answer bytes.
        Bytes answer = c.abortAnswer;
        Device([aborted, answer](Script& s) {
            s.Read();
            s.Answer(kContinue);  // the caller sees one progress message
            s.Read();
            EXPECT_TRUE(aborted->Wait());
            s.Answer(kContinue);  // the abort is seen here
            s.Expect(kAbortRequest, "abort");
            s.Answer(answer);
        });
        size_t progressBefore = window_.Progress().size();
        ASSERT_EQ(DOPS_Send(&ctx_, source.get(), "trc00001.mv2", hwnd()), 1);
        // Waits until the first continue has produced its progress message before aborting, so the
        // abort falls between two data packets.
        ASSERT_TRUE(window_.WaitProgress(progressBefore + 1));
        EXPECT_EQ(DOPS_Abort(&ctx_), 0);
        aborted->Open();
        EXPECT_EQ(Final().code, c.expected);
        JoinDevice();
        // No progress message follows the abort, even though another continue arrived.
        EXPECT_EQ(window_.Progress().size(), progressBefore + 1) << "no progress once aborting";
    }
}

// Only the abort entry of the request's kind is set to 3. The peer goes quiet after the abort
// request, so the time-out can come only from that entry.
TEST_F(DopsTest, AbortingWaitsOnTheAbortEntryOfItsKind) {
    struct Case {
        const char* what;
        int abortEntry;
        bool put;
    };
    const Case cases[] = {
        {"send", DOPS_TIMEOUT_PUT_ABORT, true},
        {"receive", DOPS_TIMEOUT_GET_ABORT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Table table{};
        table[c.abortEntry] = 3;
        OpenConnected(table);
        TempFile source(Pattern(1000)), sink;
        auto aborted = std::make_shared<Gate>();
        Device([aborted](Script& s) {
            Bytes first = s.Read();
            EXPECT_TRUE(aborted->Wait());
            // A receive's first packet is a final Get. It is answered with continue and a body so
            // the receive is mid-transfer when it notices the abort.
            if (first[0] == obex::kOpGetFinal) {
                s.Answer(Packet(obex::kRspContinue, {DataHeader(obex::kHdrBody, Pattern(10))}));
            } else {
                s.Answer(kContinue);
            }
            s.Expect(kAbortRequest, "abort");
            s.ExpectQuiet(kManyTicksMs);
        });
        ASSERT_EQ(c.put ? DOPS_Send(&ctx_, source.get(), "a", hwnd())
                        : DOPS_Recv(&ctx_, "a", sink.get(), hwnd()),
                  1);
        DOPS_Abort(&ctx_);
        aborted->Open();
        EXPECT_EQ(Final().code, DOPS_TIMEOUT);
        JoinDevice();
        // A timed-out abort leaves the context in the aborting state, so each case ends with
        // Deinit before the next one re-opens.
        EXPECT_EQ(ctx_.state, DOPS_STATE_ABORTING);
        ASSERT_EQ(DOPS_Deinit(&ctx_), 0);
    }
}

// The temporary file is named after the tick count, but a name that is taken is never
// opened: not another program's file, not a link planted in the temp folder.
TEST_F(DopsTest, TemporaryFilesAreNamedByTheTickCountAndNeverReuseAName) {
    struct Case {
        const char* what;
        uint64_t tick;
        std::vector<std::string> taken;
        std::string expected;
    };
    // The name is the low 16 bits of the tick in hex without leading zeros. 0x45678 gives
    // DOP5678.tmp. 0x100000000 has low bits 0, which is treated as 1, giving DOP1.tmp. In the
    // third case DOP5678 and DOP5679 exist, so the count steps on to DOP567A.
    const Case cases[] = {
        {"free name", 0x00045678, {}, "DOP5678.tmp"},
        {"tick 0 counts as 1", 0x100000000, {}, "DOP1.tmp"},
        {"taken names are skipped", 0x00015678, {"DOP5678.tmp", "DOP5679.tmp"}, "DOP567A.tmp"},
    };
    OpenConnected();
    // The victim is outside the temp folder. Its contents are checked at the end to show a planted
    // link to it was never written through.
    const fs::path victim = testsupport::ScratchDir("victim") / "precious.txt";
    std::ofstream(victim) << "keep me";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first taken name is a plain file and any further ones are symbolic links to the
        // victim.
        for (size_t i = 0; i < c.taken.size(); ++i) {
            if (i == 0) {
                std::ofstream(tempDir_ / c.taken[i]) << "not ours";
            } else {
                fs::create_symlink(victim, tempDir_ / c.taken[i]);
            }
        }
        auto holding = std::make_shared<Gate>();
        auto release = std::make_shared<Gate>();
        Device([holding, release](Script& s) {
            s.Read();
            holding->Open();
            EXPECT_TRUE(release->Wait());
            s.Answer(kSuccess);
        });
        {
            // The clock override lives only for the SetUserId call, which is when the temporary
            // name is chosen.
            plat::ManualClock clock(c.tick);
            ASSERT_EQ(DOPS_SetUserId(&ctx_, kUserId, hwnd()), 1);
        }
        ASSERT_TRUE(holding->Wait());
        // While the peer holds the request, the staged file holds exactly the user id bytes.
        EXPECT_EQ(FileBytes(tempDir_ / c.expected), Bytes(std::begin(kUserId), std::end(kUserId)));
        release->Open();
        EXPECT_EQ(window_.WaitFinal().code, DOPS_OK);
        JoinDevice();
        // The temporary file is removed once the request completes.
        EXPECT_FALSE(fs::exists(tempDir_ / c.expected));
        for (const std::string& t : c.taken) {
            // symlink_status checks the entry itself rather than its target, so each taken link
            // still exists as it was. It is removed before the next case so names do not carry
            // over.
            EXPECT_TRUE(fs::exists(fs::symlink_status(tempDir_ / t))) << t;
            fs::remove(tempDir_ / t);
        }
    }
    EXPECT_EQ(FileBytes(victim), Text("keep me"));
}

}  // namespace
}  // namespace dopstest
