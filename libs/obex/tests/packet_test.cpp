// The packet and header codec: exact bytes of what the client sends, and the parser's
// behaviour on answers that are short, long or malformed.
#include "obex/packet.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Runs a fixed-request builder into a zeroed 64-byte buffer and keeps only the byte count it
// reports writing.
Bytes Built(size_t (*build)(std::span<uint8_t>)) {
    std::array<uint8_t, 64> buf{};
    size_t n = build(buf);
    return Bytes(buf.begin(), buf.begin() + n);
}

// Copies a fixed array into Bytes, so EXPECT_EQ compares vectors with vectors.
template <size_t N>
Bytes B(const std::array<uint8_t, N>& a) {
    return Bytes(a.begin(), a.end());
}

// The dictionary's Connect request, as the link has always sent it.
constexpr std::array<uint8_t, 10> kConnectRequest = {0x80, 0x00, 0x0A, 0xF0, 0x40,
                                                     0x10, 0x00, 0x40, 0x00, 0x60};

TEST(PacketCodec, FixedRequestsHaveTheirExactBytes) {
    EXPECT_EQ(Built(obex::BuildConnectRequest), B(kConnectRequest));
    EXPECT_EQ(Built(obex::BuildDisconnectRequest), (Bytes{0x81, 0x00, 0x03}));
    EXPECT_EQ(Built(obex::BuildAbortRequest), (Bytes{0xFF, 0x00, 0x03}));
    EXPECT_EQ(Built(obex::BuildGetContinuation), (Bytes{0x83, 0x00, 0x03}));
}

// For "_Cap" the name header is 3 + 2 × (4 + 1) = 13 and the packet 16. An empty name gets a
// 3-byte header with no terminator. Each built packet is parsed back to check the name and flags,
// with flags 0 for a Get.
TEST(PacketCodec, GetAndSetPathCarryTheNameZeroExtended) {
    struct Case {
        const char* what;
        bool setPath;
        uint8_t flags;
        std::string name;
        Bytes expected;
    };
    const Case cases[] = {
        {"get _Cap",
         false,
         0,
         "_Cap",
         {0x83, 0x00, 0x10, 0x01, 0x00, 0x0D, 0x00, '_', 0x00, 'C', 0x00, 'a', 0x00, 'p', 0x00,
          0x00}},
        {"get with an empty name", false, 0, "", {0x83, 0x00, 0x06, 0x01, 0x00, 0x03}},
        // Bytes above 0x7F are widened as they stand: no code-page conversion.
        {"get of a GB2312 name",
         false,
         0,
         "\xB8\xE8",
         {0x83, 0x00, 0x0C, 0x01, 0x00, 0x09, 0x00, 0xB8, 0x00, 0xE8, 0x00, 0x00}},
        {"setpath root, no create",
         true,
         0x02,
         "",
         {0x85, 0x00, 0x08, 0x02, 0x00, 0x01, 0x00, 0x03}},
        {"setpath a folder, create", true, 0x00, "\\_SD_00", {0x85, 0x00, 0x18, 0x00, 0x00, 0x01,
                                                              0x00, 0x13, 0x00, '\\', 0x00, '_',
                                                              0x00, 'S',  0x00, 'D',  0x00, '_',
                                                              0x00, '0',  0x00, '0',  0x00, 0x00}},
        {"setpath both flags", true, 0x03, "", {0x85, 0x00, 0x08, 0x03, 0x00, 0x01, 0x00, 0x03}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<uint8_t, 64> buf{};
        size_t n = c.setPath ? obex::BuildSetPathRequest(buf, c.flags, 0, c.name)
                             : obex::BuildGetRequest(buf, c.name);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + n), c.expected);
        auto s = obex::SummarizeRequest(std::span<const uint8_t>(buf.data(), n));
        ASSERT_TRUE(s);
        // A name header is reported even for an empty name, which decodes to "".
        EXPECT_TRUE(s->hasName);
        ASSERT_TRUE(s->name);
        EXPECT_EQ(*s->name, c.name);
        EXPECT_EQ(s->setPathFlags, c.setPath ? c.flags : 0);
    }
}

TEST(PacketCodec, BuilderNeverWritesPastItsLimit) {
    std::array<uint8_t, 16> buf;
    buf.fill(0xEE);
    // Room for 12 bytes: prefix 3 + name header of "abc" (3 + 8) = 14 does not fit.
    obex::PacketBuilder b(buf, obex::kOpGetFinal, 12);
    b.AddName("abc");
    EXPECT_FALSE(b.ok());
    EXPECT_EQ(b.Finish(), 0u);
    // The check starts at index 3: only the packet prefix may have been written before the name
    // was refused.
    for (size_t i = 3; i < buf.size(); ++i)
        EXPECT_EQ(buf[i], 0xEE) << i;

    std::array<uint8_t, 2> tiny{};
    // A 2-byte buffer cannot hold even the 3-byte prefix, so the builder is unusable from the
    // start.
    obex::PacketBuilder none(tiny, obex::kOpAbort);
    EXPECT_FALSE(none.ok());
    EXPECT_EQ(none.Finish(), 0u);
}

TEST(PacketCodec, ReservedBodyHeaderTakesTheRoomLeft) {
    std::array<uint8_t, 32> buf{};
    obex::PacketBuilder b(buf, obex::kOpPut, 20);
    b.AddU32Header(obex::kHdrLength, 0x01020304);  // 3 + 5 = 8 used
    // The room returned is what fits under the limit, not the 100 asked: 20 − 8 used − 3 header
    // prefix = 9 bytes.
    std::span<uint8_t> data = b.BeginBytesHeader(100);
    ASSERT_EQ(data.size(), 20u - 8u - 3u);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    // Only 4 of the 9 reserved bytes are committed, giving header length 3 + 4 = 7 and a packet of
    // 3 + 5 + 7 = 15.
    b.EndBytesHeader(obex::kHdrEndOfBody, 4);
    // The opcode can still be switched to final after the headers are written, once the body is
    // known to end.
    b.SetOpcode(obex::kOpPutFinal);
    size_t n = b.Finish();
    EXPECT_EQ(Bytes(buf.begin(), buf.begin() + n), (Bytes{0x82, 0x00, 0x0F, 0xC3, 0x01, 0x02, 0x03,
                                                          0x04, 0x49, 0x00, 0x07, 0, 1, 2, 3}));

    // Room for the 3-byte header prefix but not for one data byte: nothing is reserved and
    // the packet stays whole.
    obex::PacketBuilder full(buf, obex::kOpPut, 6);
    // A limit of 6 leaves exactly 3 bytes after the prefix, enough for a header prefix but with
    // zero data room, so the packet is finished with no header.
    EXPECT_TRUE(full.BeginBytesHeader(10).empty());
    EXPECT_EQ(full.Finish(), 3u);
}

TEST(PacketCodec, HeaderWalkFollowsTheEncodingBitsAndStopsAtTheEnd) {
    struct Case {
        const char* what;
        Bytes packet;
        std::vector<uint8_t> ids;
        bool malformed;
    };
    // In the first case the headers take 5 + 4 + 2 + 5 bytes after the prefix, ending at 19. The
    // 0x49 left at index 19 has no length bytes within the 20-byte packet.
    const Case cases[] = {
        {"one of each encoding",
         {0xA0, 0x00, 0x14, 0x01, 0x00, 0x05, 0x00, 'a',  0x48, 0x00,
          0x04, 0x7F, 0x93, 0x05, 0xC3, 0x00, 0x00, 0x00, 0x09, 0x49},
         {0x01, 0x48, 0x93, 0xC3},
         true},  // the lone 0x49 at the end runs past the packet
        {"empty answer", {0xA0, 0x00, 0x03}, {}, false},
        {"body longer than the packet", {0x90, 0x00, 0x08, 0x48, 0x00, 0x09, 1, 2}, {}, true},
        {"header length below 3", {0x90, 0x00, 0x06, 0x48, 0x00, 0x02}, {}, true},
        {"four-byte header cut short", {0x90, 0x00, 0x06, 0xC3, 0x00, 0x00}, {}, true},
        // The length field ends the packet even when more bytes follow in the buffer.
        {"length field shorter than the buffer",
         {0xA0, 0x00, 0x03, 0x48, 0x00, 0x04, 0x01},
         {},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Headers start at offset 3, after the opcode and the two length bytes.
        obex::HeaderReader r(c.packet, 3);
        obex::Header h;
        std::vector<uint8_t> ids;
        // Next stops both at the end and at a bad header; malformed() is what tells the two apart.
        while (r.Next(h))
            ids.push_back(h.id);
        EXPECT_EQ(ids, c.ids);
        EXPECT_EQ(r.malformed(), c.malformed);
    }

    // Values of the fixed-size headers.
    const Bytes p = {0xA0, 0x00, 0x0A, 0x93, 0x05, 0xC3, 0x12, 0x34, 0x56, 0x78};
    obex::HeaderReader r(p, 3);
    obex::Header h;
    ASSERT_TRUE(r.Next(h));
    EXPECT_EQ(h.value, 5u);
    ASSERT_TRUE(r.Next(h));
    EXPECT_EQ(h.value, 0x12345678u);
}

TEST(PacketCodec, ConnectAnswerCheck) {
    struct Case {
        const char* what;
        Bytes answer;  // received over the Connect request in the same buffer
        bool accepted;
        uint16_t peerMax;
        uint16_t chunk;
        bool hasChunk;
    };
    const Case cases[] = {
        // Byte 9 is not part of the answer; the check sees the request's 0x60 there.
        {"short answer", {0xA0, 0x00, 0x07, 0xF0, 0x40, 0x10, 0x00}, true, 0x1000, 0, false},
        {"long answer",
         {0xA0, 0x00, 0x0A, 0xF0, 0x40, 0x40, 0x00, 0x40, 0x00, 0x60},
         true,
         0x4000,
         0x4000,
         true},
        {"smallest values",
         {0xA0, 0x00, 0x0A, 0xF0, 0x40, 0x00, 0xFF, 0x00, 0xFF, 0x60},
         true,
         255,
         255,
         true},
        {"chunk 254",
         {0xA0, 0x00, 0x0A, 0xF0, 0x40, 0x10, 0x00, 0x00, 0xFE, 0x60},
         false,
         0,
         0,
         false},
        {"chunk 0x4001",
         {0xA0, 0x00, 0x0A, 0xF0, 0x40, 0x10, 0x00, 0x40, 0x01, 0x60},
         false,
         0,
         0,
         false},
        {"peer maximum 254", {0xA0, 0x00, 0x07, 0xF0, 0x40, 0x00, 0xFE}, false, 0, 0, false},
        {"wrong version", {0xA0, 0x00, 0x07, 0x10, 0x40, 0x10, 0x00}, false, 0, 0, false},
        {"wrong flags", {0xA0, 0x00, 0x07, 0xF0, 0x00, 0x10, 0x00}, false, 0, 0, false},
        {"error response", {0xC3, 0x00, 0x07, 0xF0, 0x40, 0x10, 0x00}, false, 0, 0, false},
        {"long answer with a wrong trailer",
         {0xA0, 0x00, 0x0A, 0xF0, 0x40, 0x10, 0x00, 0x10, 0x00, 0x61},
         false,
         0,
         0,
         false},
        {"length 8 splits the chunk size",
         {0xA0, 0x00, 0x08, 0xF0, 0x40, 0x10, 0x00, 0x10},
         false,
         0,
         0,
         false},
        {"answer of 3 bytes", {0xA0, 0x00, 0x03}, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::array<uint8_t, 16> buf{};
        // The request is built first, so bytes behind a short answer are the request's, as on a
        // real receive buffer.
        ASSERT_EQ(obex::BuildConnectRequest(buf), 10u);
        std::copy(c.answer.begin(), c.answer.end(), buf.begin());
        // The whole buffer is passed, and for a 7-byte answer the check still reads byte 9.
        auto a = obex::CheckConnectAnswer(buf);
        ASSERT_EQ(a.has_value(), c.accepted);
        if (!a)
            continue;
        EXPECT_EQ(a->peerMaxPacket, c.peerMax);
        EXPECT_EQ(a->hasChunk, c.hasChunk);
        EXPECT_EQ(a->chunkSize, c.chunk);
        // Every accepted case reports 0x60, whether it came from the answer itself or from the
        // request behind it.
        EXPECT_EQ(a->trailer, 0x60);
    }

    // Without the request's byte behind it a short answer fails the trailer check.
    std::array<uint8_t, 10> bare = {0xA0, 0x00, 0x07, 0xF0, 0x40, 0x10, 0x00, 0, 0, 0};
    // With zeros behind the short answer the trailer check fails, so acceptance of short answers
    // depends on the request bytes remaining.
    EXPECT_FALSE(obex::CheckConnectAnswer(bare));
}

// The emulator's side: it parses the client's Connect request back to its offered values and
// builds answers with or without a chunk size, 10 and 7 bytes long.
TEST(PacketCodec, ServerSideRoundTrips) {
    std::array<uint8_t, 64> buf{};
    ASSERT_EQ(obex::BuildConnectRequest(buf), 10u);
    auto req = obex::ParseConnectRequest(buf);
    ASSERT_TRUE(req);
    EXPECT_EQ(req->maxPacket, 0x1000);
    EXPECT_EQ(req->chunkOffer, 0x4000);
    EXPECT_EQ(req->trailer, 0x60);

    EXPECT_EQ(obex::BuildConnectAnswer(buf, obex::kRspSuccess, 0x4000, 1536), 10u);
    auto ans = obex::CheckConnectAnswer(buf);
    ASSERT_TRUE(ans);
    EXPECT_EQ(ans->chunkSize, 1536);
    EXPECT_EQ(obex::BuildConnectAnswer(buf, obex::kRspSuccess, 0x1000, std::nullopt), 7u);

    // A Put as the emulator receives it.
    obex::PacketBuilder put(buf, obex::kOpPutFinal);
    const uint8_t data[] = {1, 2, 3};
    // Each Add returns the builder, so headers chain in wire order.
    put.AddName("a.mv2")
        .AddU32Header(obex::kHdrLength, 3)
        .AddBytesHeader(obex::kHdrEndOfBody, data);
    size_t n = put.Finish();
    auto s = obex::SummarizeRequest(std::span<const uint8_t>(buf.data(), n));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->opcode, obex::kOpPutFinal);
    EXPECT_EQ(*s->name, "a.mv2");
    EXPECT_EQ(*s->objectLength, 3u);
    EXPECT_TRUE(s->endOfBody);
    EXPECT_EQ(s->body, (Bytes{1, 2, 3}));
    EXPECT_FALSE(s->malformed);

    // A truncated packet is no packet.
    EXPECT_FALSE(obex::SummarizeAnswer(std::span<const uint8_t>(buf.data(), n - 1)));
    EXPECT_EQ(obex::BuildAnswer(buf, obex::kRspContinue), 3u);
    auto a = obex::SummarizeAnswer(std::span<const uint8_t>(buf.data(), 3));
    ASSERT_TRUE(a);
    // A bare 3-byte Continue answer has no Body.
    EXPECT_FALSE(a->hasBody);
}

// Names decode only when every high byte is zero and the length is even, and the terminator is
// optional. A zero character followed by more data, as in embeddedZero, is refused.
TEST(PacketCodec, NamesDecodeOnlyWhenEightBit) {
    EXPECT_EQ(obex::DecodeName(obex::EncodeName("\\_INTERNAL_00\\SOUND")), "\\_INTERNAL_00\\SOUND");
    EXPECT_EQ(obex::DecodeName({}), "");
    const Bytes noTerminator = {0x00, 'a', 0x00, 'b'};
    EXPECT_EQ(obex::DecodeName(noTerminator), "ab");
    const Bytes wide = {0x4E, 0x2D, 0x00, 0x00};
    EXPECT_FALSE(obex::DecodeName(wide));
    const Bytes odd = {0x00, 'a', 0x00};
    EXPECT_FALSE(obex::DecodeName(odd));
    const Bytes embeddedZero = {0x00, 0x00, 0x00, 'a', 0x00, 0x00};
    EXPECT_FALSE(obex::DecodeName(embeddedZero));
}

}  // namespace
