// The queries on the wire, and the parsers of their answers.
#include <gtest/gtest.h>

#include <cstring>

#include "dops_fixture.h"

namespace dopstest {
namespace {

// SetPath "\_INTERNAL_00" with flags 0x02 (do not create), and Get "_Cap".
constexpr std::array<uint8_t, 36> kSetPathInternal = {
    0x85, 0x00, 0x24, 0x02, 0x00, 0x01, 0x00, 0x1F, 0x00, '\\', 0x00, '_',
    0x00, 'I',  0x00, 'N',  0x00, 'T',  0x00, 'E',  0x00, 'R',  0x00, 'N',
    0x00, 'A',  0x00, 'L',  0x00, '_',  0x00, '0',  0x00, '0',  0x00, 0x00};
constexpr std::array<uint8_t, 16> kGetCap = {0x83, 0x00, 0x10, 0x01, 0x00, 0x0D, 0x00, '_',
                                             0x00, 'C',  0x00, 'a',  0x00, 'p',  0x00, 0x00};
// SetPath of the root: an empty Name, flags 0x02.
constexpr std::array<uint8_t, 8> kSetPathRoot = {0x85, 0x00, 0x08, 0x02, 0x00, 0x01, 0x00, 0x03};

// One listing entry for Listing: an attribute byte and a name written without a terminating zero.
struct Entry {
    uint8_t attribute;
    std::string name;
};

// A listing as the dictionary writes it.
Bytes Listing(const std::vector<Entry>& entries, int count = -1) {
    Bytes b;
    uint16_t n = count < 0 ? static_cast<uint16_t>(entries.size()) : static_cast<uint16_t>(count);
    b.push_back(static_cast<uint8_t>(n >> 8));
    b.push_back(static_cast<uint8_t>(n));
    for (const Entry& e : entries) {
        // The length covers its own two bytes, the attribute and the name. For example "CD001"
        // gives 3 + 5 = 8.
        size_t length = 3 + e.name.size();
        b.push_back(static_cast<uint8_t>(length >> 8));
        b.push_back(static_cast<uint8_t>(length));
        b.push_back(e.attribute);
        b.insert(b.end(), e.name.begin(), e.name.end());
    }
    return b;
}

// Four answer sizes are checked. Eight bytes are read as big-endian 32-bit total and free, so 00
// 00 10 00 is 4096. With 24 bytes the last 16 give a 64-bit pair and the leading FF bytes are
// ignored. With 12 bytes only the first 8 count. Seven bytes are refused.
TEST_F(DopsTest, CapacityAnswers) {
    struct Case {
        const char* what;
        Bytes answer;
        int64_t code;
        uint64_t total, free;
    };
    const Case cases[] = {
        {"8 bytes", {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x08, 0x00}, DOPS_OK, 4096, 2048},
        {"24 bytes: the 64-bit pair wins",
         {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x01,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00},
         DOPS_OK,
         0x100000000ull,
         0x80000000ull},
        {"12 bytes: the 32-bit pair",
         {0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x12, 0x34, 0x56, 0x78},
         DOPS_OK,
         0x10000,
         0x1000},
        {"7 bytes", {0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x08}, DOPS_NG, 0, 0},
    };
    OpenConnected();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes answer = c.answer;
        Device([answer](Script& s) {
            s.Expect(kSetPathInternal, "setpath");
            s.Answer(kSuccess);
            s.Expect(kGetCap, "get");
            s.Answer(GetAnswer(answer));
        });
        ASSERT_EQ(DOPS_GetCapacity(&ctx_, "\\_INTERNAL_00", hwnd()), 1);
        Completion done = Final();
        JoinDevice();
        EXPECT_EQ(done.code, c.code);
        // A failed parse posts lParam 0 rather than a pointer to a result.
        if (c.code != DOPS_OK) {
            EXPECT_EQ(done.lParam, 0);
            continue;
        }
        // The completion points at the context's own result record, so the values are read
        // straight from ctx_.result.
        ASSERT_EQ(done.lParam, reinterpret_cast<plat::LPARAM>(&ctx_.result));
        const auto* record = reinterpret_cast<const DopsResult*>(done.lParam);
        EXPECT_EQ(record->capacity.total, c.total);
        EXPECT_EQ(record->capacity.free, c.free);
    }
}

// The answer comes in two body parts. The client fetches the continuation and joins them into the
// same 4096/2048 result as the single eight-byte answer, and a query posts no progress messages
// for the parts.
TEST_F(DopsTest, QueryAnswerInPartsGoesOnWithoutProgressMessages) {
    OpenConnected();
    Device([](Script& s) {
        s.Expect(kSetPathInternal, "setpath");
        s.Answer(kSuccess);
        s.Expect(kGetCap, "get");
        s.Answer(Packet(obex::kRspContinue, {DataHeader(obex::kHdrBody, Bytes{0, 0, 0x10, 0})}));
        s.Expect(kGetContinuation, "continuation");
        s.Answer(GetAnswer({0, 0, 8, 0}));
    });
    ASSERT_EQ(DOPS_GetCapacity(&ctx_, "\\_INTERNAL_00", hwnd()), 1);
    EXPECT_EQ(Final().code, DOPS_OK);
    JoinDevice();
    EXPECT_EQ(ctx_.result.capacity.total, 4096u);
    EXPECT_EQ(ctx_.result.capacity.free, 2048u);
    EXPECT_TRUE(window_.Progress().empty());
}

// A forbidden folder change ends the query there. The peer's quiet period shows no Get follows.
TEST_F(DopsTest, RefusedFolderEndsAQueryWith20) {
    OpenConnected();
    Device([](Script& s) {
        s.Read();
        s.Answer(kForbidden);
        s.ExpectQuiet(50);  // no Get follows
    });
    ASSERT_EQ(DOPS_GetCName(&ctx_, "\\_SD_00\\SOUND\\CD009", hwnd()), 1);
    EXPECT_EQ(Final().code, DOPS_NG);
    JoinDevice();
}

// The card counts as present only when an entry's name is exactly "_SD_00", matched
// case-sensitively and at full length. An empty name, a count larger than the entries sent, or a
// cut entry ends the walk with DOPS_NG.
TEST_F(DopsTest, CardPresenceFromTheRootListing) {
    struct Case {
        const char* what;
        Bytes listing;
        int64_t code;
    };
    Bytes truncated = Listing({{0x10, "_INTERNAL_00"}, {0x10, "_SD_00"}});
    // Dropping the last byte cuts the final entry, which is the card's.
    truncated.resize(truncated.size() - 1);
    const Case cases[] = {
        {"card", Listing({{0x10, "_INTERNAL_00"}, {0x10, "_SD_00"}}), DOPS_OK},
        {"lower case is no card", Listing({{0x10, "_INTERNAL_00"}, {0x10, "_sd_00"}}), DOPS_NG},
        {"longer name", Listing({{0x10, "_SD_000"}}), DOPS_NG},
        {"no entries", Listing({}), DOPS_NG},
        {"empty name ends the walk", Listing({{0x10, ""}, {0x10, "_SD_00"}}), DOPS_NG},
        {"more entries counted than sent", Listing({{0x10, "_INTERNAL_00"}}, 2), DOPS_NG},
        {"cut in the card's entry", truncated, DOPS_NG},
        {"empty answer", {}, DOPS_NG},
    };
    OpenConnected();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes listing = c.listing;
        Device([listing](Script& s) {
            s.Expect(kSetPathRoot, "setpath root");
            s.Answer(kSuccess);
            ExpectGet(s, "_List");
            s.Answer(GetAnswer(listing));
        });
        ASSERT_EQ(DOPS_IsSdAvailable(&ctx_, hwnd()), 1);
        Completion done = Final();
        EXPECT_EQ(done.code, c.code);
        // This query reports presence only through the code, so even success posts lParam 0.
        EXPECT_EQ(done.lParam, 0);
        JoinDevice();
    }
}

TEST_F(DopsTest, GetListWritesTheListingIntoTheCallersFile) {
    OpenConnected();
    const Bytes listing = Listing({{0x10, "CD001"}, {0x20, "playlist.htm"}});
    Device([listing](Script& s) {
        ExpectSetPath(s, "\\_SD_00\\SOUND\\CD001", obex::kSetPathNoCreate);
        s.Answer(kSuccess);
        ExpectGet(s, "_List");
        s.Answer(GetAnswer(listing));
    });
    // The file starts with 5 bytes of other data, and the listing must still land at offset 0.
    TempFile out(Pattern(5));  // the listing is written from the start
    ASSERT_EQ(DOPS_GetList(&ctx_, "\\_SD_00\\SOUND\\CD001", out.get(), hwnd()), 1);
    Completion done = Final();
    JoinDevice();
    EXPECT_EQ(done.code, DOPS_OK);
    EXPECT_EQ(done.lParam, 0);
    EXPECT_EQ(out.Content(), listing);

    uint16_t count = 0;
    // Walks the written file with the public list parser, using the same format that Listing
    // builds.
    ASSERT_EQ(DOPS_StartFileList(out.get(), &count), 1);
    ASSERT_EQ(count, 2);
    uint8_t attribute = 0;
    char name[128];
    ASSERT_EQ(DOPS_GetNextFileList(out.get(), &attribute, name, sizeof name), 1);
    EXPECT_STREQ(name, "CD001");
    EXPECT_EQ(attribute, 0x10);
    ASSERT_EQ(DOPS_GetNextFileList(out.get(), &attribute, name, sizeof name), 1);
    EXPECT_STREQ(name, "playlist.htm");
    EXPECT_EQ(attribute, 0x20);
}

// Each file holds a count of 1 and then one entry. The case "CD001" has length 8 = 3 + 5; a 6-byte
// buffer holds the five characters and the terminator, while 5 bytes are too few. Lengths of 3 or
// less and cut entries all fail.
TEST(FileListTest, EntriesThatDoNotFitOrAreCutShortFailTheWalk) {
    struct Case {
        const char* what;
        Bytes entry;  // after the count
        size_t buffer;
        bool ok;
    };
    const Case cases[] = {
        {"name exactly fills the buffer", {0x00, 0x08, 0x01, 'C', 'D', '0', '0', '1'}, 6, true},
        {"buffer one byte short", {0x00, 0x08, 0x01, 'C', 'D', '0', '0', '1'}, 5, false},
        {"empty name (length 3)", {0x00, 0x03, 0x01}, 128, false},
        {"length 2", {0x00, 0x02, 0x01}, 128, false},
        {"length 1", {0x00, 0x01, 0x01}, 128, false},
        {"length 0", {0x00, 0x00, 0x01}, 128, false},
        {"name cut short", {0x00, 0x08, 0x01, 'C', 'D'}, 128, false},
        {"no attribute byte", {0x00, 0x08}, 128, false},
        {"nothing", {}, 128, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile f(Cat({Bytes{0x00, 0x01}, c.entry}));
        uint16_t count = 0;
        ASSERT_EQ(DOPS_StartFileList(f.get(), &count), 1);
        EXPECT_EQ(count, 1);
        uint8_t attribute = 0;
        // Eight guard bytes of 'x' beyond the declared size detect any write past the buffer.
        std::vector<char> name(c.buffer + 8, 'x');
        EXPECT_EQ(DOPS_GetNextFileList(f.get(), &attribute, name.data(), c.buffer), c.ok);
        if (c.ok) {
            EXPECT_STREQ(name.data(), "CD001");
            EXPECT_EQ(attribute, 0x01);
        }
        // Never written past the buffer it was given.
        for (size_t i = c.buffer; i < name.size(); ++i)
            EXPECT_EQ(name[i], 'x') << i;
    }
    // A one-byte file cannot hold the two-byte count, so Start fails.
    TempFile one(Bytes{0x00});
    uint16_t count = 7;
    EXPECT_EQ(DOPS_StartFileList(one.get(), &count), 0);
    EXPECT_EQ(DOPS_StartFileList(nullptr, &count), 0);
    EXPECT_EQ(DOPS_StartFileList(one.get(), nullptr), 0);
    uint8_t attribute;
    char name[8];
    EXPECT_EQ(DOPS_GetNextFileList(nullptr, &attribute, name, sizeof name), 0);
}

// The second round works only if Start rewinds the file and clears the end-of-file flag left by
// the failed read of round one.
TEST(FileListTest, StartRewindsAndClearsTheEndOfFile) {
    TempFile f(Listing({{0x05, "A"}}));
    char name[8];
    uint8_t attribute;
    uint16_t count;
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(DOPS_StartFileList(f.get(), &count), 1);
        ASSERT_EQ(DOPS_GetNextFileList(f.get(), &attribute, name, sizeof name), 1);
        EXPECT_EQ(DOPS_GetNextFileList(f.get(), &attribute, name, sizeof name), 0);  // at the end
    }
}

// The answer holds an id of at most 8 characters and a name of at most 128, so 9 and 129 fail. Two
// zero bytes give an empty id and name, while a single byte or an oversized answer fails. A name
// missing its final zero is still accepted.
TEST(ContentNameTest, AnswerParsing) {
    struct Case {
        const char* what;
        Bytes answer;
        bool ok;
        std::string id, name;
    };
    const std::string name128(128, 'n');
    const Case cases[] = {
        {"12 bytes", Cat({Text("CD001", true), Text("My CD", true)}), true, "CD001", "My CD"},
        {"8-character id", Cat({Text("ABCDEFGH", true), Text("x", true)}), true, "ABCDEFGH", "x"},
        {"9-character id", Cat({Text("ABCDEFGHI", true), Text("x", true)}), false, "", ""},
        {"128-byte name", Cat({Text("CD002", true), Text(name128, true)}), true, "CD002", name128},
        {"129-byte name", Cat({Text("", true), Text(name128 + "n", true)}), false, "", ""},
        {"two zeros", {0, 0}, true, "", ""},
        {"one byte", {0}, false, "", ""},
        {"139 bytes", Cat({Text("CD003", true), Bytes(133, 'a')}), false, "", ""},
        {"name without its zero", Cat({Text("CD001", true), Text("My CD")}), true, "CD001",
         "My CD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile f(c.answer);
        DopsContentName record;
        // Filling the record with 0x55 first shows that the parser zero-pads both fields after the
        // text, instead of leaving old bytes.
        std::memset(&record, 0x55, sizeof record);
        ASSERT_EQ(DOPS_RetrieveCName(f.get(), &record), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(std::string(record.id), c.id);
        EXPECT_EQ(std::string(record.name), c.name);
        // Zero-padded.
        for (size_t i = c.id.size(); i < sizeof record.id; ++i)
            EXPECT_EQ(record.id[i], 0);
        for (size_t i = c.name.size(); i < sizeof record.name; ++i)
            EXPECT_EQ(record.name[i], 0);
    }
}

TEST_F(DopsTest, ContentNameOfAFolder) {
    OpenConnected();
    Device([](Script& s) {
        ExpectSetPath(s, "\\_INTERNAL_00\\SOUND\\CD001", obex::kSetPathNoCreate);
        s.Answer(kSuccess);
        ExpectGet(s, "_CName");
        s.Answer(GetAnswer(Cat({Text("CD001", true), Text("My CD", true)})));
    });
    ASSERT_EQ(DOPS_GetCName(&ctx_, "\\_INTERNAL_00\\SOUND\\CD001", hwnd()), 1);
    Completion done = Final();
    JoinDevice();
    ASSERT_EQ(done.code, DOPS_OK);
    ASSERT_EQ(done.lParam, reinterpret_cast<plat::LPARAM>(&ctx_.result));
    const auto* record = reinterpret_cast<const DopsResult*>(done.lParam);
    EXPECT_STREQ(record->contentName.id, "CD001");
    EXPECT_STREQ(record->contentName.name, "My CD");

    // The same folder answered with a 9-character id, which the parser refuses, so the request
    // ends with DOPS_NG.
    Device([](Script& s) {
        s.Read();
        s.Answer(kSuccess);
        s.Read();
        s.Answer(GetAnswer(Cat({Text("CD0010000", true), Text("x", true)})));
    });
    ASSERT_EQ(DOPS_GetCName(&ctx_, "\\_INTERNAL_00\\SOUND\\CD001", hwnd()), 1);
    EXPECT_EQ(Final().code, DOPS_NG);
    JoinDevice();
}

// GetUserId sends only the Get for the current folder. The answer must be at least 17 bytes; extra
// bytes are ignored and only the first 17 are kept.
TEST_F(DopsTest, UserIdOfTheCurrentFolder) {
    struct Case {
        const char* what;
        Bytes answer;
        int64_t code;
    };
    // Nine characters and eight zero bytes make the 17-byte answer.
    const Bytes id17 = Cat({Text("Zhang Wei"), Bytes(8, 0)});
    const Case cases[] = {
        {"17 bytes", id17, DOPS_OK},
        {"16 bytes", Bytes(id17.begin(), id17.begin() + 16), DOPS_NG},
        {"18 bytes: the first 17", Cat({id17, Bytes{0xEE}}), DOPS_OK},
    };
    OpenConnected();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes answer = c.answer;
        Device([answer](Script& s) {
            ExpectGet(s, "_UserId");  // no folder change first
            s.Answer(GetAnswer(answer));
        });
        ASSERT_EQ(DOPS_GetUserId(&ctx_, hwnd()), 1);
        Completion done = Final();
        JoinDevice();
        ASSERT_EQ(done.code, c.code);
        if (c.code == DOPS_OK) {
            ASSERT_EQ(done.lParam, reinterpret_cast<plat::LPARAM>(&ctx_.result));
            // Only DOPS_USER_ID_SIZE bytes are compared, so in the 18-byte case the trailing byte
            // is shown not to matter.
            EXPECT_EQ(0, std::memcmp(ctx_.result.userId, id17.data(), DOPS_USER_ID_SIZE));
        }
    }
}

}  // namespace
}  // namespace dopstest
