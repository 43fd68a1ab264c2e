// The client's requests on the wire and its handling of the dictionary's answers.
#include <gtest/gtest.h>

#include "client_fixture.h"

namespace obextest {
namespace {

constexpr std::array<uint8_t, 16> kGetCap = {0x83, 0x00, 0x10, 0x01, 0x00, 0x0D, 0x00, '_',
                                             0x00, 'C',  0x00, 'a',  0x00, 'p',  0x00, 0x00};
// Name header of "x".
constexpr std::array<uint8_t, 7> kNameX = {0x01, 0x00, 0x07, 0x00, 'x', 0x00, 0x00};

using ConnectAnswerTest = ClientTest;

// With the fixture's short answer the client keeps a peer maximum of 255 and no announced chunk.
// It still stores a trailer of 0x60: the answer has no byte there, so the check reads the Connect
// request's own last byte, which is still in the shared buffer (see ConnectAnswerCheck in the
// codec tests).
TEST_F(ConnectAnswerTest, ShortAnswerIsAcceptedOnTheRequestsTrailer) {
    Connect(kConnectAnswerShort);
    EXPECT_EQ(ctx_->peerMaxPacket, 255);
    EXPECT_EQ(ctx_->chunkAnnounced, 0);
    EXPECT_EQ(ctx_->connectTrailer, 0x60);
    EXPECT_EQ(OBEX_GetLastRspCode(ctx_.get()), 0xA0);
}

// Each bad answer must end the Connect as FAILED while still in the CONNECTING state, with the
// answer's first byte kept as the last response code. The closing Connect proves that none of them
// left the client connected.
TEST_F(ConnectAnswerTest, BadAnswersFailAndLeaveTheClientUnconnected) {
    struct Case {
        const char* what;
        Bytes answer;
    };
    // These mirror the rejected cases of CheckConnectAnswer in the codec tests, so a failure here
    // points at the client's use of the check rather than the check itself.
    const Case cases[] = {
        {"chunk 254", {0xA0, 0x00, 0x0A, 0xF0, 0x40, 0x10, 0x00, 0x00, 0xFE, 0x60}},
        {"chunk 0x4001", {0xA0, 0x00, 0x0A, 0xF0, 0x40, 0x10, 0x00, 0x40, 0x01, 0x60}},
        {"peer maximum 254", {0xA0, 0x00, 0x07, 0xF0, 0x40, 0x00, 0xFE}},
        {"refused", {0xC3, 0x00, 0x07, 0xF0, 0x40, 0x10, 0x00}},
        {"wrong version", {0xA0, 0x00, 0x07, 0x10, 0x40, 0x10, 0x00}},
        {"wrong trailer", {0xA0, 0x00, 0x0A, 0xF0, 0x40, 0x10, 0x00, 0x10, 0x00, 0x00}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes a = c.answer;
        // The answer is captured by value, so the script holds its own copy whatever happens to
        // the loop variable while it runs.
        Device([a](Script& s) {
            s.Expect(kConnectRequest, "connect");
            s.Answer(a);
        });
        // OBEX_OK only means the request was queued; the outcome arrives as the final report read
        // on the next line.
        ASSERT_EQ(OBEX_ReqConnect(ctx_.get()), OBEX_OK);
        Report r = reports_.NextFinal();
        EXPECT_EQ(r.reason, OBEX_REASON_FAILED);
        EXPECT_EQ(r.state, OBEX_STATE_CONNECTING);
        // The code is kept even for answers rejected on their content, e.g. 0xA0 for "chunk 254".
        EXPECT_EQ(OBEX_GetLastRspCode(ctx_.get()), a[0]);
        JoinDevice();
    }
    // Back in state 0: a Connect is taken again.
    Connect(kConnectAnswerChunk255);
    // A chunk of 255 is the smallest the check accepts, and it is now stored with chunkAnnounced
    // set.
    EXPECT_EQ(ctx_->chunkAnnounced, 1);
    EXPECT_EQ(ctx_->chunkSize, 255);
}

// A Get before any Connect is dropped in DISCONNECTED, and a second Connect while connected is
// dropped in IDLE. Neither is reported as done or failed.
TEST_F(ClientTest, RequestsOutsideTheirStateAreDroppedQuietly) {
    // Nothing goes out, nothing succeeds or fails; the one report of the drop lets a caller
    // that waits for the request's end stop waiting.
    TempFile f;
    ObexFileRequest get{f.get(), "_Cap"};
    ASSERT_EQ(OBEX_ReqGet(ctx_.get(), &get), OBEX_OK);  // not connected yet
    // The device expects silence for 300 ms, which is what shows that the dropped Get never
    // reached the wire.
    Device([](Script& s) { s.ExpectQuiet(300); });
    JoinDevice();
    EXPECT_TRUE(reports_.Of(OBEX_REASON_DONE).empty());
    EXPECT_TRUE(reports_.Of(OBEX_REASON_FAILED).empty());
    // The drop is reported by the worker, so the test waits for it instead of reading the record
    // at once.
    ASSERT_TRUE(reports_.WaitFor(OBEX_REASON_DROPPED, 1));
    EXPECT_EQ(reports_.Of(OBEX_REASON_DROPPED)[0].state, OBEX_STATE_DISCONNECTED);
    Connect(kConnectAnswerShort);

    ASSERT_EQ(OBEX_ReqConnect(ctx_.get()), OBEX_OK);  // connected already
    Device([](Script& s) { s.ExpectQuiet(300); });
    JoinDevice();
    // The count is cumulative: the first drop is still in the record, so this waits for the
    // second.
    ASSERT_TRUE(reports_.WaitFor(OBEX_REASON_DROPPED, 2));
    auto drops = reports_.Of(OBEX_REASON_DROPPED);
    ASSERT_EQ(drops.size(), 2u);
    EXPECT_EQ(drops[1].state, OBEX_STATE_IDLE);
    EXPECT_EQ(reports_.Of(OBEX_REASON_FAILED).size(), 0u);
    // A SetPath that succeeds proves the dropped Connect did not disturb the connection.
    SetPath("\\");  // still connected
}

// Each case pairs a path and flags with the exact packet expected and the folder kind recorded
// after a success. Paths starting "\\_SD_00" give the card kind, "\\_INTERNAL_00" the internal
// kind, and root or empty the other kind.
TEST_F(ClientTest, SetPathBytesFlagsAndFolderKinds) {
    Connect(kConnectAnswerShort);
    struct Case {
        const char* path;
        uint8_t flags;
        Bytes expected;
        uint8_t kind;
    };
    // Packet lengths follow from a name header of 3 + 2 × (characters + 1). For "\\_SD_00" (7
    // characters) that is 3 + 16 = 19, and the packet is 3 + 2 + 19 = 24. An empty path gives a
    // 3-byte name header and an 8-byte packet.
    const Case cases[] = {
        {"", 0x02, {0x85, 0x00, 0x08, 0x02, 0x00, 0x01, 0x00, 0x03}, OBEX_FOLDER_OTHER_CONFIRMED},
        {"\\", 0x03, {0x85, 0x00, 0x08, 0x03, 0x00, 0x01, 0x00, 0x03}, OBEX_FOLDER_OTHER_CONFIRMED},
        {"\\_SD_00",
         0x00,
         {0x85, 0x00, 0x18, 0x00, 0x00, 0x01, 0x00, 0x13, 0x00, '\\', 0x00, '_',
          0x00, 'S',  0x00, 'D',  0x00, '_',  0x00, '0',  0x00, '0',  0x00, 0x00},
         OBEX_FOLDER_CARD_CONFIRMED},
        {"\\_INTERNAL_00\\SOUND",
         0x02,
         {0x85, 0x00, 0x30, 0x02, 0x00, 0x01, 0x00, 0x2B, 0x00, '\\', 0x00, '_',
          0x00, 'I',  0x00, 'N',  0x00, 'T',  0x00, 'E',  0x00, 'R',  0x00, 'N',
          0x00, 'A',  0x00, 'L',  0x00, '_',  0x00, '0',  0x00, '0',  0x00, '\\',
          0x00, 'S',  0x00, 'O',  0x00, 'U',  0x00, 'N',  0x00, 'D',  0x00, 0x00},
         OBEX_FOLDER_INTERNAL_CONFIRMED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Bytes want = c.expected;
        // Each case gets its own one-exchange script, joined before the next case starts.
        Device([want](Script& s) {
            s.Expect(want, "setpath");
            s.Answer(kSuccess);
        });
        ObexSetPathRequest r{c.path, c.flags, 0};
        ASSERT_EQ(OBEX_ReqSetPath(ctx_.get(), &r), OBEX_OK);
        Report rep = reports_.NextFinal();
        EXPECT_EQ(rep.reason, OBEX_REASON_DONE);
        EXPECT_EQ(rep.state, OBEX_STATE_SETTING_PATH);
        EXPECT_EQ(rep.percent, 0);  // no transfer yet: the total is unknown
        JoinDevice();
        // After a success the kind is the CONFIRMED variant of the requested folder.
        EXPECT_EQ(ctx_->folderKind, c.kind);
    }

    // A refused folder stays requested, and the client stays connected.
    Device([](Script& s) {
        // Only the answer matters here, so the request is read without checking it.
        s.Read();
        s.Answer(kForbidden);
    });
    ObexSetPathRequest card{"\\_SD_00\\SOUND", 0x02, 0};
    ASSERT_EQ(OBEX_ReqSetPath(ctx_.get(), &card), OBEX_OK);
    EXPECT_EQ(reports_.NextFinal().reason, OBEX_REASON_FAILED);
    JoinDevice();
    // The kind follows the requested path even when the dictionary refuses it: it becomes card,
    // but without the CONFIRMED variant.
    EXPECT_EQ(ctx_->folderKind, OBEX_FOLDER_CARD);
    EXPECT_EQ(OBEX_GetLastRspCode(ctx_.get()), 0xC3);
    SetPath("\\");
}

// The first answer carries the total (200) and a Body. Each Body that is not an End of Body makes
// the client send a continuation and report CONTINUE. The third answer's End of Body ends the Get
// with DONE at 100 %.
TEST_F(ClientTest, GetWritesEveryBodyAndAsksToGoOnUntilEndOfBody) {
    Connect(kConnectAnswerShort);
    const Bytes part1 = Pattern(50, 1), part2 = Pattern(100, 2), part3 = Pattern(50, 3);
    constexpr std::array<uint8_t, 5> kLength200 = {0xC3, 0x00, 0x00, 0x00, 0xC8};
    Device([&](Script& s) {
        s.Expect(kGetCap, "get");
        s.Answer(Packet(0x90, {kLength200, DataHeader(0x48, part1)}));
        s.Expect(kGetContinuation, "continuation");
        // A final answer without End of Body does not end the Get.
        s.Answer(Packet(0xA0, {DataHeader(0x48, part2)}));
        s.Expect(kGetContinuation, "continuation");
        s.Answer(Packet(0xA0, {DataHeader(0x49, part3)}));
    });
    // The file starts with 10 bytes of 0xEE. The content check below shows the received data is
    // written from the start of the file, with none of the old bytes left in front of it.
    TempFile f(Bytes(10, 0xEE));
    ObexFileRequest r{f.get(), "_Cap"};
    ASSERT_EQ(OBEX_ReqGet(ctx_.get(), &r), OBEX_OK);
    Report done = reports_.NextFinal();
    EXPECT_EQ(done.reason, OBEX_REASON_DONE);
    EXPECT_EQ(done.state, OBEX_STATE_GETTING);
    EXPECT_EQ(done.percent, 100);
    JoinDevice();
    auto asks = reports_.Of(OBEX_REASON_CONTINUE);
    // Two asks: after part1 (50 of 200, 25 %) and after part2 (150 of 200, 75 %). The End of Body
    // yields DONE instead of a third ask.
    ASSERT_EQ(asks.size(), 2u);
    EXPECT_EQ(asks[0].percent, 25);  // 50 of 200
    EXPECT_EQ(asks[1].percent, 75);
    EXPECT_EQ(f.Content(), Cat({part1, part2, part3}));
    // The total comes from the Length header, and the transmitted count is the sum of the bodies:
    // 50 + 100 + 50 = 200.
    EXPECT_EQ(OBEX_GetTotalFileSize(ctx_.get()), 200u);
    EXPECT_EQ(OBEX_GetXmittedFileSize(ctx_.get()), 200u);
}

TEST_F(ClientTest, GetRefusedByTheUserSendsAbort) {
    Connect(kConnectAnswerShort);
    // A verdict of 0 on a CONTINUE report is the user's refusal, and the client answers it by
    // sending Abort instead of a continuation.
    reports_.SetVerdict([](const Report& r) { return r.reason == OBEX_REASON_CONTINUE ? 0 : 1; });
    Device([](Script& s) {
        s.Expect(kGetCap, "get");
        s.Answer(Packet(0x90, {DataHeader(0x48, Pattern(10))}));
        s.Expect(kAbortRequest, "abort");
        s.Answer(kSuccess);
    });
    TempFile f;
    ObexFileRequest r{f.get(), "_Cap"};
    ASSERT_EQ(OBEX_ReqGet(ctx_.get(), &r), OBEX_OK);
    Report rep = reports_.NextFinal();
    // A successful Abort ends as DONE, reported in the ABORTING state rather than GETTING.
    EXPECT_EQ(rep.reason, OBEX_REASON_DONE);
    EXPECT_EQ(rep.state, OBEX_STATE_ABORTING);
    JoinDevice();

    // An Abort answered with an error fails; the client stays connected.
    Device([](Script& s) {
        s.Expect(kGetCap, "get");
        s.Answer(Packet(0x90, {DataHeader(0x48, Pattern(10))}));
        s.Expect(kAbortRequest, "abort");
        s.Answer(kForbidden);
    });
    // The same request and file are reused, so the second round differs from the first only in the
    // Abort's answer.
    ASSERT_EQ(OBEX_ReqGet(ctx_.get(), &r), OBEX_OK);
    rep = reports_.NextFinal();
    EXPECT_EQ(rep.reason, OBEX_REASON_FAILED);
    EXPECT_EQ(rep.state, OBEX_STATE_ABORTING);
    JoinDevice();
    SetPath("\\");
}

// Each answer ends the Get as FAILED in GETTING: the forbidden answer, a bare error code, and a
// Body header whose length overruns the packet. The closing SetPath shows the connection survives
// all three.
TEST_F(ClientTest, GetErrorAnswersFail) {
    Connect(kConnectAnswerShort);
    const Bytes answers[] = {
        B(kForbidden),
        {0xC4, 0x00, 0x03},
        // A Body header that claims more than the packet holds.
        {0xA0, 0x00, 0x08, 0x49, 0x00, 0x20, 0x01, 0x02},
    };
    for (const Bytes& a : answers) {
        // Hex labels each failing case with the bytes of its answer.
        SCOPED_TRACE(Hex(a));
        Device([a](Script& s) {
            s.Expect(kGetCap, "get");
            s.Answer(a);
        });
        TempFile f;
        ObexFileRequest r{f.get(), "_Cap"};
        ASSERT_EQ(OBEX_ReqGet(ctx_.get(), &r), OBEX_OK);
        Report rep = reports_.NextFinal();
        EXPECT_EQ(rep.reason, OBEX_REASON_FAILED);
        EXPECT_EQ(rep.state, OBEX_STATE_GETTING);
        JoinDevice();
    }
    SetPath("\\");  // still connected
}

// Each name byte becomes a 16-bit character with a zero high byte, with no code-page conversion,
// matching the GB2312 case of the codec tests.
TEST_F(ClientTest, NamesAboveAsciiAreWidenedByteForByte) {
    Connect(kConnectAnswerShort);
    constexpr std::array<uint8_t, 12> kGetGb = {0x83, 0x00, 0x0C, 0x01, 0x00, 0x09,
                                                0x00, 0xB8, 0x00, 0xE8, 0x00, 0x00};
    Device([&](Script& s) {
        s.Expect(kGetGb, "get");
        // An End of Body with no data is enough to end the Get with DONE.
        s.Answer(Packet(0xA0, {DataHeader(0x49, {})}));
    });
    TempFile f;
    ObexFileRequest r{f.get(), "\xB8\xE8"};
    ASSERT_EQ(OBEX_ReqGet(ctx_.get(), &r), OBEX_OK);
    EXPECT_EQ(reports_.NextFinal().reason, OBEX_REASON_DONE);
    JoinDevice();
}

// --- Put ----------------------------------------------------------------------------------------

TEST_F(ClientTest, FilledPutOfACommandFitsOnePacket) {
    Connect(kConnectAnswerShort);
    // One final packet of 27 bytes carries everything: 3 prefix + name header of "_Lock" (3 + 12 =
    // 15) + Length header 5 + End of Body with one byte (3 + 1 = 4).
    constexpr std::array<uint8_t, 27> kPutLock = {
        0x82, 0x00, 0x1B, 0x01, 0x00, 0x0F, 0x00, '_',  0x00, 'L',  0x00, 'o',  0x00, 'c',
        0x00, 'k',  0x00, 0x00, 0xC3, 0x00, 0x00, 0x00, 0x01, 0x49, 0x00, 0x04, 0x01};
    Device([&](Script& s) {
        s.Expect(kPutLock, "put _Lock");
        s.Answer(kSuccess);
    });
    TempFile f(Bytes{0x01});
    ObexFileRequest r{f.get(), "_Lock"};
    ASSERT_EQ(OBEX_ReqPut(ctx_.get(), &r), OBEX_OK);
    Report rep = reports_.NextFinal();
    EXPECT_EQ(rep.reason, OBEX_REASON_DONE);
    EXPECT_EQ(rep.state, OBEX_STATE_PUTTING);
    // There is no CONTINUE report, because the single packet is already the final one.
    EXPECT_TRUE(reports_.Of(OBEX_REASON_CONTINUE).empty());
    JoinDevice();
}

// Peer maximum 255, name "x": the first packet has 255 - 3 - 7 - 5 - 3 = 237 data bytes,
// each continuation 255 - 6 = 249.
TEST_F(ClientTest, FilledPutSplitsAtThePeersMaximum) {
    Connect(kConnectAnswerShort);
    struct Case {
        const char* what;
        size_t size;
        std::vector<size_t> packets;  // data bytes per packet
        bool emptyEnd;                // the last packet is an empty End of Body
    };
    // 300 bytes split as 237 + 63. Data of exactly 237 + 249, or exactly 237, fills its last
    // packet to the brim, so an extra packet with an empty End of Body closes the Put.
    const Case cases[] = {
        {"ends inside the second packet", 300, {237, 63}, false},
        {"a multiple of the data room", 237 + 249, {237, 249, 0}, true},
        {"fills the first packet exactly", 237, {237, 0}, true},
    };
    constexpr std::array<uint8_t, 5> kLengthPrefix = {0xC3, 0x00, 0x00, 0x00, 0x00};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes data = Pattern(c.size);
        // Only the low two bytes of the big-endian length are filled, e.g. 300 gives 0x01, 0x2C.
        // Every size here is below 65536.
        Bytes length = B(kLengthPrefix);
        length[3] = static_cast<uint8_t>(c.size >> 8);
        length[4] = static_cast<uint8_t>(c.size);
        // The script captures c and data by reference, which holds because JoinDevice runs before
        // the iteration ends.
        Device([&](Script& s) {
            size_t at = 0;
            for (size_t i = 0; i < c.packets.size(); ++i) {
                bool last = i + 1 == c.packets.size();
                std::span<const uint8_t> part(data.data() + at, c.packets[i]);
                at += c.packets[i];
                Bytes dh = DataHeader(last ? 0x49 : 0x48, part);
                // Only the first packet carries the name and Length headers. The last packet
                // switches to the final opcode and End of Body.
                Bytes want = i == 0 ? Packet(last ? 0x82 : 0x02, {kNameX, length, dh})
                                    : Packet(last ? 0x82 : 0x02, {dh});
                if (!last) {
                    // Every packet before the last is filled exactly to the peer maximum of 255.
                    EXPECT_EQ(want.size(), 255u);
                }
                s.Expect(want, "put packet");
                s.Answer(last ? B(kSuccess) : B(kContinue));
            }
        });
        TempFile f(data);
        ObexFileRequest r{f.get(), "x"};
        ASSERT_EQ(OBEX_ReqPut(ctx_.get(), &r), OBEX_OK);
        EXPECT_EQ(reports_.NextFinal().reason, OBEX_REASON_DONE);
        JoinDevice();
        EXPECT_EQ(OBEX_GetTotalFileSize(ctx_.get()), c.size);
        EXPECT_EQ(OBEX_GetXmittedFileSize(ctx_.get()), c.size);
    }
    auto asks = reports_.Of(OBEX_REASON_CONTINUE);
    ASSERT_FALSE(asks.empty());
    // Asks accumulate over all cases. The first comes from the 300-byte case after 237 bytes: 237
    // × 100 / 300 = 79 in integer division.
    EXPECT_EQ(asks[0].percent, 237 * 100 / 300);
    EXPECT_EQ(asks[0].state, OBEX_STATE_PUTTING);
}

// With a chunk of 255 announced, each packet carries exactly one 255-byte chunk plus its headers,
// even though that exceeds 255. The remaining 300 − 255 = 45 bytes go as End of Body.
TEST_F(ClientTest, ChunkedPutCarriesOneChunkPerPacket) {
    Connect(kConnectAnswerChunk255);
    const Bytes data = Pattern(300, 9);
    // Name header of "t.mv2": 3 + 2 × 6 = 15 bytes.
    constexpr std::array<uint8_t, 15> kNameT = {0x01, 0x00, 0x0F, 0x00, 't', 0x00, '.', 0x00,
                                                'm',  0x00, 'v',  0x00, '2', 0x00, 0x00};
    constexpr std::array<uint8_t, 5> kLength300 = {0xC3, 0x00, 0x00, 0x01, 0x2C};
    Device([&](Script& s) {
        Bytes first =
            Packet(0x02, {kNameT, kLength300, DataHeader(0x48, std::span(data).first(255))});
        EXPECT_EQ(first.size(), 3u + 15 + 5 + 3 + 255);  // above the chunk by its headers
        s.Expect(first, "first chunk");
        s.Answer(kContinue);
        s.Expect(Packet(0x82, {DataHeader(0x49, std::span(data).subspan(255))}), "last chunk");
        s.Answer(kSuccess);
    });
    TempFile f(data);
    ObexFileRequest r{f.get(), "t.mv2"};
    ASSERT_EQ(OBEX_ReqPut(ctx_.get(), &r), OBEX_OK);
    EXPECT_EQ(reports_.NextFinal().reason, OBEX_REASON_DONE);
    JoinDevice();

    // A command name goes filled even to a chunking device: the whole body fits its maximum.
    Device([&](Script& s) {
        // Only the opcode and total size are checked; the final opcode on the first packet shows
        // the whole Put went in one packet.
        Bytes p = s.Read();
        ASSERT_GE(p.size(), 3u);
        EXPECT_EQ(p[0], 0x82);
        EXPECT_EQ(p.size(), 3u + 17 + 5 + 3 + 300);  // "_CName": 3 + 14 name bytes
        s.Answer(kSuccess);
    });
    // The same file goes out again in full (300 bytes), so a Put reads its file from the
    // beginning.
    ObexFileRequest cname{f.get(), "_CName"};
    ASSERT_EQ(OBEX_ReqPut(ctx_.get(), &cname), OBEX_OK);
    EXPECT_EQ(reports_.NextFinal().reason, OBEX_REASON_DONE);
    JoinDevice();
}

// Once a card folder is selected and no chunk was announced, the first packet ends in a Body of
// 1536 bytes. Its header length 0x0603 is 1539, that is 1536 + 3. The remaining 2000 − 1536 = 464
// bytes follow as End of Body.
TEST_F(ClientTest, CardTakes1536ByteChunksWhenNoChunkSizeWasAnnounced) {
    Connect(kConnectAnswerShort);
    const Bytes data = Pattern(2000, 4);
    auto expectChunks = [&](Script& s) {
        Bytes p = s.Read();
        // The Body header is the packet's last header, so it is taken from the end whatever name
        // and Length headers precede it.
        auto hdr = std::span<const uint8_t>(p).last(1536 + 3);
        EXPECT_EQ(p[0], 0x02);
        EXPECT_EQ(Hex(hdr.first(3)), Hex(std::array<uint8_t, 3>{0x48, 0x06, 0x03}));
        EXPECT_EQ(Bytes(hdr.begin() + 3, hdr.end()), Bytes(data.begin(), data.begin() + 1536));
        s.Answer(kContinue);
        s.Expect(Packet(0x82, {DataHeader(0x49, std::span(data).subspan(1536))}), "last chunk");
        s.Answer(kSuccess);
    };
    // It is the card folder kind recorded by this SetPath that switches the Put to 1536-byte
    // chunks.
    SetPath("\\_SD_00\\SOUND\\CD001", 0x00);
    Device(expectChunks);
    TempFile f(data);
    ObexFileRequest r{f.get(), "trc00001.mv2"};
    ASSERT_EQ(OBEX_ReqPut(ctx_.get(), &r), OBEX_OK);
    EXPECT_EQ(reports_.NextFinal().reason, OBEX_REASON_DONE);
    JoinDevice();

    // In internal memory the same file goes in filled packets of the peer's maximum.
    SetPath("\\_INTERNAL_00\\SOUND\\CD001", 0x00);
    Device([&](Script& s) {
        size_t got = 0;
        for (;;) {
            Bytes p = s.Read();
            // An empty read means nothing more arrived; returning avoids reading p[0] of an empty
            // packet.
            if (p.empty())
                return;
            EXPECT_LE(p.size(), 255u);
            got += p.size();
            bool last = p[0] == 0x82;
            s.Answer(last ? B(kSuccess) : B(kContinue));
            if (last)
                break;
        }
        // The total on the wire exceeds the 2000 data bytes, because every packet adds its prefix
        // and headers.
        EXPECT_GT(got, data.size());
    });
    ASSERT_EQ(OBEX_ReqPut(ctx_.get(), &r), OBEX_OK);
    EXPECT_EQ(reports_.NextFinal().reason, OBEX_REASON_DONE);
    JoinDevice();
}

// An empty file fails before anything is sent, so the failure is reported in IDLE. The SetPath
// shows the client is still connected.
TEST_F(ClientTest, PutOfAnEmptyFileFailsAtOnce) {
    Connect(kConnectAnswerShort);
    Device([](Script& s) { s.ExpectQuiet(200); });
    TempFile empty;
    ObexFileRequest r{empty.get(), "a.mv2"};
    ASSERT_EQ(OBEX_ReqPut(ctx_.get(), &r), OBEX_OK);
    Report rep = reports_.NextFinal();
    EXPECT_EQ(rep.reason, OBEX_REASON_FAILED);
    EXPECT_EQ(rep.state, OBEX_STATE_IDLE);
    JoinDevice();
    SetPath("\\");
}

TEST_F(ClientTest, PutRefusedByTheUserOrTheDictionary) {
    Connect(kConnectAnswerShort);
    TempFile f(Pattern(1000));
    // 1000 bytes exceed the 237 data bytes of the first packet, so there is always a second packet
    // for the dictionary to refuse.
    ObexFileRequest r{f.get(), "x"};

    // The dictionary refuses the second packet.
    Device([](Script& s) {
        s.Read();
        s.Answer(kContinue);
        s.Read();
        s.Answer(kForbidden);
    });
    ASSERT_EQ(OBEX_ReqPut(ctx_.get(), &r), OBEX_OK);
    EXPECT_EQ(reports_.NextFinal().reason, OBEX_REASON_FAILED);
    EXPECT_EQ(OBEX_GetLastRspCode(ctx_.get()), 0xC3);
    JoinDevice();

    // The user says no after the first packet: Abort, answered.
    reports_.SetVerdict(
        [](const Report& rep) { return rep.reason == OBEX_REASON_CONTINUE ? 0 : 1; });
    Device([](Script& s) {
        s.Read();
        s.Answer(kContinue);
        s.Expect(kAbortRequest, "abort");
        s.Answer(kSuccess);
    });
    ASSERT_EQ(OBEX_ReqPut(ctx_.get(), &r), OBEX_OK);
    Report rep = reports_.NextFinal();
    EXPECT_EQ(rep.reason, OBEX_REASON_DONE);
    EXPECT_EQ(rep.state, OBEX_STATE_ABORTING);
    // The Abort is answered successfully, so the Put ends as DONE in ABORTING rather than FAILED.
    EXPECT_EQ(rep.percent, 100);  // outside getting and putting, once the total is known
}

// A refused Disconnect fails and leaves the client connected, so SetPath still works. A successful
// one ends in DISCONNECTING, and afterwards a Connect is accepted again.
TEST_F(ClientTest, DisconnectReturnsToUnconnectedAndAFailedOneStaysConnected) {
    Connect(kConnectAnswerShort);
    Device([](Script& s) {
        s.Expect(kDisconnectRequest, "disconnect");
        s.Answer(kForbidden);
    });
    ASSERT_EQ(OBEX_ReqDisconnect(ctx_.get()), OBEX_OK);
    EXPECT_EQ(reports_.NextFinal().reason, OBEX_REASON_FAILED);
    JoinDevice();
    SetPath("\\");  // still connected

    Device([](Script& s) {
        s.Expect(kDisconnectRequest, "disconnect");
        s.Answer(kSuccess);
    });
    ASSERT_EQ(OBEX_ReqDisconnect(ctx_.get()), OBEX_OK);
    Report rep = reports_.NextFinal();
    EXPECT_EQ(rep.reason, OBEX_REASON_DONE);
    EXPECT_EQ(rep.state, OBEX_STATE_DISCONNECTING);
    JoinDevice();
    Connect(kConnectAnswerShort);  // a Connect is taken again
}

}  // namespace
}  // namespace obextest
