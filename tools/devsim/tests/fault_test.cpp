// Every fault and link option does what it says, set at start or changed while running.
// Timings are only checked as lower bounds, which load cannot break.
#include <gtest/gtest.h>

#include <chrono>

#include "fixture.h"
#include "obex/packet.h"

namespace devsim::testing {
namespace {

namespace fs = std::filesystem;
using Ms = std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

constexpr uint8_t kOk = obex::kRspSuccess;

class Faults : public DevsimTest {};

// Builds a raw Get packet in a 256-byte buffer and trims it to the built length, so a test can
// write it without waiting for an answer.
std::vector<uint8_t> GetPacket(const std::string& name) {
    std::vector<uint8_t> p(256);
    p.resize(obex::BuildGetRequest(p, name));
    return p;
}

TEST_F(Faults, LatencyHoldsEveryAnswerBack) {
    StartServer({"--latency", "150"});
    auto c = Connected();
    auto t0 = SteadyClock::now();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(c.SetPath("\\_INTERNAL_00"), kOk);
    // Each of the three answers is delayed by at least 150 ms, so 450 ms is the lower bound.
    EXPECT_GE(SteadyClock::now() - t0, Ms(3 * 150));

    // Latency can be changed while running, and the status reply shows the new value.
    Ctl({"--latency", "0"});
    EXPECT_NE(Ctl({}).find("latency: 0 ms"), std::string::npos);
}

TEST_F(Faults, BandwidthLimitsTheTransfer) {
    StartServer();
    auto c = Connected();
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00\\SOUND\\CD001", false), kOk);
    ASSERT_EQ(c.Put("f.bin", Pattern(12000)).code, kOk);
    // At 20000 bytes per second, the 12000 body bytes alone need 0.6 s.
    Ctl({"--bandwidth", "20000"});  // 12000 bytes and headers: at least 0.6 s
    auto t0 = SteadyClock::now();
    auto r = c.Get("f.bin");
    EXPECT_EQ(r.data, Pattern(12000));
    EXPECT_GE(SteadyClock::now() - t0, Ms(600));
}

TEST_F(Faults, NgAnswersTheNamedOperationAlwaysOrOnce) {
    struct Case {
        const char* option;
        const char* rule;
        std::function<uint8_t(TestClient&)> request;
        // With once set, only the first matching request is refused; a rule is either "op:name" or
        // a bare operation.
        bool once;
    };
    const Case cases[] = {
        {"--ng", "get:_Model", [](TestClient& c) { return c.Get("_Model").code; }, false},
        {"--ng-once", "get:_Model", [](TestClient& c) { return c.Get("_Model").code; }, true},
        {"--ng", "setpath:SOUND", [](TestClient& c) { return c.SetPath("\\_INTERNAL_00\\SOUND"); },
         false},
        {"--ng-once", "put:_Lock", [](TestClient& c) { return c.EndContents(false); }, true},
        {"--ng", "put", [](TestClient& c) { return c.Put("_UserId", std::string(17, 'x')).code; },
         false},
    };
    StartServer();
    for (const auto& k : cases) {
        // Faults are cleared first so a rule from the previous case cannot carry over.
        Ctl({"--clear-faults", k.option, k.rule});
        auto c = Connected();
        ASSERT_EQ(c.SetPath("\\_INTERNAL_00"), kOk);
        // The first matching request is answered Forbidden; the second is Forbidden again unless
        // the rule was once-only.
        EXPECT_EQ(k.request(c), obex::kRspForbidden) << k.option << " " << k.rule;
        EXPECT_EQ(k.request(c), k.once ? kOk : obex::kRspForbidden) << k.option << " " << k.rule;
        // Other requests are not touched.
        EXPECT_EQ(c.Get("_List").code, kOk) << k.rule;
    }
    // An NG to Connect leaves the PC unconnected.
    Ctl({"--clear-faults", "--ng-once", "connect"});
    TestClient c;
    ASSERT_TRUE(c.Open(endpoint_));
    EXPECT_FALSE(c.Connect());
    EXPECT_TRUE(c.Connect());
}

TEST_F(Faults, SilenceTakesTheRequestAndNeverAnswers) {
    StartServer({"--silence-once", "get:_Cap"});
    auto c = Connected();
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00"), kOk);
    auto cap = GetPacket("_Cap");
    ASSERT_TRUE(c.peer().Write(cap));
    // The silenced Get is taken and nothing comes back within 300 ms.
    EXPECT_TRUE(c.peer().QuietFor(300));
    // The PC's resend after its answer time-out is answered.
    auto a = c.Exchange(cap);
    ASSERT_TRUE(a);
    EXPECT_EQ((*a)[0], kOk);

    Ctl({"--silence", "setpath"});
    std::vector<uint8_t> sp(64);
    sp.resize(obex::BuildSetPathRequest(sp, obex::kSetPathNoCreate, 0, "\\_SD_00"));
    // A lasting silence swallows every SetPath, so both tries get no answer.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(c.peer().Write(sp));
        EXPECT_TRUE(c.peer().QuietFor(200));
    }
    Ctl({"--clear-faults"});
    EXPECT_EQ(c.SetPath("\\_SD_00"), kOk);
}

TEST_F(Faults, DropAfterCutsTheLinkAtThatPacketOnce) {
    // Packets are counted from Connect on, and the link is cut when the third one arrives.
    StartServer({"--drop-after", "3"});
    auto c = Connected();                         // packet 1
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00"), kOk);  // packet 2
    EXPECT_FALSE(c.Exchange(GetPacket("_Cap")));  // packet 3: cut, no answer
    EXPECT_TRUE(c.peer().WaitForEnd());

    // The emulator takes the next connection, and the fault has fired.
    TestClient again;
    // Retries for about 5 s (500 tries, 10 ms apart) until the emulator accepts a new connection
    // and Connect succeeds.
    for (int i = 0; i < 500 && !again.open(); ++i) {
        TestClient t;
        if (t.Open(endpoint_) && t.Connect())
            again = std::move(t);
        else
            std::this_thread::sleep_for(Ms(10));
    }
    ASSERT_TRUE(again.open());
    // Five more requests go through after the third packet, which shows the drop fired only once;
    // the status then reports it off.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(again.SetPath("\\_INTERNAL_00"), kOk);
    EXPECT_NE(Ctl({}).find("drop-after: off"), std::string::npos);
}

TEST_F(Faults, FaultAtCountsEveryPacketOfAPut) {
    StartServer();
    auto c = Connected();
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00\\SOUND\\CD001", false), kOk);
    // The second packet of a multi-packet Put is answered with an error; nothing is kept.
    Ctl({"--fault-at", "2:ng"});
    auto put = c.Put("a.bin", Pattern(40000));
    EXPECT_NE(put.code, kOk);
    EXPECT_FALSE(fs::exists(MediumPath(Medium::kInternal) / "SOUND" / "CD001" / "a.bin"));
    EXPECT_TRUE(fs::is_empty(root_ / ".staging"));
    EXPECT_NE(Ctl({}).find("fault-at: off"), std::string::npos);
    // The fault has fired, so the same Put now succeeds.
    EXPECT_EQ(c.Put("a.bin", Pattern(40000)).code, kOk);

    // Silence: the packet is taken and no answer comes.
    Ctl({"--fault-at", "1:silence"});
    ASSERT_TRUE(c.peer().Write(GetPacket("_Cap")));
    EXPECT_TRUE(c.peer().QuietFor(200));
}

TEST_F(Faults, ClosingAContentWhoseCardWasPulledIsAnError) {
    StartServer();
    auto c = Connected();
    ASSERT_TRUE(c.StartContents("\\_SD_00\\SOUND\\CD001", "CD001", "Title"));
    ASSERT_EQ(c.SetPath("\\_SD_00\\SOUND\\CD001", false), kOk);
    ASSERT_EQ(c.Put("trc00001.mv2", Pattern(1000)).code, kOk);
    // The card is pulled at the next packet, which is the content's close, so the close fails.
    Ctl({"--fault-at", "1:card"});
    EXPECT_NE(c.EndContents(false), kOk);
    Ctl({"--card"});
    // After the card goes back in, its "sound.inf" is either missing or empty, so no record was
    // written.
    EXPECT_FALSE(fs::exists(MediumPath(Medium::kCard) / "SOUND" / "sound.inf") &&
                 fs::file_size(MediumPath(Medium::kCard) / "SOUND" / "sound.inf") > 0);
}

TEST_F(Faults, NoCardAtStart) {
    StartServer({"--no-card"});
    auto c = Connected();
    ASSERT_EQ(c.SetPath("\\"), kOk);
    auto list = c.Get("_List");
    // The root listing holds only one medium entry, sized to the twelve-character "_INTERNAL_00".
    EXPECT_EQ(list.data.size(), 2u + 3 + 12);  // "_INTERNAL_00" only
    EXPECT_EQ(c.SetPath("\\_SD_00\\SOUND"), obex::kRspNotFound);
    EXPECT_NE(Report().find("Memory card \\_SD_00: not inserted"), std::string::npos);
}

TEST_F(Faults, CardRemovedAfterRequests) {
    // This count is of requests, not packets, so the multi-packet Put below counts as the third
    // request.
    StartServer({"--card-removed-after", "3"});
    auto c = Connected();                          // 1
    ASSERT_EQ(c.SetPath("\\_SD_00\\SOUND"), kOk);  // 2
    // A multi-packet Put counts once.
    auto put = c.Put("a.bin", Pattern(40000));  // 3
    ASSERT_EQ(put.code, kOk);
    ASSERT_GT(put.packets, 1);
    EXPECT_EQ(c.SetPath("\\_SD_00\\SOUND"), obex::kRspNotFound);
    ASSERT_EQ(c.SetPath("\\"), kOk);
    EXPECT_EQ(c.Get("_List").data.size(), 2u + 3 + 12);
    // Pulled for good (remembered), until put back.
    RestartServer();
    EXPECT_NE(Report().find("not inserted"), std::string::npos);
    Ctl({"--card"});
    c = Connected();
    EXPECT_EQ(c.SetPath("\\_SD_00\\SOUND"), kOk);
    EXPECT_EQ(c.Get("a.bin").data, Pattern(40000));  // the card kept its files
}

TEST_F(Faults, CardPulledWhileAPutArrivesLeavesNothing) {
    StartServer();
    auto c = Connected();
    ASSERT_EQ(c.SetPath("\\_SD_00\\SOUND"), kOk);
    std::vector<uint8_t> p(obex::kMaxPacketLength);
    obex::PacketBuilder b(p, obex::kOpPut);
    b.AddName("late.bin").AddU32Header(obex::kHdrLength, 20000);
    b.AddBytesHeader(obex::kHdrBody, Pattern(16000));
    p.resize(b.Finish());
    // The first packet announces 20000 bytes but carries 16000, so it is answered Continue; the
    // card is then pulled before the final packet.
    ASSERT_EQ(c.Code(p), obex::kRspContinue);
    Ctl({"--no-card"});
    std::vector<uint8_t> last(obex::kMaxPacketLength);
    obex::PacketBuilder e(last, obex::kOpPutFinal);
    e.AddBytesHeader(obex::kHdrEndOfBody, Pattern(4000));
    last.resize(e.Finish());
    // The final packet is answered NotFound, and nothing reaches the card or stays in staging.
    EXPECT_EQ(c.Code(last), obex::kRspNotFound);
    EXPECT_FALSE(fs::exists(MediumPath(Medium::kCard) / "SOUND" / "late.bin"));
    EXPECT_TRUE(fs::is_empty(root_ / ".staging"));
}

TEST_F(Faults, LinkSettingsChangeAtTheNextConnect) {
    StartServer();
    auto c = Connected();
    EXPECT_TRUE(c.connectAnswer().hasChunk);
    // These link settings take effect at the next Connect, not on the connection that is already
    // open.
    Ctl({"--no-chunk", "--max-packet", "300"});
    EXPECT_TRUE(c.Connect());
    EXPECT_FALSE(c.connectAnswer().hasChunk);
    EXPECT_EQ(c.connectAnswer().peerMaxPacket, 300);
    // A chunk size the PC refuses can be played as well.
    Ctl({"--chunk", "254"});
    // The emulator offers a chunk size of 254, which the client refuses, so Connect fails.
    EXPECT_FALSE(c.Connect());
}

TEST_F(Faults, ControlRefusesBadOptionsAndKeepsRunning) {
    StartServer();
    std::string why;
    auto reply = SendControl(root_, {"--ng", "frobnicate"}, &why);
    ASSERT_TRUE(reply) << why;
    EXPECT_EQ(reply->rfind("error: --ng: unknown operation", 0), 0u) << *reply;
    // An endpoint cannot be set over the control socket; the reply is an error and the emulator
    // keeps serving.
    reply = SendControl(root_, {"--endpoint", "unix:/x"}, &why);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->rfind("error:", 0), 0u);
    auto c = Connected();
    EXPECT_EQ(c.SetPath("\\_INTERNAL_00"), kOk);
}

}  // namespace
}  // namespace devsim::testing
