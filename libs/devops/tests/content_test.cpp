// Folder changes, sends, receives and the reserved-name commands on the wire.
#include <gtest/gtest.h>

#include <cstring>

#include "dops_fixture.h"

namespace dopstest {
namespace {

// Put (final) "_Remove", Length 6, End of Body "CD001\0".
constexpr std::array<uint8_t, 36> kRemoveCd001 = {
    0x82, 0x00, 0x24, 0x01, 0x00, 0x13, 0x00, '_', 0x00, 'R',  0x00, 'e',
    0x00, 'm',  0x00, 'o',  0x00, 'v',  0x00, 'e', 0x00, 0x00, 0xC3, 0x00,
    0x00, 0x00, 0x06, 0x49, 0x00, 0x09, 'C',  'D', '0',  '0',  '1',  0x00};
// SetPath of the root: an empty Name, flags 0x02.
constexpr std::array<uint8_t, 8> kSetPathRoot = {0x85, 0x00, 0x08, 0x02, 0x00, 0x01, 0x00, 0x03};

// Data bytes that fit the first filled Put packet of `name` when the dictionary takes 255.
size_t FirstPacketRoom(const char* name) {
    // The 5 is the Length header, an id byte and a four-byte count, as in kRemoveCd001 (0xC3, then
    // 00 00 00 06). The room is what remains of a 255-byte packet after the packet prefix, the
    // Name header, that Length header and the prefix of the data header.
    return 255 - obex::kPacketPrefixSize - obex::NameHeaderSize(name) - 5 -
           obex::kBytesHeaderPrefix;
}

// Any nonzero noCreate, 7 included, gives flags 0x02; only zero gives 0x00. The root "\\" goes out
// with an empty Name. Any answer but success, whether forbidden or a bare 0xC4, ends in DOPS_NG
// even though the call itself returned 1.
TEST_F(DopsTest, SetPathFlagsFollowTheNoCreateFlag) {
    struct Case {
        const char* path;
        int32_t noCreate;
        uint8_t flags;
        Bytes answer;
        int64_t code;
    };
    const Case cases[] = {
        {"\\_INTERNAL_00\\SOUND", 1, 0x02, B(kSuccess), DOPS_OK},
        {"\\_SD_00\\SOUND\\CD001", 0, 0x00, B(kSuccess), DOPS_OK},
        {"\\_SD_00\\SOUND", 7, 0x02, B(kSuccess), DOPS_OK},
        {"\\", 1, 0x02, B(kSuccess), DOPS_OK},
        {"\\_SD_00\\SOUND\\CD002", 1, 0x02, B(kForbidden), DOPS_NG},
        {"\\_SD_00\\SOUND\\CD002", 0, 0x00, Bytes{0xC4, 0x00, 0x03}, DOPS_NG},
    };
    OpenConnected();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " noCreate " + std::to_string(c.noCreate));
        // Copies are taken so the script thread, which runs the lambda, never points into the case
        // table.
        std::string path = c.path;
        uint8_t flags = c.flags;
        Bytes answer = c.answer;
        Device([path, flags, answer](Script& s) {
            ExpectSetPath(s, path, flags);
            s.Answer(answer);
        });
        // The caller's text may go away as soon as the call returns.
        std::string temporary = c.path;
        ASSERT_EQ(DOPS_SetPath(&ctx_, temporary.c_str(), c.noCreate, hwnd()), 1);
        // The path is overwritten with the same number of '#' after the call returns. The SetPath
        // on the wire still carries the real path, which shows the library kept its own copy.
        temporary.assign(temporary.size(), '#');
        EXPECT_EQ(Final().code, c.code);
        JoinDevice();
    }
}

// The call returns 0, leaves no DOP temporary file and posts nothing: after 50 ms of pumping, the
// only message is the one from the connect.
TEST_F(DopsTest, SendOfAnEmptyFileIsRefused) {
    OpenConnected();
    TempFile empty;
    EXPECT_EQ(DOPS_Send(&ctx_, empty.get(), "a", hwnd()), 0);
    EXPECT_TRUE(DopFiles().empty());
    window_.PumpFor(50);
    EXPECT_EQ(window_.messages().size(), 1u);  // the connect's
}

// The sizes straddle `room`: below it, equal to it, one byte over, and several packets. This
// exercises where the first packet fills and a continuation starts.
TEST_F(DopsTest, SendPostsOneProgressMessagePerContinuation) {
    const char* kName = "trc00001.mv2";
    const size_t room = FirstPacketRoom(kName);
    struct Case {
        const char* what;
        size_t size;
    };
    const Case cases[] = {
        {"one byte", 1},
        {"fits the first packet with room to spare", room - 1},
        {"fills the first packet exactly", room},
        {"one byte more", room + 1},
        {"several packets", 1000},
    };
    OpenConnected();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pattern is seeded with the size, so each case sends different bytes.
        const Bytes data = Pattern(c.size, static_cast<uint8_t>(c.size));
        TempFile source(data);
        auto packets = std::make_shared<int>(0);
        auto put = std::make_shared<obex::PacketSummary>();
        // The script counts every packet, the final one included, and appends each packet's body
        // to the first packet's summary.
        Device([packets, put](Script& s) {
            obex::PacketSummary first = Summary(s.Read());
            obex::PacketSummary p = first;
            ++*packets;
            while (p.opcode == obex::kOpPut) {
                s.Answer(kContinue);
                p = Summary(s.Read());
                ++*packets;
                first.body.insert(first.body.end(), p.body.begin(), p.body.end());
            }
            s.Answer(kSuccess);
            *put = first;
        });
        const size_t progressBefore = window_.Progress().size();
        ASSERT_EQ(DOPS_Send(&ctx_, source.get(), kName, hwnd()), 1);
        EXPECT_EQ(std::ftell(source.get()), static_cast<long>(c.size)) << "left at its end";
        EXPECT_EQ(Final().code, DOPS_OK);
        JoinDevice();
        EXPECT_EQ(put->name.value_or(""), kName);
        EXPECT_EQ(put->objectLength.value_or(0), c.size);
        EXPECT_EQ(put->body, data);

        std::vector<int64_t> progress = window_.Progress();
        progress.erase(progress.begin(), progress.begin() + static_cast<long>(progressBefore));
        // Each continue answer yields one progress message, and the final packet yields none. So
        // messages = packets - 1.
        EXPECT_EQ(progress.size(), static_cast<size_t>(*packets - 1));
        if (c.size < room) {
            EXPECT_TRUE(progress.empty());
        } else if (c.size == room) {
            EXPECT_EQ(progress, std::vector<int64_t>{100});
        }
        // Progress never decreases, starts at or above 0 and never passes 100.
        for (size_t i = 0; i < progress.size(); ++i) {
            EXPECT_GE(progress[i], i ? progress[i - 1] : 0);
            EXPECT_LE(progress[i], 100);
        }
    }
}

TEST_F(DopsTest, SendTransfersTheDataAsTheyWereAtTheCall) {
    OpenConnected();
    const Bytes data = Pattern(700);
    TempFile source(data);
    auto release = std::make_shared<Gate>();
    auto put = std::make_shared<obex::PacketSummary>();
    // The script does not read until the gate opens. By then the test has already overwritten the
    // file, so the body can only match if the library took the data at the call.
    Device([release, put](Script& s) {
        EXPECT_TRUE(release->Wait());
        *put = ReadPut(s);
    });
    ASSERT_EQ(DOPS_Send(&ctx_, source.get(), "a", hwnd()), 1);
    // The caller may reuse its file at once.
    std::rewind(source.get());
    std::fwrite("changed", 1, 7, source.get());
    std::fflush(source.get());
    // The gate opens only after the overwrite has been flushed to the file.
    release->Open();
    EXPECT_EQ(Final().code, DOPS_OK);
    JoinDevice();
    EXPECT_EQ(put->body, data);
}

TEST_F(DopsTest, RecvWritesIntoTheCallersFileWithProgress) {
    OpenConnected();
    const Bytes a = Pattern(100, 1), b = Pattern(100, 2), c = Pattern(100, 3);
    // A Length header of 0x012C, that is 300 bytes, which is the three 100-byte bodies together.
    constexpr std::array<uint8_t, 5> kLength300 = {0xC3, 0x00, 0x00, 0x01, 0x2C};
    Device([&](Script& s) {
        ExpectGet(s, "_Model");
        s.Answer(Packet(obex::kRspContinue, {kLength300, DataHeader(obex::kHdrBody, a)}));
        s.Expect(kGetContinuation, "continuation");
        EXPECT_TRUE(DopFiles().empty()) << "a receive needs no temporary file";
        s.Answer(Packet(obex::kRspContinue, {DataHeader(obex::kHdrBody, b)}));
        s.Expect(kGetContinuation, "continuation");
        s.Answer(GetAnswer(c));
    });
    TempFile out;
    ASSERT_EQ(DOPS_Recv(&ctx_, "_Model", out.get(), hwnd()), 1);
    Completion done = Final();
    JoinDevice();
    EXPECT_EQ(done.code, DOPS_OK);
    // A receive reports no record, so lParam is 0.
    EXPECT_EQ(done.lParam, 0);
    // Progress is the received share of the announced 300 bytes: 100/300 gives 33 and 200/300
    // gives 66 after integer division. The final answer adds no progress message.
    EXPECT_EQ(window_.Progress(), (std::vector<int64_t>{33, 66}));
    EXPECT_EQ(out.Content(), Cat({a, b, c}));  // still open: the caller closes it

    // Not found on the dictionary.
    Device([](Script& s) {
        ExpectGet(s, "sound.inf");
        // A bare 0xC4 response of length 3 with no headers. The call was accepted, so the failure
        // arrives as the final code.
        s.Answer(Bytes{0xC4, 0x00, 0x03});
    });
    ASSERT_EQ(DOPS_Recv(&ctx_, "sound.inf", out.get(), hwnd()), 1);
    EXPECT_EQ(Final().code, DOPS_NG);
    JoinDevice();
}

TEST_F(DopsTest, RemovePutsTheNameWithItsZero) {
    OpenConnected();
    // An empty name is refused at the call, and nothing reaches the dictionary.
    EXPECT_EQ(DOPS_Remove(&ctx_, "", hwnd()), 0);
    Device([](Script& s) {
        // The body is "CD001" with its terminating zero, so the Length header says 6.
        s.Expect(kRemoveCd001, "remove");
        s.Answer(kSuccess);
    });
    ASSERT_EQ(DOPS_Remove(&ctx_, "CD001", hwnd()), 1);
    EXPECT_EQ(Final().code, DOPS_OK);
    JoinDevice();

    Device([](Script& s) {
        // The packet's content is not checked here; only the forbidden answer matters.
        s.Read();
        s.Answer(kForbidden);
    });
    ASSERT_EQ(DOPS_Remove(&ctx_, "CD002", hwnd()), 1);
    EXPECT_EQ(Final().code, DOPS_NG);
    JoinDevice();
}

// A SetPath to the root with flags 0x02 comes first. Only after it succeeds does a Put of
// "_SdFormat" follow, with a single zero byte as its body.
TEST_F(DopsTest, FormatSdChangesToTheRootThenPutsSdFormat) {
    OpenConnected();
    Device([](Script& s) {
        s.Expect(kSetPathRoot, "setpath root");
        s.Answer(kSuccess);
        obex::PacketSummary put = ReadPut(s);
        EXPECT_EQ(put.name.value_or(""), "_SdFormat");
        EXPECT_EQ(put.body, Bytes{0});
    });
    ASSERT_EQ(DOPS_FormatSd(&ctx_, hwnd()), 1);
    EXPECT_EQ(Final().code, DOPS_OK);
    JoinDevice();

    // The root refused: no format command follows.
    Device([](Script& s) {
        s.Read();
        s.Answer(kForbidden);
        // Nothing may arrive for 50 ms after the refusal.
        s.ExpectQuiet(50);
    });
    ASSERT_EQ(DOPS_FormatSd(&ctx_, hwnd()), 1);
    EXPECT_EQ(Final().code, DOPS_NG);
    JoinDevice();
}

TEST_F(DopsTest, SetUserIdPutsTheRecordUnchanged) {
    OpenConnected();
    uint8_t id[DOPS_USER_ID_SIZE];
    for (size_t i = 0; i < sizeof id; ++i)
        id[i] = static_cast<uint8_t>(0xF0 + i);  // high bytes travel unchanged
    const Bytes expected(std::begin(id), std::end(id));
    Device([expected](Script& s) {
        obex::PacketSummary put = ReadPut(s);
        EXPECT_EQ(put.name.value_or(""), "_UserId");
        EXPECT_EQ(put.body, expected);
    });
    ASSERT_EQ(DOPS_SetUserId(&ctx_, id, hwnd()), 1);
    // The id is zeroed while the Put may still be in flight. The expected body is unchanged, which
    // shows the record was copied at the call.
    std::memset(id, 0, sizeof id);
    EXPECT_EQ(Final().code, DOPS_OK);
    JoinDevice();
}

// There are three steps: a SetPath with flags 0x00 (create allowed), a Put of "_Unlock" with a
// zero byte, and a Put of "_CName" whose body is the id and the name, each followed by its zero.
TEST_F(DopsTest, StartContentsInThreeSteps) {
    OpenConnected();
    DopsContentName description{};
    std::strcpy(description.id, "CD001");
    std::strcpy(description.name, "My CD");
    Device([this](Script& s) {
        ExpectSetPath(s, "\\_INTERNAL_00\\SOUND\\CD001", 0x00);
        s.Answer(kSuccess);
        obex::PacketSummary unlock = ReadPut(s);
        EXPECT_EQ(unlock.name.value_or(""), "_Unlock");
        EXPECT_EQ(unlock.body, Bytes{0});
        obex::PacketSummary cname = Summary(s.Read());
        EXPECT_EQ(DopFiles().size(), 1u) << "the first command's file is gone";
        s.Answer(kSuccess);
        EXPECT_EQ(cname.name.value_or(""), "_CName");
        EXPECT_EQ(Hex(cname.body), Hex(Cat({Text("CD001", true), Text("My CD", true)})));
    });
    ASSERT_EQ(DOPS_StartContents(&ctx_, "\\_INTERNAL_00\\SOUND\\CD001", &description, hwnd()), 1);
    std::memset(&description, 0, sizeof description);  // kept by the library
    EXPECT_EQ(Final().code, DOPS_OK);
    JoinDevice();

    // "_Unlock" refused: the operation ends there.
    std::strcpy(description.id, "CD002");
    // The SetPath succeeds, "_Unlock" is refused, and no "_CName" may follow within 50 ms.
    Device([](Script& s) {
        s.Read();
        s.Answer(kSuccess);
        s.Read();
        s.Answer(kForbidden);
        s.ExpectQuiet(50);
    });
    ASSERT_EQ(DOPS_StartContents(&ctx_, "\\_SD_00\\SOUND\\CD002", &description, hwnd()), 1);
    EXPECT_EQ(Final().code, DOPS_NG);
    JoinDevice();

    // A description whose string has no zero within its field is refused at the call.
    DopsContentName unterminated;
    // With every byte set to 'A', neither string has a zero inside its field.
    std::memset(&unterminated, 'A', sizeof unterminated);
    EXPECT_EQ(DOPS_StartContents(&ctx_, "\\_SD_00\\SOUND\\CD003", &unterminated, hwnd()), 0);
    // A zero in the id alone is not enough, because the name is still unterminated.
    unterminated.id[8] = '\0';
    EXPECT_EQ(DOPS_StartContents(&ctx_, "\\_SD_00\\SOUND\\CD003", &unterminated, hwnd()), 0);
}

TEST_F(DopsTest, EndContentsSendsOneWhenCancelled) {
    struct Case {
        int32_t cancelled;
        uint8_t body;
    };
    // Any nonzero cancelled value, whether 1, 2 or -1, sends a body of 1; only 0 sends 0.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 1}, {-1, 1}};
    OpenConnected();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cancelled);
        const Bytes expected{c.body};
        Device([expected](Script& s) {
            obex::PacketSummary put = ReadPut(s);
            EXPECT_EQ(put.name.value_or(""), "_Lock");
            EXPECT_EQ(put.body, expected);
        });
        ASSERT_EQ(DOPS_EndContents(&ctx_, hwnd(), c.cancelled), 1);
        EXPECT_EQ(Final().code, DOPS_OK);
        JoinDevice();
    }
}

}  // namespace
}  // namespace dopstest
