// The OBEX side of the emulator: Connect, queries, multi-packet transfers, Abort, names that
// try to leave the storage, one client at a time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include <fstream>

#include "fixture.h"
#include "obex/packet.h"

namespace devsim::testing {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kOk = obex::kRspSuccess;

struct ListedEntry {
    uint8_t attr;
    std::string name;
    bool operator==(const ListedEntry&) const = default;
};

// Walks a "_List" answer the way the product's parser does; fails the test on a bad entry.
std::vector<ListedEntry> ParseListing(const std::vector<uint8_t>& d) {
    std::vector<ListedEntry> out;
    EXPECT_GE(d.size(), 2u);
    if (d.size() < 2)
        return out;
    size_t n = obex::ReadU16(d.data());
    size_t pos = 2;
    for (size_t i = 0; i < n; ++i) {
        EXPECT_LE(pos + 3, d.size());
        if (pos + 3 > d.size())
            return out;
        size_t len = obex::ReadU16(d.data() + pos);
        EXPECT_GT(len, 3u);
        EXPECT_LE(pos + len, d.size());
        if (len <= 3 || pos + len > d.size())
            return out;
        out.push_back({d[pos + 2], std::string(d.begin() + pos + 3, d.begin() + pos + len)});
        pos += len;
    }
    EXPECT_EQ(pos, d.size());
    return out;
}

class Protocol : public DevsimTest {};

TEST_F(Protocol, ConnectAnswerCarriesTheDictionaryFields) {
    struct Case {
        std::vector<std::string> options;
        std::vector<uint8_t> answer;
    };
    const Case cases[] = {
        {{}, {0xA0, 0x00, 0x0A, 0xF0, 0x40, 0x10, 0x00, 0x40, 0x00, 0x60}},
        {{"--no-chunk"}, {0xA0, 0x00, 0x07, 0xF0, 0x40, 0x10, 0x00}},
        {{"--max-packet", "512", "--chunk", "300"},
         {0xA0, 0x00, 0x0A, 0xF0, 0x40, 0x02, 0x00, 0x01, 0x2C, 0x60}},
    };
    for (const auto& c : cases) {
        RestartServer(c.options);
        TestClient client;
        ASSERT_TRUE(client.Open(endpoint_));
        std::vector<uint8_t> req(obex::kConnectRequestLength);
        obex::BuildConnectRequest(req);
        auto a = client.Exchange(req);
        ASSERT_TRUE(a);
        EXPECT_EQ(*a, c.answer);
    }
}

TEST_F(Protocol, ConnectIsTheDictionarysOwnAndComesFirst) {
    StartServer();
    TestClient c;
    ASSERT_TRUE(c.Open(endpoint_));
    EXPECT_EQ(c.SetPath("\\"), obex::kRspForbidden);
    EXPECT_EQ(c.Get("_Model").code, obex::kRspForbidden);
    // A standard OBEX Connect (version 1.0) is not the dictionary's.
    const uint8_t plain[] = {0x80, 0x00, 0x07, 0x10, 0x00, 0x10, 0x00};
    EXPECT_EQ(c.Code(plain), obex::kRspBadRequest);
    ASSERT_TRUE(c.Connect());
    EXPECT_EQ(c.SetPath("\\"), kOk);
    EXPECT_EQ(c.Disconnect(), kOk);
    EXPECT_EQ(c.SetPath("\\"), obex::kRspForbidden);
}

TEST_F(Protocol, ModelRecordFromOptionsOrNone) {
    StartServer();
    auto c = Connected();
    auto r = c.Get("_Model");
    EXPECT_EQ(r.code, kOk);
    EXPECT_EQ(r.data, BuildModelRecord(ModelSpec{}));

    RestartServer({"--model", "MV904,ON,0102"});
    c = Connected();
    // Any folder answers it (the product asks in the card's audio folder too).
    ASSERT_EQ(c.SetPath("\\_SD_00\\SOUND"), kOk);
    r = c.Get("_Model");
    EXPECT_EQ(r.code, kOk);
    EXPECT_EQ(Text(r.data), "MV904 ON 0102 ");

    RestartServer({"--no-model"});
    c = Connected();
    EXPECT_NE(c.Get("_Model").code, kOk);
    EXPECT_NE(c.Get("_Model").code, obex::kRspContinue);
}

TEST_F(Protocol, RootListingShowsTheCardExactlyWhileInserted) {
    StartServer();
    auto c = Connected();
    ASSERT_EQ(c.SetPath("\\"), kOk);
    auto r = c.Get("_List");
    ASSERT_EQ(r.code, kOk);
    EXPECT_EQ(ParseListing(r.data),
              (std::vector<ListedEntry>{{0x10, "_INTERNAL_00"}, {0x10, "_SD_00"}}));

    EXPECT_NE(Ctl({"--no-card"}).find("card: removed"), std::string::npos);
    r = c.Get("_List");
    ASSERT_EQ(r.code, kOk);
    EXPECT_EQ(ParseListing(r.data), (std::vector<ListedEntry>{{0x10, "_INTERNAL_00"}}));
    EXPECT_EQ(c.SetPath("\\_SD_00\\SOUND"), obex::kRspNotFound);
    EXPECT_EQ(c.SetPath("\\_SD_00\\SOUND", false), obex::kRspNotFound);  // never created

    Ctl({"--card"});
    EXPECT_EQ(c.SetPath("\\_SD_00\\SOUND"), kOk);
}

uint64_t U32At(const std::vector<uint8_t>& d, size_t off) {
    return obex::ReadU32(d.data() + off);
}
uint64_t U64At(const std::vector<uint8_t>& d, size_t off) {
    return (U32At(d, off) << 32) | U32At(d, off + 4);
}

TEST_F(Protocol, CapacityPerMediumCountsWholeBlocks) {
    StartServer({"--capacity-internal", "1M", "--capacity-card", "8G"});
    auto c = Connected();
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00"), kOk);
    auto cap = c.Get("_Cap");
    ASSERT_EQ(cap.code, kOk);
    ASSERT_EQ(cap.data.size(), 8u);
    EXPECT_EQ(U32At(cap.data, 0), 1u << 20);
    EXPECT_EQ(U32At(cap.data, 4), (1u << 20) - 4096);  // the SOUND folder takes a block

    // A 5000-byte file in a new folder: two 4096-byte blocks and one for the folder.
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00\\SOUND\\CD001", false), kOk);
    ASSERT_EQ(c.Put("a.bin", Pattern(5000)).code, kOk);
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00"), kOk);
    cap = c.Get("_Cap");
    EXPECT_EQ(U32At(cap.data, 4), (1u << 20) - 4 * 4096);

    // Beyond 4 GiB the answer carries the 64-bit pair.
    ASSERT_EQ(c.SetPath("\\_SD_00"), kOk);
    cap = c.Get("_Cap");
    ASSERT_EQ(cap.code, kOk);
    ASSERT_EQ(cap.data.size(), 24u);
    EXPECT_EQ(U32At(cap.data, 0), 0xFFFFFFFFu);
    EXPECT_EQ(U64At(cap.data, 8), 8ull << 30);
    EXPECT_EQ(U64At(cap.data, 16), (8ull << 30) - 32768);

    // The device root is no memory.
    ASSERT_EQ(c.SetPath("\\"), kOk);
    EXPECT_NE(c.Get("_Cap").code, kOk);
}

TEST_F(Protocol, ListingOfAFolderHasFoldersAndFilesWithAttributes) {
    StartServer();
    auto c = Connected();
    ASSERT_TRUE(c.StartContents("\\_INTERNAL_00\\SOUND\\CD001", "CD001", "One"));
    ASSERT_EQ(c.Put("playlist.htm", "One\r\n").code, kOk);
    ASSERT_EQ(c.EndContents(false), kOk);
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00\\SOUND"), kOk);
    auto r = c.Get("_List");
    ASSERT_EQ(r.code, kOk);
    EXPECT_EQ(ParseListing(r.data),
              (std::vector<ListedEntry>{{0x10, "CD001"}, {0x20, "sound.inf"}}));
    ASSERT_EQ(c.SetPath("CD001"), kOk);  // relative to the current folder
    r = c.Get("_List");
    EXPECT_EQ(ParseListing(r.data), (std::vector<ListedEntry>{{0x20, "playlist.htm"}}));
}

TEST_F(Protocol, LongGetsAndPutsGoInContinuePacketsWithinTheAnnouncedSizes) {
    StartServer();
    auto c = Connected();
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00\\SOUND\\CD001", false), kOk);
    auto data = Pattern(100000, 7);
    auto put = c.Put("trc00001.mv2", data);
    EXPECT_EQ(put.code, kOk);
    EXPECT_EQ(put.packets, 7);  // 16384-byte chunks
    auto get = c.Get("trc00001.mv2");
    EXPECT_EQ(get.code, kOk);
    EXPECT_EQ(get.data, data);
    EXPECT_EQ(get.length, 100000u);
    EXPECT_GT(get.answers, 20);
    EXPECT_LE(get.largestAnswer, obex::kClientMaxPacket);  // what the PC takes

    // Without a chunk size every Put is filled up to the maximum packet length.
    RestartServer({"--no-chunk", "--max-packet", "1000"});
    c = Connected();
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00\\SOUND\\CD001"), kOk);
    put = c.Put("trc00002.mv2", Pattern(5000, 8));
    EXPECT_EQ(put.code, kOk);
    EXPECT_EQ(put.packets, 6);
    EXPECT_EQ(c.Get("trc00002.mv2").data, Pattern(5000, 8));

    // An empty file is sent as a bare End of Body.
    EXPECT_EQ(c.Put("empty.txt", std::vector<uint8_t>{}).code, kOk);
    auto empty = c.Get("empty.txt");
    EXPECT_EQ(empty.code, kOk);
    EXPECT_TRUE(empty.data.empty());
}

TEST_F(Protocol, AbortDropsTransfersAndLeavesNothing) {
    StartServer();
    auto c = Connected();
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00\\SOUND\\CD001", false), kOk);
    // First packet of a long Put, then Abort.
    std::vector<uint8_t> p(obex::kMaxPacketLength);
    obex::PacketBuilder b(p, obex::kOpPut);
    b.AddName("big.mv2").AddU32Header(obex::kHdrLength, 50000);
    b.AddBytesHeader(obex::kHdrBody, Pattern(16000));
    p.resize(b.Finish());
    ASSERT_EQ(c.Code(p), obex::kRspContinue);
    EXPECT_EQ(c.Abort(), kOk);
    EXPECT_EQ(c.Get("big.mv2").code, obex::kRspNotFound);
    EXPECT_FALSE(fs::exists(MediumPath(Medium::kInternal) / "SOUND" / "CD001" / "big.mv2"));
    EXPECT_TRUE(fs::is_empty(root_ / ".staging"));

    // A Get stopped half-way, then the next request is served normally.
    ASSERT_EQ(c.Put("f.bin", Pattern(20000)).code, kOk);
    std::vector<uint8_t> g(obex::kMaxPacketLength);
    g.resize(obex::BuildGetRequest(g, "f.bin"));
    ASSERT_EQ(c.Code(g), obex::kRspContinue);
    EXPECT_EQ(c.Abort(), kOk);
    EXPECT_EQ(c.Get("f.bin").data, Pattern(20000));
    // Abort with nothing in progress is answered too.
    EXPECT_EQ(c.Abort(), kOk);
}

TEST_F(Protocol, NamesThatTryToLeaveTheStorageAreRefusedAndNeverFollowed) {
    StartServer();
    // Something outside the root that an escape would reach.
    fs::path outside = root_.parent_path() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "secret.txt") << "secret";
    // A symbolic link planted inside the storage is not followed either.
    fs::create_directory_symlink(outside, MediumPath(Medium::kInternal) / "SOUND" / "link");

    auto c = Connected();
    const char* badPaths[] = {
        "..",
        "\\..",
        "\\_INTERNAL_00\\..\\..",
        "\\_INTERNAL_00\\SOUND\\..\\..\\..",
        "/tmp",
        "\\_INTERNAL_00/SOUND",
        "\\_INTERNAL_00\\SOUND\\link",
        "\\.staging",
        "\\_INTERNAL_00\\\\SOUND",
    };
    for (const char* path : badPaths) {
        EXPECT_NE(c.SetPath(path), kOk) << path;
        EXPECT_NE(c.SetPath(path, false), kOk) << path << " (create)";
    }
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00\\SOUND"), kOk);
    const char* badNames[] = {
        "..", "../secret.txt", "..\\devsim-state", "a\\b", "a/b", "/etc/passwd", ".", "link"};
    for (const char* name : badNames) {
        EXPECT_NE(c.Get(name).code, kOk) << name;
        EXPECT_NE(c.Put(name, "x").code, kOk) << name;
        EXPECT_NE(c.Remove(name), kOk) << name;
    }
    EXPECT_NE(c.Get("link\\secret.txt").code, kOk);
    // Going up with SetPath's back-up flag stops at the device root.
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> up(16);
        up.resize(
            obex::BuildSetPathRequest(up, obex::kSetPathBackUp | obex::kSetPathNoCreate, 0, ""));
        EXPECT_EQ(c.Code(up), kOk);
    }
    EXPECT_NE(c.Put("x.txt", "x").code, kOk);  // the root holds only the media
    EXPECT_NE(c.Get("devsim-state").code, kOk);

    EXPECT_EQ(fs::directory_iterator(outside)->path().filename(), "secret.txt");
    EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 1);
    EXPECT_TRUE(fs::exists(root_ / "devsim-state"));
    EXPECT_FALSE(fs::exists(root_ / "x.txt"));
}

TEST_F(Protocol, ReservedNamesAreOnlyTakenTheWayTheDictionaryTakesThem) {
    StartServer();
    auto c = Connected();
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00\\SOUND"), kOk);
    EXPECT_EQ(c.Put("_Cap", "x").code, obex::kRspBadRequest);
    EXPECT_EQ(c.Get("_Lock").code, obex::kRspBadRequest);
    EXPECT_EQ(c.Put("sound.inf", "junk").code, obex::kRspForbidden);
    EXPECT_EQ(c.Remove("sound.inf"), obex::kRspForbidden);
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00"), kOk);
    EXPECT_EQ(c.Remove("SOUND"), obex::kRspForbidden);
    ASSERT_EQ(c.SetPath("\\"), kOk);
    EXPECT_EQ(c.Remove("_INTERNAL_00"), obex::kRspForbidden);
    // Bodies of the wrong size.
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00"), kOk);
    EXPECT_EQ(c.Put("_Lock", "01").code, obex::kRspBadRequest);
    EXPECT_EQ(c.Put("_UserId", std::string(16, 'u')).code, obex::kRspBadRequest);
    EXPECT_EQ(c.Put("_Remove", "CD001").code, obex::kRspBadRequest);  // no terminating zero
    EXPECT_TRUE(fs::is_directory(MediumPath(Medium::kInternal) / "SOUND"));
}

TEST_F(Protocol, UserIdIsKeptPerMedium) {
    StartServer();
    auto c = Connected();
    std::string id = std::string("Alice") + std::string(12, '\0');
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00"), kOk);
    EXPECT_EQ(c.Get("_UserId").code, obex::kRspNotFound);
    EXPECT_EQ(c.Put("_UserId", id).code, kOk);
    auto r = c.Get("_UserId");
    EXPECT_EQ(r.code, kOk);
    EXPECT_EQ(Text(r.data), id);
    ASSERT_EQ(c.SetPath("\\_SD_00\\SOUND"), kOk);
    EXPECT_EQ(c.Get("_UserId").code, obex::kRspNotFound);
}

TEST_F(Protocol, OneClientAtATimeAndTheNextAfterItLeaves) {
    StartServer();
    auto first = Connected();
    TestClient second;
    ASSERT_TRUE(second.Open(endpoint_));
    EXPECT_TRUE(second.peer().WaitForEnd());  // turned away
    EXPECT_EQ(first.SetPath("\\_INTERNAL_00"), kOk);

    // The first one goes away in the middle of a Put: nothing of it stays.
    std::vector<uint8_t> p(obex::kMaxPacketLength);
    ASSERT_EQ(first.SetPath("\\_INTERNAL_00\\SOUND"), kOk);
    obex::PacketBuilder b(p, obex::kOpPut);
    b.AddName("half.bin").AddU32Header(obex::kHdrLength, 40000);
    b.AddBytesHeader(obex::kHdrBody, Pattern(8000));
    p.resize(b.Finish());
    ASSERT_EQ(first.Code(p), obex::kRspContinue);
    first.Close();

    // The server may not have seen the first one leave yet; until then it turns others away.
    TestClient third;
    for (int i = 0; i < 500 && !third.open(); ++i) {
        TestClient t;
        if (t.Open(endpoint_) && t.Connect())
            third = std::move(t);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(third.open());
    ASSERT_EQ(third.SetPath("\\_INTERNAL_00\\SOUND"), kOk);
    EXPECT_EQ(third.Get("half.bin").code, obex::kRspNotFound);
    EXPECT_TRUE(fs::is_empty(root_ / ".staging"));
}

TEST_F(Protocol, APcThatSaidDisconnectMakesWayForTheNextAtOnce) {
    // Sessions back to back, as a script running `sonabrix status` in a loop makes them: the
    // next PC connects before the last one's hang-up may have reached the emulator.
    StartServer();
    int turnedAway = 0;
    for (int i = 0; i < 300; ++i) {
        TestClient c;
        ASSERT_TRUE(c.Open(endpoint_));
        if (!c.Connect()) {
            ++turnedAway;
            WaitUntilNoClient();
            continue;
        }
        EXPECT_EQ(c.Disconnect(), kOk);
    }
    EXPECT_EQ(turnedAway, 0);
}

TEST_F(Protocol, PipelinedRequestsWaitUntilTheClientReads) {
    StartServer();
    auto c = Connected();
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00\\SOUND\\CD001", false), kOk);
    ASSERT_EQ(c.Put("big.mv2", Pattern(4 << 20, 3)).code, kOk);
    // The Get and a flood of continuations, none of the answers read.
    std::vector<uint8_t> get(64);
    get.resize(obex::BuildGetRequest(get, "big.mv2"));
    ASSERT_TRUE(c.peer().Write(get));
    std::vector<uint8_t> flood(60 * 1024);
    for (size_t at = 0; at < flood.size();)
        at += obex::BuildGetContinuation(std::span(flood).subspan(at));
    const int fd = c.peer().fd();
    const int flags = fcntl(fd, F_GETFL);
    ASSERT_EQ(fcntl(fd, F_SETFL, flags | O_NONBLOCK), 0);
    size_t written = 0;
    constexpr size_t kOffered = 4 << 20;
    while (written < kOffered) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 1000) == 0)
            break;  // the emulator stopped taking requests
        const size_t from = written % flood.size();
        const ssize_t n = ::send(fd, flood.data() + from, flood.size() - from, MSG_NOSIGNAL);
        ASSERT_GT(n, 0) << std::strerror(errno);
        written += static_cast<size_t>(n);
    }
    EXPECT_LT(written, kOffered) << "the emulator read every request without being read from";
    ASSERT_EQ(fcntl(fd, F_SETFL, flags), 0);
    // Reading makes it go on: the whole file comes, in order.
    std::vector<uint8_t> got;
    for (;;) {
        auto answer = c.peer().ReadPacket();
        ASSERT_TRUE(answer);
        auto summary = obex::SummarizeAnswer(*answer);
        ASSERT_TRUE(summary);
        got.insert(got.end(), summary->body.begin(), summary->body.end());
        if ((*answer)[0] != obex::kRspContinue)
            break;
    }
    EXPECT_EQ(got, Pattern(4 << 20, 3));
}

TEST_F(Protocol, VerboseLogNamesEveryRequest) {
    StartServer();
    auto c = Connected();
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00\\SOUND"), kOk);
    c.Get("_List");
    StopServer();
    ASSERT_GE(log_.size(), 3u);
    EXPECT_NE(log_[0].find("connect"), std::string::npos);
    EXPECT_NE(log_[1].find("setpath \"\\_INTERNAL_00\\SOUND\" flags=02 -> A0 success"),
              std::string::npos)
        << log_[1];
    EXPECT_NE(log_[2].find("get \"_List\" -> A0"), std::string::npos) << log_[2];
}

}  // namespace
}  // namespace devsim::testing
