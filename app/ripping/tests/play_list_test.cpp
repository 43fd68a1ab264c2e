// The CD information and its per-disc store: identity, formats, byte cuts, the store files.
#include "ripfront/play_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include <filesystem>
#include <fstream>

#include "base/app_paths.h"
#include "platform/codepage.h"
#include "testsupport/temp_env.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A file that cannot be opened gives an empty string, which the
// store tests then compare against the expected contents.
std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The store names its files after this checksum, so Crc32 must match the reflected zip polynomial;
// an empty input gives zero.
TEST(PlayListFormats, Crc32IsTheZipChecksum) {
    EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);  // the standard check value
    EXPECT_EQ(Crc32(""), 0u);
}

TEST(PlayListFormats, DurationTexts) {
    // Under an hour the text is m:ss with the minutes unpadded. From 3600 seconds it is h:mm:ss,
    // and the hours are unpadded too, so 36000 gives "10:00:00".
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "0:00"},        {59, "0:59"},        {599, "9:59"},
        {600, "10:00"},     {3599, "59:59"},     {3600, "1:00:00"},
        {35999, "9:59:59"}, {36000, "10:00:00"}, {359999, "99:59:59"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(DurationText(seconds), text) << seconds;
}

TEST(PlayListFormats, EstimateTexts) {
    // The text is seconds times rate times 128 bytes, zero-padded to at least seven digits: 179 *
    // 32 * 128 = 733184 gives "0733184", and 4000 * 4096 = 16384000 keeps all eight digits. Unlike
    // Estimate, it adds no extra second.
    EXPECT_EQ(EstimateText(179, 32), "0733184");
    EXPECT_EQ(EstimateText(179, 16), "0366592");
    EXPECT_EQ(EstimateText(0, 32), "0000000");
    EXPECT_EQ(EstimateText(4000, 32), "16384000");
}

TEST(PlayListFormats, SerializedStringPrefixes) {
    struct Case {
        std::size_t length;
        std::string prefix;
    };
    // Lengths up to 254 take a single byte. From 255, a 0xFF marker and a little-endian 16-bit
    // length follow. From 0xFFFE, the prefix is 0xFF, then 0xFFFF, then a 32-bit length, so 70000
    // = 0x00011170 gives FF FF FF 70 11 01 00.
    const Case cases[] = {
        {0, std::string("\x00", 1)},
        {254, "\xFE"},
        {255, std::string("\xFF\xFF\x00", 3)},
        {0xFFFD, "\xFF\xFD\xFF"},
        {0xFFFE, std::string("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
        {70000, std::string("\xFF\xFF\xFF\x70\x11\x01\x00", 7)},
    };
    for (const Case& c : cases) {
        const std::string text(c.length, 'T');
        const std::string bytes = SerializeString(text);
        EXPECT_EQ(bytes.substr(0, c.prefix.size()), c.prefix) << c.length;
        EXPECT_EQ(bytes.size(), c.prefix.size() + c.length);
        std::string back;
        ASSERT_TRUE(DeserializeString(bytes, &back)) << c.length;
        EXPECT_EQ(back, text);
        // Dropping the last byte must make every form fail to read back, so a payload shorter than
        // its prefix promises is caught.
        EXPECT_FALSE(DeserializeString(bytes.substr(0, bytes.size() - 1), &back)) << c.length;
    }
    // A wide string (0xFF 0xFFFE, then its own prefix and UTF-16LE characters) reads as ANSI.
    std::string back;
    // The eight bytes hold the 0xFF marker, FE FF, a one-byte count of 2 and four bytes of
    // UTF-16LE text. The two-byte marker with nothing after it must fail.
    ASSERT_TRUE(DeserializeString(std::string("\xFF\xFE\xFF\x02"
                                              "A\0B\0",
                                              8),
                                  &back));
    EXPECT_EQ(back, "AB");
    EXPECT_FALSE(DeserializeString(std::string("\xFF\xFE", 2), &back));
}

TEST(PlayListFormats, NameAndTitleByteCuts) {
    CPlayList list;
    // A row must exist before SetTrackName can keep a name for it.
    list.SetTrackCount(1);
    const std::string lead = "\xB0\xA1";  // one GBK character
    const struct {
        std::string name;
        std::size_t kept;
    } cases[] = {
        {std::string(200, 'a'), 200},
        {std::string(201, 'a'), 200},
        {std::string(199, 'a') + lead, 199},  // byte 200 would be the first half
        {std::string(198, 'a') + lead + "b", 200},
    };
    // Names keep at most 200 bytes and never end on the first half of a double-byte character.
    // With 199 'a' plus the pair, byte 200 would be the pair's lead, so both halves go and 199
    // bytes remain. With 198 'a', the pair fills bytes 199 and 200, and only "b" is cut.
    for (const auto& c : cases) {
        list.SetTrackName(0, c.name, true);
        EXPECT_EQ(list.Track(0).name, c.name.substr(0, c.kept)) << c.name.size();
    }
    // With 127 'a' ahead of the pair, the title keeps exactly those 127 bytes and drops the pair
    // whole instead of splitting it.
    list.SetTitle(std::string(127, 'a') + lead, true);
    EXPECT_EQ(list.Title().size(), 127u);
}

TEST(PlayListFormats, EstimateCountsTickedTracksWithOneSecondMore) {
    CPlayList list;
    list.SetTrackCount(3);
    list.SetDuration(0, 179);
    list.SetDuration(1, 60);
    list.SetDuration(2, 1000);
    list.SetTicked(0, true);
    list.SetTicked(2, true);
    // Only the ticked tracks 0 and 2 count, each with one second added: (179 + 1) + (1000 + 1) =
    // 1181 seconds at 4096 bytes per second for rate 32, or 2048 for rate 16. The unticked
    // 60-second track adds nothing.
    EXPECT_EQ(list.Estimate(32), (180 + 1001) * 4 * 1024);
    EXPECT_EQ(list.Estimate(16), (180 + 1001) * 2 * 1024);
    EXPECT_EQ(list.TickedCount(), 2);
}

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each test gets its own scratch data folder, so stores never carry over between tests.
        data_ = testsupport::ScratchDir("data");
        dataText_ = PathText(data_);
    }
    // A list for the disc `toc` with tracks, store ready and the stored edits applied.
    std::uint32_t Open(CPlayList& list, const std::string& toc, int tracks = 3) {
        // InitStore must run before the TOC is set and LoadStored reads the store. The returned
        // value is LoadStored's code.
        EXPECT_TRUE(list.InitStore(dataText_));
        list.SetTocText(toc);
        const std::uint32_t rc = list.LoadStored();
        // Rows are added only when loading restored none, so rows brought back from the store are
        // not replaced.
        if (list.TrackCount() == 0)
            list.SetTrackCount(tracks);
        return rc;
    }
    fs::path data_;
    std::string dataText_;
};

TEST_F(StoreTest, TheSameEditsComeBackWhenTheDiscReturns) {
    const std::string toc = "1+150+20000+40000+60000";
    {
        CPlayList list;
        ASSERT_EQ(Open(list, toc), 0u);
        // The title is converted to the ANSI code page, the form in which the list holds its text.
        list.SetTitle(plat::Utf8ToAnsi("我的唱片"), true);
        list.SetTrackName(1, "Second", true);
        // Only edits flagged true are stored, so track 2's name is not written, and after
        // reopening that row is blank and unflagged.
        list.SetTrackName(2, "not stored", false);
        // skipped starts true so the test can see SaveEdits clear it when something is written.
        bool skipped = true;
        EXPECT_EQ(list.SaveEdits(&skipped), 0u);
        EXPECT_FALSE(skipped);
        EXPECT_EQ(list.TrackCount(), 0);  // a save clears the list
    }
    CPlayList again;
    ASSERT_EQ(Open(again, toc), 0u);
    EXPECT_EQ(again.Title(), plat::Utf8ToAnsi("我的唱片"));
    EXPECT_TRUE(again.TitleStored());
    EXPECT_EQ(again.Track(1).name, "Second");
    EXPECT_TRUE(again.Track(1).nameStored);
    EXPECT_EQ(again.Track(2).name, "");
    EXPECT_FALSE(again.Track(2).nameStored);

    // The files are where and as the store keeps them.
    char id[16];
    // The disc id is the TOC text's CRC-32 as eight upper-case hex digits. It names both the TOC
    // file under CDDB/TOC, which holds the serialized TOC text, and the title file under CDDB.
    std::snprintf(id, sizeof id, "%08X", Crc32(toc));
    EXPECT_EQ(ReadBytes(data_ / "CDDB" / "TOC" / (std::string(id) + ".toc")), SerializeString(toc));
    const std::string cdl = ReadBytes(data_ / "CDDB" / (std::string(id) + ".cdl"));
    ASSERT_EQ(cdl.size(), kTitleFileSize);
    // The title file always has the fixed size kTitleFileSize and begins with a 16-byte header.
    EXPECT_EQ(cdl.substr(0, 16), std::string("Sonabrix_CDDB_\x01\x00", 16));
    // Track 1's name is expected 201 bytes past offset 145, ended by a zero byte.
    EXPECT_EQ(cdl.substr(145 + 201, 7), std::string("Second\0", 7));
}

// `text` with four bytes appended that give it the CRC-32 `target` (the register is run
// backwards from the target to find the table entries, then forwards to find the bytes).
std::string WithCrc(std::string text, std::uint32_t target) {
    // This is the standard reflected CRC-32 table. The top bytes of its 256 entries are all
    // different, so each search below matches exactly one entry.
    std::uint32_t table[256];
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[i] = c;
    }
    std::uint32_t indices[4];
    // Undoing the final inversion gives the register value that must be reached after the four
    // appended bytes.
    std::uint32_t reg = ~target;
    // Each forward step computes (reg >> 8) ^ table[j], so the target's top byte names the last
    // entry XORed in. XORing that entry out and shifting left recovers the earlier register except
    // its low byte, which the forward pass chooses later.
    for (int step = 3; step >= 0; --step) {
        std::uint32_t j = 0;
        while ((table[j] >> 24) != (reg >> 24))
            ++j;
        indices[step] = j;
        reg = (reg ^ table[j]) << 8;
    }
    // Starting from the real register after `text`, each appended byte is chosen so that (register
    // ^ byte) & 0xFF equals the wanted index. The register then follows the backward path to the
    // target.
    reg = ~Crc32(text);
    for (std::uint32_t j : indices) {
        text.push_back(static_cast<char>((reg ^ j) & 0xFF));
        reg = (reg >> 8) ^ table[j];
    }
    return text;
}

TEST_F(StoreTest, DiscsWithTheSameCrcGetTheirOwnFilesAndAreToldApart) {
    const std::string tocA = "1+150+33333";
    // The forged TOC text has tocA's CRC, and so its disc id, but different text.
    const std::string tocB = WithCrc("2+150+44444+", Crc32(tocA));
    ASSERT_EQ(Crc32(tocB), Crc32(tocA));
    ASSERT_NE(tocA, tocB);

    CPlayList a;
    ASSERT_EQ(Open(a, tocA, 1), 0u);
    a.SetTrackName(0, "disc A", true);
    ASSERT_EQ(a.SaveEdits(), 0u);
    CPlayList b;
    ASSERT_EQ(Open(b, tocB, 1), 0u);
    b.SetTrackName(0, "disc B", true);
    ASSERT_EQ(b.SaveEdits(), 0u);

    char id[16];
    std::snprintf(id, sizeof id, "%08X", Crc32(tocA));
    CPlayList againA, againB;
    ASSERT_EQ(Open(againA, tocA, 1), 0u);
    ASSERT_EQ(Open(againB, tocB, 1), 0u);
    EXPECT_EQ(againA.Track(0).name, "disc A");
    EXPECT_EQ(againB.Track(0).name, "disc B");
    // Although both discs share one id, each reopens with its own name. The first disc saved keeps
    // the plain id as its file name.
    EXPECT_EQ(HostPath(againA.TocFilePath()).filename().string(), std::string(id) + ".toc");
    // The second disc's name carries the time stamp.
    const std::string second = HostPath(againB.TocFilePath()).filename().string();
    EXPECT_EQ(second.size(), std::string("XXXXXXXX_YYYYMMDDHHMMSS.toc").size()) << second;
    EXPECT_EQ(second.substr(0, 9), std::string(id) + "_");
}

TEST_F(StoreTest, ATitleFileWithAWrongHeaderIsRefusedAndKept) {
    const std::string toc = "1+150+5555";
    CPlayList list;
    ASSERT_EQ(Open(list, toc), 0u);
    const fs::path cdl = HostPath(list.TitleFilePath());
    list.SetTrackName(0, "x", true);
    ASSERT_EQ(list.SaveEdits(), 0u);

    // This header is not the store's own. Loading refuses it with kErrStoreTitleHeader, saving
    // refuses it too, and the file's bytes stay exactly as written here.
    const std::string foreign = "Somebody_else\x02" + std::string(100, 'z');
    {
        std::ofstream out(cdl, std::ios::binary | std::ios::trunc);
        out << foreign;
    }
    CPlayList other;
    EXPECT_EQ(Open(other, toc), kErrStoreTitleHeader);
    other.SetTrackName(0, "edited", true);
    EXPECT_EQ(other.SaveEdits(), kErrStoreTitleHeader);
    EXPECT_EQ(ReadBytes(cdl), foreign);
}

TEST_F(StoreTest, AMalformedTocFileStopsTheSearch) {
    const std::string toc = "1+150+6666";
    CPlayList list;
    ASSERT_TRUE(list.InitStore(dataText_));
    char id[16];
    std::snprintf(id, sizeof id, "%08X", Crc32(toc));
    // The one-byte prefix 0x20 promises 32 bytes, but only five follow, so the file cannot hold a
    // TOC text. LoadStored then answers kErrStoreTocFormat instead of going on.
    std::ofstream(data_ / "CDDB" / "TOC" / (std::string(id) + ".toc"), std::ios::binary) << "\x20"
                                                                                            "short";
    list.SetTocText(toc);
    EXPECT_EQ(list.LoadStored(), kErrStoreTocFormat);
}

TEST_F(StoreTest, NothingFlaggedOrNoStoreWritesNothing) {
    CPlayList list;
    // InitStore is never called, so SaveEdits answers 0 but reports skipped, and no CDDB folder is
    // made.
    list.SetTocText("1+150+777");
    list.SetTrackCount(1);
    list.SetTrackName(0, "edited", true);
    bool skipped = false;
    EXPECT_EQ(list.SaveEdits(&skipped), 0u);  // store not initialised
    EXPECT_TRUE(skipped);
    EXPECT_FALSE(fs::exists(data_ / "CDDB"));

    CPlayList plain;
    ASSERT_EQ(Open(plain, "1+150+777"), 0u);
    // The store is ready, but the only edit is unflagged, so there is nothing to write and the
    // save is skipped again.
    plain.SetTrackName(0, "from the disc", false);
    EXPECT_EQ(plain.SaveEdits(&skipped), 0u);
    EXPECT_TRUE(skipped);
}

TEST_F(StoreTest, ForgettingDeletesBothFiles) {
    CPlayList list;
    ASSERT_EQ(Open(list, "1+150+888"), 0u);
    const fs::path toc = HostPath(list.TocFilePath());
    const fs::path cdl = HostPath(list.TitleFilePath());
    // Both files exist right after Open, before any save, so loading a new disc already creates
    // them.
    ASSERT_TRUE(fs::exists(toc));
    ASSERT_TRUE(fs::exists(cdl));
    EXPECT_EQ(list.ForgetStoredFiles(), 0u);
    EXPECT_FALSE(fs::exists(toc));
    EXPECT_FALSE(fs::exists(cdl));
}

TEST_F(StoreTest, UnusableStoreFolder) {
    // A plain file named CDDB takes the place of the store folder, so InitStore fails and the
    // state becomes Unusable. An empty data path fails as well.
    std::ofstream(data_ / "CDDB") << "a file where the folder belongs";
    CPlayList list;
    EXPECT_FALSE(list.InitStore(dataText_));
    EXPECT_EQ(list.GetStoreState(), CPlayList::StoreState::Unusable);
    EXPECT_FALSE(CPlayList().InitStore(""));
}

// The title file of a disc with stored edits replaced by something damaged or foreign: cut
// short, garbage, enormous (a sparse 4 GiB file), a link to a file elsewhere, a folder.
// Loading and saving answer a store code or work on what is readable; nothing crashes, a file
// that is not a title file is not written over, and nothing is written through a link.
TEST_F(StoreTest, DamagedOrForeignTitleFilesAreNotWrittenOver) {
    // The outside file lives in a separate scratch folder and is rewritten each round, so any
    // write through the link shows up as changed text.
    const fs::path outsideDir = testsupport::ScratchDir("outside");
    const fs::path outside = outsideDir / "notes.txt";
    const std::string outsideText = "somebody else's file\n";
    const struct {
        const char* name;
        bool mayBeRewritten;  // still a title file of ours: a save may write it whole again
        std::function<void(const fs::path& cdl, const std::string& good)> make;
    } cases[] = {
        {"Truncated", true,
         [](const fs::path& cdl, const std::string& good) {
             // Half of a good file still begins with the store's header, which is why this case
             // may be written whole again.
             std::ofstream(cdl, std::ios::binary | std::ios::trunc) << good.substr(0, good.size() / 2);
         }},
        {"Garbage", false,
         [](const fs::path& cdl, const std::string&) {
             std::string g;
             for (int i = 0; i < 3000; ++i)
                 g.push_back(static_cast<char>((i * 2654435761u) >> 11));
             std::ofstream(cdl, std::ios::binary | std::ios::trunc) << g;
         }},
        {"Enormous", false,
         [](const fs::path& cdl, const std::string&) {
             fs::remove(cdl);
             std::ofstream(cdl, std::ios::binary).close();
             // A 4 GiB sparse file, whose size can be compared afterwards without reading it.
             fs::resize_file(cdl, std::uintmax_t{4} << 30);
         }},
        {"LinkElsewhere", false,
         [&](const fs::path& cdl, const std::string&) {
             fs::remove(cdl);
             fs::create_symlink(outside, cdl);
         }},
        {"Folder", false,
         [](const fs::path& cdl, const std::string&) {
             fs::remove(cdl);
             fs::create_directories(cdl / "inside");
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(outside, std::ios::binary | std::ios::trunc) << outsideText;
        // Each case gets its own TOC text (4100, 4200 and so on), so its files never meet those of
        // earlier rounds.
        const std::string toc = "1+150+" + std::to_string(4000 + ++n * 100);
        fs::path cdl;
        std::string good;
        {
            CPlayList list;
            ASSERT_EQ(Open(list, toc), 0u);
            cdl = HostPath(list.TitleFilePath());
            list.SetTitle("Stored title", true);
            list.SetTrackName(0, "stored name", true);
            ASSERT_EQ(list.SaveEdits(), 0u);
            // The good bytes are the saved title file, which the Truncated case cuts in half.
            good = ReadBytes(cdl);
        }
        c.make(cdl, good);
        // The kind, size and (for small files) the bytes are taken before reopening. Size is read
        // only for regular files, and contents of 64 KiB or more are not read at all.
        const auto kind = fs::symlink_status(cdl).type();
        const std::uintmax_t size = fs::is_regular_file(fs::symlink_status(cdl)) ? fs::file_size(cdl) : 0;
        const std::string small = size && size < 65536 ? ReadBytes(cdl) : std::string();

        CPlayList other;
        // Open's code is not checked, because a case may answer a store code or load whatever is
        // readable.
        Open(other, toc);  // a store code or what could be read; never a crash
        other.SetTrackName(0, "edited", true);
        const std::uint32_t saved = other.SaveEdits();
        EXPECT_EQ(ReadBytes(outside), outsideText) << "written through the link";
        // For a file that is not a title file of ours, the save must fail and leave its kind, size
        // and small contents as they were.
        if (!c.mayBeRewritten) {
            EXPECT_NE(saved, 0u);
            EXPECT_EQ(fs::symlink_status(cdl).type(), kind);
            if (size) {
                EXPECT_EQ(fs::file_size(cdl), size);
            }
            if (!small.empty()) {
                EXPECT_TRUE(ReadBytes(cdl) == small);
            }
        }
    }
}

// Beside a disc's TOC file, under a name with the same disc id that is looked at first, a
// file that cannot be one: a pipe nobody writes to, or an enormous sparse file. The lookup
// neither waits on the pipe nor reads the giant, and the disc's stored edits come back.
TEST_F(StoreTest, PipesAndGiantsAmongTheTocFilesAreNotRead) {
    // A FIFO that no one opens for writing makes a blocking open for reading wait. The other case
    // is a 4 GiB sparse file.
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
    } cases[] = {
        {"Pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"Enormous",
         [](const fs::path& p) {
             std::ofstream(p, std::ios::binary).close();
             fs::resize_file(p, std::uintmax_t{4} << 30);
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case uses its own TOC text (9100, 9200), so the two rounds keep separate files.
        const std::string toc = "1+150+" + std::to_string(9000 + ++n * 100);
        fs::path tocFile;
        {
            CPlayList list;
            ASSERT_EQ(Open(list, toc), 0u);
            list.SetTitle("Stored title", true);
            ASSERT_EQ(list.SaveEdits(), 0u);
            tocFile = HostPath(list.TocFilePath());
        }
        // "-" sorts before "." and "_": this name is looked at before the disc's own file.
        const std::string id = tocFile.stem().string().substr(0, 8);
        const fs::path foreign = tocFile.parent_path() / (id + "-x.toc");
        c.make(foreign);

        CPlayList again;
        // The lookup must pass over the foreign file and still find the disc's own file, giving
        // back both its title and its path.
        EXPECT_EQ(Open(again, toc), 0u);
        EXPECT_EQ(again.Title(), "Stored title");
        EXPECT_EQ(HostPath(again.TocFilePath()), tocFile);
        // The foreign file is removed so the next case's folder holds no leftover.
        fs::remove(foreign);
    }
}

}  // namespace
}  // namespace sonabrix
