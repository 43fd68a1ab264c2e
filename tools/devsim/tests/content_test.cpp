// What the dictionary keeps: contents sent, replaced, cancelled and removed the way the
// product's send, delete and format flows drive them; capacity limits; restarts.
#include <gtest/gtest.h>

#include <fstream>

#include "fixture.h"
#include "obex/packet.h"
#include "sample.h"
#include "text.h"

namespace devsim::testing {
namespace {

namespace fs = std::filesystem;

constexpr uint8_t kOk = obex::kRspSuccess;

// Helpers that replay the product's exact order of calls, so each test checks what the catalogue
// and folders look like after a real send or delete flow.
class Contents : public DevsimTest {
  protected:
    // The product's send of one CD folder (its transfer dialog's order of calls).
    void SendCd(TestClient& c, const std::string& root, const std::string& folder,
                const std::string& title, const std::vector<std::vector<uint8_t>>& tracks,
                bool replace = false) {
        std::string audio = root + "\\SOUND";
        std::string path = audio + "\\" + folder;
        // The content is opened before any folder or file is touched, so everything that follows
        // counts as part of it until EndContents.
        ASSERT_TRUE(c.StartContents(path, folder, title));
        // A replace removes the old folder from SOUND while the content is open, which also drops
        // its record; the new folder is then written from scratch.
        if (replace) {
            ASSERT_EQ(c.SetPath(audio), kOk);
            ASSERT_EQ(c.Remove(folder), kOk);
        }
        // With false the folder is created where it is missing, as the full-medium case in the Put
        // test shows; the playlist is written first and begins with the title followed by CRLF.
        ASSERT_EQ(c.SetPath(path, false), kOk);
        ASSERT_EQ(c.Put("playlist.htm", title + "\r\n").code, kOk);
        for (size_t i = 0; i < tracks.size(); ++i) {
            char name[32];
            // Track files are numbered from 1 and padded to five digits, so i = 0 gives
            // "trc00001.mv2".
            std::snprintf(name, sizeof name, "trc%05zu.mv2", i + 1);
            ASSERT_EQ(c.Put(name, tracks[i]).code, kOk);
        }
        // The closing steps re-enter the folder, go back to the medium and list the new folder
        // before the content is closed.
        ASSERT_EQ(c.SetPath(path, false), kOk);
        ASSERT_EQ(c.SetPath(root), kOk);
        ASSERT_EQ(c.SetPath(path), kOk);  // the listing of the new folder
        ASSERT_EQ(c.Get("_List").code, kOk);
        // false commits the content; true cancels it, as the cancel test shows.
        ASSERT_EQ(c.EndContents(false), kOk);
    }

    // The product's deletion of one title (its delete dialog's order of calls).
    void DeleteCd(TestClient& c, const std::string& root, const std::string& folder) {
        std::string audio = root + "\\SOUND";
        // The delete flow opens a content whose title is just the folder name, removes the folder
        // from SOUND, and then closes without cancelling.
        ASSERT_TRUE(c.StartContents(audio + "\\" + folder, folder, folder));
        ASSERT_EQ(c.SetPath(audio), kOk);
        ASSERT_EQ(c.Remove(folder), kOk);
        ASSERT_EQ(c.EndContents(false), kOk);
    }

    // "sound.inf" as the product receives it.
    std::vector<ContentRecord> ReceivedCatalogue(TestClient& c, const std::string& root) {
        EXPECT_EQ(c.SetPath(root + "\\SOUND"), kOk);
        auto r = c.Get("sound.inf");
        // A missing "sound.inf" counts as an empty catalogue rather than a failure.
        if (r.code == obex::kRspNotFound)
            return {};
        EXPECT_EQ(r.code, kOk);
        // The file has to hold whole records; anything left over would mean a record was
        // truncated.
        EXPECT_EQ(r.data.size() % kRecordSize, 0u);
        return DecodeCatalogue(r.data);
    }
};

TEST_F(Contents, SendCreatesTheFolderAndItsRecord) {
    StartServer();
    auto c = Connected();
    const std::string title = "\xCA\xC0\xBD\xE7\xC3\xFB\xC7\xFA";  // GB2312 bytes
    SendCd(c, "\\_INTERNAL_00", "CD001", title, {Pattern(30000, 1), Pattern(12345, 2)});

    // Each record pairs the folder name with the title bytes exactly as sent.
    EXPECT_EQ(ReceivedCatalogue(c, "\\_INTERNAL_00"),
              (std::vector<ContentRecord>{{"CD001", title}}));
    fs::path folder = MediumPath(Medium::kInternal) / "SOUND" / "CD001";
    EXPECT_EQ(fs::file_size(folder / "trc00001.mv2"), 30000u);
    EXPECT_EQ(fs::file_size(folder / "trc00002.mv2"), 12345u);
    // The content name of the folder.
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00\\SOUND\\CD001"), kOk);
    auto cname = c.Get("_CName");
    EXPECT_EQ(cname.code, kOk);
    // "_CName" answers with the folder name and the title, each one followed by a NUL byte.
    EXPECT_EQ(Text(cname.data), "CD001" + std::string(1, '\0') + title + std::string(1, '\0'));
    // The card is untouched.
    EXPECT_TRUE(ReceivedCatalogue(c, "\\_SD_00").empty());

    // The same folder name on the card gets its own record in the card's catalogue, and the
    // internal catalogue keeps its single record.
    SendCd(c, "\\_SD_00", "CD001", "Card CD", {Pattern(70000, 3)});
    EXPECT_EQ(ReceivedCatalogue(c, "\\_SD_00"), (std::vector<ContentRecord>{{"CD001", "Card CD"}}));
    EXPECT_EQ(ReceivedCatalogue(c, "\\_INTERNAL_00").size(), 1u);
}

TEST_F(Contents, ReplaceLeavesOneRecordForTheFolder) {
    StartServer();
    auto c = Connected();
    SendCd(c, "\\_INTERNAL_00", "CD001", "First", {Pattern(1000, 1), Pattern(1000, 2)});
    SendCd(c, "\\_INTERNAL_00", "CD002", "Second", {Pattern(1000, 3)});
    // The product replaces by removing the old folder (and so its record) inside the content.
    SendCd(c, "\\_INTERNAL_00", "CD001", "First", {Pattern(500, 4)}, /*replace=*/true);
    EXPECT_EQ(ReceivedCatalogue(c, "\\_INTERNAL_00"),
              (std::vector<ContentRecord>{{"CD002", "Second"}, {"CD001", "First"}}));
    fs::path folder = MediumPath(Medium::kInternal) / "SOUND" / "CD001";
    EXPECT_FALSE(fs::exists(folder / "trc00002.mv2"));  // the old folder went first
    EXPECT_EQ(fs::file_size(folder / "trc00001.mv2"), 500u);

    // A content closed on a folder that keeps its record replaces the title in place.
    ASSERT_TRUE(c.StartContents("\\_INTERNAL_00\\SOUND\\CD002", "CD002", "Renamed"));
    ASSERT_EQ(c.EndContents(false), kOk);
    EXPECT_EQ(ReceivedCatalogue(c, "\\_INTERNAL_00"),
              (std::vector<ContentRecord>{{"CD002", "Renamed"}, {"CD001", "First"}}));
}

TEST_F(Contents, CancelKeepsTheCatalogueAndRemovesThePartialFolder) {
    StartServer();
    auto c = Connected();
    SendCd(c, "\\_INTERNAL_00", "CD001", "Kept", {Pattern(1000, 1)});
    auto before = ReceivedCatalogue(c, "\\_INTERNAL_00");

    ASSERT_TRUE(c.StartContents("\\_INTERNAL_00\\SOUND\\CD002", "CD002", "Cancelled"));
    ASSERT_EQ(c.Put("playlist.htm", "Cancelled\r\n").code, kOk);
    ASSERT_EQ(c.Put("trc00001.mv2", Pattern(2000)).code, kOk);
    // Cancelling removes the partly written folder and leaves the catalogue exactly as it was.
    ASSERT_EQ(c.EndContents(true), kOk);
    EXPECT_EQ(ReceivedCatalogue(c, "\\_INTERNAL_00"), before);
    EXPECT_FALSE(fs::exists(MediumPath(Medium::kInternal) / "SOUND" / "CD002"));

    // Cancelling on a folder that still has a record keeps the folder the record names.
    ASSERT_TRUE(c.StartContents("\\_INTERNAL_00\\SOUND\\CD001", "CD001", "Other"));
    // This cancel targets a folder whose record still exists, so that folder and its files are
    // kept.
    ASSERT_EQ(c.EndContents(true), kOk);
    EXPECT_EQ(ReceivedCatalogue(c, "\\_INTERNAL_00"), before);
    EXPECT_TRUE(fs::exists(MediumPath(Medium::kInternal) / "SOUND" / "CD001" / "trc00001.mv2"));

    // A "_Lock" with no content open changes nothing.
    EXPECT_EQ(c.EndContents(false), kOk);
    EXPECT_EQ(ReceivedCatalogue(c, "\\_INTERNAL_00"), before);
}

TEST_F(Contents, RemoveTakesTheFolderAndItsRecordOnly) {
    StartServer();
    auto c = Connected();
    SendCd(c, "\\_INTERNAL_00", "CD001", "One", {Pattern(1000, 1)});
    SendCd(c, "\\_INTERNAL_00", "CD002", "Two", {Pattern(1000, 2)});
    SendCd(c, "\\_INTERNAL_00", "CD003", "Three", {Pattern(1000, 3)});
    DeleteCd(c, "\\_INTERNAL_00", "CD002");
    EXPECT_EQ(ReceivedCatalogue(c, "\\_INTERNAL_00"),
              (std::vector<ContentRecord>{{"CD001", "One"}, {"CD003", "Three"}}));
    EXPECT_FALSE(fs::exists(MediumPath(Medium::kInternal) / "SOUND" / "CD002"));
    // Removing what is not there is an error answer.
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00\\SOUND"), kOk);
    // A folder that was already removed is answered NotFound, not success.
    EXPECT_EQ(c.Remove("CD002"), obex::kRspNotFound);
    // A file inside a content folder can be removed too.
    ASSERT_EQ(c.SetPath("CD001"), kOk);
    // Removing a single track file leaves both records alone; only removing a folder takes a
    // record with it.
    EXPECT_EQ(c.Remove("trc00001.mv2"), kOk);
    EXPECT_EQ(ReceivedCatalogue(c, "\\_INTERNAL_00").size(), 2u);
}

TEST_F(Contents, FormatEmptiesTheCardOnly) {
    StartServer();
    auto c = Connected();
    SendCd(c, "\\_INTERNAL_00", "CD001", "Internal", {Pattern(1000, 1)});
    SendCd(c, "\\_SD_00", "CD001", "Card", {Pattern(1000, 2)});
    ASSERT_EQ(c.SetPath("\\_SD_00"), kOk);
    // A user id is 17 bytes (kUserIdSize) and is stored per medium, here under "_SD_00".
    ASSERT_EQ(c.Put("_UserId", std::string(17, 'u')).code, kOk);
    ASSERT_EQ(c.SetPath("\\"), kOk);
    uint8_t zero = 0;
    // The format is requested from the device root, with a one-byte body of zero.
    EXPECT_EQ(c.Put("_SdFormat", std::span(&zero, 1)).code, kOk);

    EXPECT_TRUE(ReceivedCatalogue(c, "\\_SD_00").empty());
    ASSERT_EQ(c.SetPath("\\_SD_00\\SOUND"), kOk);
    // The fresh SOUND folder lists as empty, which is the two zero bytes.
    EXPECT_EQ(c.Get("_List").data, (std::vector<uint8_t>{0, 0}));
    // Formatting also forgets the user id stored for the card.
    EXPECT_EQ(c.Get("_UserId").code, obex::kRspNotFound);
    ASSERT_EQ(c.SetPath("\\_SD_00"), kOk);
    auto cap = c.Get("_Cap");
    // Free is total minus 32768, a single block charged for the new SOUND folder; this follows the
    // one-block-per-folder rule and means the card's block is 32768 bytes.
    EXPECT_EQ(obex::ReadU32(cap.data.data() + 4), obex::ReadU32(cap.data.data()) - 32768);
    EXPECT_EQ(ReceivedCatalogue(c, "\\_INTERNAL_00").size(), 1u);

    Ctl({"--no-card"});
    ASSERT_EQ(c.SetPath("\\"), kOk);
    // With the card out, the format is answered NotFound.
    EXPECT_EQ(c.Put("_SdFormat", std::span(&zero, 1)).code, obex::kRspNotFound);
}

TEST_F(Contents, PutsThatDoNotFitAreRefusedWithNothingHalfWritten) {
    StartServer({"--capacity-internal", "64K"});
    auto c = Connected();
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00\\SOUND\\CD001", false), kOk);
    ASSERT_EQ(c.Put("old.mv2", Pattern(8192, 1)).code, kOk);
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00"), kOk);
    uint64_t freeBefore = obex::ReadU32(c.Get("_Cap").data.data() + 4);
    // With 4096-byte blocks: SOUND and CD001 take one block each and the 8192-byte file takes two,
    // so free is 65536 - 16384 = 49152.
    ASSERT_EQ(freeBefore, 65536u - 4 * 4096);  // SOUND, CD001, two blocks of data
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00\\SOUND\\CD001"), kOk);

    struct Case {
        const char* what;
        size_t size;
        // declareLength decides whether the Put announces its length up front, so it is refused at
        // the start, or leaves the emulator to find the overflow while receiving.
        bool declareLength;
    };
    const Case cases[] = {
        {"announced too long", freeBefore + 1, true},
        {"too long, found while receiving", freeBefore + 4096, false},
    };
    for (const auto& k : cases) {
        auto r = c.Put("big.mv2", Pattern(k.size, 2), k.declareLength);
        EXPECT_EQ(r.code, obex::kRspDatabaseFull) << k.what;
        EXPECT_FALSE(fs::exists(MediumPath(Medium::kInternal) / "SOUND" / "CD001" / "big.mv2"))
            << k.what;
        // A refused Put leaves nothing behind in staging either.
        EXPECT_TRUE(fs::is_empty(root_ / ".staging")) << k.what;
    }
    // Replacing a file may use the space the old one frees; exactly full fits.
    EXPECT_EQ(c.Put("old.mv2", Pattern(freeBefore + 8192, 3)).code, kOk);
    EXPECT_EQ(c.Get("old.mv2").data, Pattern(freeBefore + 8192, 3));
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00"), kOk);
    EXPECT_EQ(obex::ReadU32(c.Get("_Cap").data.data() + 4), 0u);
    // A full medium makes no new folder either.
    EXPECT_EQ(c.SetPath("\\_INTERNAL_00\\SOUND\\CD002", false), obex::kRspDatabaseFull);
}

TEST_F(Contents, RestartKeepsContentsCardAndSettings) {
    StartServer({"--capacity-internal", "10M", "--model", "MV904,OF,0102"});
    {
        auto c = Connected();
        SendCd(c, "\\_INTERNAL_00", "CD001", "Persisted", {Pattern(3000, 1)});
        ASSERT_EQ(c.SetPath("\\_INTERNAL_00"), kOk);
        ASSERT_EQ(c.Put("_UserId", std::string(17, 'k')).code, kOk);
    }
    // The card is pulled through the control socket, and that change is kept in the state file.
    Ctl({"--no-card"});
    RestartServer();  // no options: what was set stays
    auto c = Connected();
    EXPECT_EQ(ReceivedCatalogue(c, "\\_INTERNAL_00"),
              (std::vector<ContentRecord>{{"CD001", "Persisted"}}));
    // The model given as "MV904,OF,0102" comes back with each field followed by a space.
    EXPECT_EQ(c.Get("_Model").data, Bytes("MV904 OF 0102 "));
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00"), kOk);
    // The first u32 of "_Cap" is the total capacity: 10M is 10 << 20 bytes.
    EXPECT_EQ(obex::ReadU32(c.Get("_Cap").data.data()), 10u << 20);
    EXPECT_EQ(Text(c.Get("_UserId").data), std::string(17, 'k'));
    EXPECT_EQ(c.SetPath("\\_SD_00"), obex::kRspNotFound);

    // "--card" at restart puts the card back, and its SOUND folder is still there.
    RestartServer({"--card"});
    c = Connected();
    EXPECT_EQ(c.SetPath("\\_SD_00\\SOUND"), kOk);
}

TEST_F(Contents, SampleCatalogueHoldsGb2312TitlesAndIsShownByLs) {
    // Seeding fills three records on internal memory and two on the card.
    StartServer({"--seed-sample"});
    auto c = Connected();
    auto internal = ReceivedCatalogue(c, "\\_INTERNAL_00");
    ASSERT_EQ(internal.size(), 3u);
    EXPECT_EQ(internal[0].folder, "CD001");
    // Sample titles are stored as code page 936 bytes; TitleForDisplay turns them back into the
    // original text for the terminal.
    EXPECT_EQ(internal[0].title, SampleText("世界名曲精选"));
    EXPECT_EQ(TitleForDisplay(internal[0].title), "世界名曲精选");
    EXPECT_EQ(ReceivedCatalogue(c, "\\_SD_00").size(), 2u);
    ASSERT_EQ(c.SetPath("\\_INTERNAL_00\\SOUND\\CD001"), kOk);
    auto playlist = c.Get("playlist.htm");
    EXPECT_EQ(Text(playlist.data).substr(0, internal[0].title.size() + 2),
              internal[0].title + "\r\n");

    // The report shows each record as the folder name, two spaces, then the title in display form.
    std::string report = Report();
    EXPECT_NE(report.find("CD001  世界名曲精选"), std::string::npos) << report;
    EXPECT_NE(report.find("CD002  儿童故事（上）"), std::string::npos) << report;

    // Seeding again leaves titles that are there alone.
    RestartServer({"--seed-sample"});
    c = Connected();
    EXPECT_EQ(ReceivedCatalogue(c, "\\_INTERNAL_00"), internal);
}

}  // namespace
}  // namespace devsim::testing
