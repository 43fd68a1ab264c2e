// Disc images: where each track starts for every kind of sheet, what a broken sheet says,
// and the CD-TEXT of Chinese sheets in UTF-8 and in GBK.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "image_fixture.h"
#include "platform/codepage.h"
#include "player/disc_image.h"
#include "testsupport/temp_env.h"

namespace {

using namespace player;
using playertest::DiscFrames;
using playertest::Pattern;
using playertest::Slice;

constexpr int64_t F = kFramesPerSector;

// Collects each track's start sector in disc order, so a whole layout can be checked with one
// vector comparison.
std::vector<int32_t> Starts(const DiscLayout& d) {
    std::vector<int32_t> s;
    for (const auto& t : d.tracks) {
        s.push_back(t.start);
    }
    return s;
}

// Same walk as Starts, over the track lengths in sectors.
std::vector<int32_t> Lengths(const DiscLayout& d) {
    std::vector<int32_t> s;
    for (const auto& t : d.tracks) {
        s.push_back(t.length);
    }
    return s;
}

// Three tracks of 75, 150 and 300 sectors in one bin: each start is the running sum of the lengths
// before it (0, 75, 225), and the lead-out is the total, 525.
TEST(DiscImage, SingleBinCueGivesTrackStartsLeadOutAndTocText) {
    const auto dir = testsupport::ScratchDir("single");
    const auto sheet = playertest::MakeSingleBinImage(dir, "disc", {75, 150, 300});
    DiscLayout d;
    SheetError e;
    ASSERT_TRUE(LoadDiscImage(sheet, &d, &e)) << e.Text();
    EXPECT_EQ(Starts(d), (std::vector<int32_t>{0, 75, 225}));
    EXPECT_EQ(Lengths(d), (std::vector<int32_t>{75, 150, 300}));
    EXPECT_EQ(d.leadOut, 525);
    // Hexadecimal of LBA + 150: 0x96, 75 + 150 = 0xE1, 375 = 0x177, lead-out 675 = 0x2A3.
    EXPECT_EQ(McdiText(d), "3+96+E1+177+2A3");
    // Reads 10 frames at the first sector of track 2; the test expects the bin to hold Pattern(525
    // * F, 1), so the disc offset equals the file offset.
    EXPECT_EQ(DiscFrames(d, 75 * F, 10), Slice(Pattern(525 * F, 1), 75 * F, 10));
}

// libcdio puts every track of a multi-FILE sheet at sector 0; the player must not.
TEST(DiscImage, MultiFileCuePlacesEachFileAfterTheLast) {
    const auto dir = testsupport::ScratchDir("multi");
    // 25 frames of 4 bytes each are the 100 bytes past sector 10, so file one occupies 11 sectors
    // on the disc.
    const auto one = Pattern(10 * F + 25, 1);  // 10 sectors and 100 bytes: padded to 11
    const auto two = Pattern(20 * F, 2);
    const auto three = Pattern(30 * F, 3);
    playertest::WriteRaw(dir / "one.bin", one);
    playertest::WriteWav(dir / "two.wav", two);
    playertest::WriteRaw(dir / "three.bin", three);
    playertest::WriteBytes(dir / "disc.cue",
                           "FILE \"one.bin\" BINARY\n"
                           "  TRACK 01 AUDIO\n"
                           "    INDEX 01 00:00:00\n"
                           "FILE \"two.wav\" WAVE\n"
                           "  TRACK 02 AUDIO\n"
                           "    INDEX 00 00:00:00\n"
                           "    INDEX 01 00:00:05\n"
                           "FILE \"three.bin\" BINARY\n"
                           "  TRACK 03 AUDIO\n"
                           "    PREGAP 00:00:03\n"
                           "    INDEX 01 00:00:00\n");
    DiscLayout d;
    SheetError e;
    ASSERT_TRUE(LoadDiscImage(dir / "disc.cue", &d, &e)) << e.Text();
    // Track 2 starts at 11 (file one, padded) + 5 (its INDEX 00 pregap) = 16. Track 2 has the 15
    // sectors of two.wav after INDEX 01 plus the 3 generated PREGAP sectors, so it is 18 long and
    // track 3 starts at 34; the lead-out is 34 + 30 = 64.
    EXPECT_EQ(Starts(d), (std::vector<int32_t>{0, 16, 34}));
    EXPECT_EQ(Lengths(d), (std::vector<int32_t>{16, 18, 30}));
    EXPECT_EQ(d.leadOut, 64);
    // The second file's INDEX 01 is its frame 5 * 588; the tail of the first file's last
    // sector and the generated pregap are silence.
    EXPECT_EQ(DiscFrames(d, 16 * F, 50), Slice(two, 5 * F, 50));
    EXPECT_EQ(DiscFrames(d, 10 * F, 25), Slice(one, 10 * F, 25));
    // DiscFrames returns two samples per frame, so 4 frames of silence are 8 zeros.
    EXPECT_EQ(DiscFrames(d, 10 * F + 25, 4), std::vector<int16_t>(8, 0));
    // Sectors 31 to 33 follow file one's 11 and two.wav's 20: these are track 3's generated
    // pregap.
    EXPECT_EQ(DiscFrames(d, 31 * F, 3 * F), std::vector<int16_t>(6 * F, 0));
    EXPECT_EQ(DiscFrames(d, 34 * F, 20), Slice(three, 0, 20));
}

TEST(DiscImage, TocFileGivesTrackStartsAndBigEndianSamples) {
    const auto dir = testsupport::ScratchDir("toc");
    const auto raw = Pattern(50 * F, 4);
    const auto wav = Pattern(10 * F + 100, 5);
    // The raw file is written big-endian, yet the samples must read back equal to Pattern, so the
    // loader has to swap the bytes.
    playertest::WriteRaw(dir / "data.raw", raw, /*bigEndian=*/true);
    playertest::WriteWav(dir / "two.wav", wav);
    playertest::WriteBytes(dir / "disc.toc",
                           "CD_DA\n"
                           "// a comment\n"
                           "CD_TEXT { LANGUAGE_MAP { 0 : EN }\n"
                           "  LANGUAGE 0 { TITLE \"Disc\" PERFORMER \"Band\" } }\n"
                           "TRACK AUDIO\n"
                           "NO COPY\n"
                           "CD_TEXT { LANGUAGE 0 { TITLE \"One\" PERFORMER \"Band\" } }\n"
                           "FILE \"data.raw\" 0 00:00:20\n"
                           "TRACK AUDIO\n"
                           "PREGAP 00:00:02\n"
                           "FILE \"data.raw\" 00:00:20 00:00:30\n"
                           "TRACK AUDIO\n"
                           "SILENCE 00:00:05\n"
                           "START\n"
                           "AUDIOFILE \"two.wav\" 0\n");
    DiscLayout d;
    SheetError e;
    ASSERT_TRUE(LoadDiscImage(dir / "disc.toc", &d, &e)) << e.Text();
    // Track 1 is data.raw's first 20 sectors plus track 2's 2-sector PREGAP, so it is 22 long.
    // Track 2 is 30 sectors of data.raw plus track 3's 5 sectors of SILENCE before START, so it is
    // 35 long. two.wav's 10 sectors and 100 frames pad to 11, which puts the lead-out at 57 + 11 =
    // 68.
    EXPECT_EQ(Starts(d), (std::vector<int32_t>{0, 22, 57}));
    EXPECT_EQ(Lengths(d), (std::vector<int32_t>{22, 35, 11}));
    EXPECT_EQ(d.leadOut, 68);
    // The disc-level CD_TEXT block gives the disc title; the block after NO COPY belongs to the
    // first track.
    EXPECT_EQ(d.title, "Disc");
    EXPECT_EQ(d.tracks[0].title, "One");
    // Track 2's INDEX 01 at sector 22 reads data.raw from its 20-sector offset, after the 2 pregap
    // sectors.
    EXPECT_EQ(DiscFrames(d, 22 * F, 40), Slice(raw, 20 * F, 40));
    EXPECT_EQ(DiscFrames(d, 57 * F, 40), Slice(wav, 0, 40));
}

// One sheet that must be refused. toc picks the TOC parser over the cue parser; line is the
// 1-based line the error must name; says is a fragment the message must contain.
struct BadSheet {
    const char* name;
    bool toc;
    const char* text;
    int line;
    const char* says;
};

const BadSheet kBadSheets[] = {
    {"TrackBeforeFile", false, "TRACK 01 AUDIO\n", 1, "TRACK before any FILE"},
    {"IndexBeforeTrack", false, "FILE \"a.bin\" BINARY\n  INDEX 01 00:00:00\n", 2,
     "INDEX before TRACK"},
    {"SecondsOver59", false, "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:61:00\n", 3,
     "bad time"},
    {"FramesOver74", false, "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:75\n", 3,
     "bad time"},
    {"TrackNumbersRepeat", false,
     "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 01 AUDIO\n"
     "INDEX 01 00:01:00\n",
     4, "must increase"},
    {"UnterminatedTitle", false, "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nTITLE \"half\n", 3,
     "unterminated"},
    {"TrackWithoutIndex01", false,
     "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n", 2,
     "no INDEX 01"},
    {"UnknownFileType", false, "FILE \"a.bin\" NOPE\n", 1, "unknown FILE type"},
    {"TrackNumber100", false, "FILE \"a.bin\" BINARY\nTRACK 100 AUDIO\n", 2, "out of 1..99"},
    {"IndexGoesBack", false,
     "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:02:00\nTRACK 02 AUDIO\n"
     "INDEX 01 00:01:00\n",
     5, "back in time"},
    {"UnknownCommand", false, "FROB 1\n", 1, "unknown command"},
    {"NoTrackAtAll", false, "REM nothing here\n", 1, "no TRACK"},
    {"IndexOutOfOrder", false,
     "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nINDEX 03 00:01:00\n", 4,
     "out of order"},
    {"TocFileBeforeTrack", true, "CD_DA\nFILE \"a.raw\" 0\n", 2, "before TRACK"},
    {"TocBadTime", true, "TRACK AUDIO\nFILE \"a.raw\" 0:61:0\n", 2, "bad time"},
    {"TocOpenCdText", true, "TRACK AUDIO\nCD_TEXT {\n LANGUAGE 0 { TITLE \"x\"\n", 3,
     "without '}'"},
    {"TocEmptyTrack", true, "TRACK AUDIO\nTRACK AUDIO\nFILE \"a.raw\" 0\n", 1, "has no data"},
    {"TocUnknownStatement", true, "TRACK AUDIO\nWOBBLE 3\n", 2, "unknown statement"},
    {"TocStartNotWholeSector", true, "TRACK AUDIO\nSILENCE 1000\nSTART 100\n", 3, "whole sector"},
};

class BadSheetTest : public testing::TestWithParam<BadSheet> {};

TEST_P(BadSheetTest, NamesTheLine) {
    const BadSheet& c = GetParam();
    DiscSheet sheet;
    SheetError e;
    // Parses the text directly under a directory that is never read. No file is opened, so each
    // refusal must come from parsing alone.
    const bool ok = c.toc ? ParseTocFile(c.text, "/nowhere", &sheet, &e)
                          : ParseCueSheet(c.text, "/nowhere", &sheet, &e);
    ASSERT_FALSE(ok);
    EXPECT_EQ(e.line, c.line) << e.Text();
    EXPECT_NE(e.message.find(c.says), std::string::npos) << e.Text();
    // rfind at position 0 is a prefix test: Text() must begin with "line N: ".
    EXPECT_EQ(e.Text().rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << e.Text();
}

// Each instance is named after its case, so a failure reports, for example,
// BadSheetTest.NamesTheLine/TocBadTime.
INSTANTIATE_TEST_SUITE_P(Sheets, BadSheetTest, testing::ValuesIn(kBadSheets),
                         [](const auto& p) { return std::string(p.param.name); });

// These sheets parse cleanly and fail only once the files are checked against them.
TEST(DiscImage, FilesThatDoNotFitTheSheetNameTheirLine) {
    const auto dir = testsupport::ScratchDir("files");
    playertest::WriteRaw(dir / "short.bin", Pattern(10 * F, 1));
    playertest::WriteWav(dir / "mono.wav", Pattern(10 * F, 1), 44100, 1);
    struct Case {
        const char* text;
        int line;
        const char* says;
    } cases[] = {
        {"REM x\nFILE \"missing.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 2,
         "no such file"},
        {"FILE \"short.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\nTRACK 02 AUDIO\n"
         "INDEX 01 00:01:00\n",
         4, "past the file's end"},
        {"FILE \"mono.wav\" WAVE\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n", 1, "not 44.1 kHz stereo"},
    };
    for (const Case& c : cases) {
        // Every case overwrites the same disc.cue in the same folder, next to short.bin and
        // mono.wav.
        playertest::WriteBytes(dir / "disc.cue", c.text);
        DiscLayout d;
        SheetError e;
        ASSERT_FALSE(LoadDiscImage(dir / "disc.cue", &d, &e)) << c.text;
        EXPECT_EQ(e.line, c.line) << e.Text();
        EXPECT_NE(e.message.find(c.says), std::string::npos) << e.Text();
    }
}

// The same Chinese titles written by a tool that saves UTF-8 and by one that saves GBK read
// back as the same ANSI (GBK) bytes.
TEST(DiscImage, ChineseCdTextFromUtf8AndGbkSheets) {
    const auto dir = testsupport::ScratchDir("cdtext");
    const std::string discTitle = "中文专辑";
    const std::string artist = "王菲";
    const std::string song = "红豆";
    // Turns UTF-8 into code page 936 by way of UTF-16. This is how the GBK copy of each sheet is
    // built.
    auto gbk = [](const std::string& utf8) {
        return plat::Utf16ToCodePage(936, plat::Utf8ToUtf16(utf8));
    };
    // The same titles are written once as UTF-8 and once as GBK. Both loads must give the bytes
    // Utf8ToAnsi makes from the UTF-8 text.
    for (bool asGbk : {false, true}) {
        auto enc = [&](const std::string& s) { return asGbk ? gbk(s) : s; };
        const auto sheet = playertest::MakeSingleBinImage(
            dir, asGbk ? "gbk" : "utf8", {75, 75},
            "TITLE \"" + enc(discTitle) + "\"\nPERFORMER \"" + enc(artist) + "\"\n",
            {"    TITLE \"" + enc(song) + "\"\n"});
        DiscLayout d;
        SheetError e;
        ASSERT_TRUE(LoadDiscImage(sheet, &d, &e)) << e.Text();
        EXPECT_EQ(d.title, plat::Utf8ToAnsi(discTitle)) << (asGbk ? "GBK" : "UTF-8");
        EXPECT_EQ(d.performer, plat::Utf8ToAnsi(artist));
        EXPECT_EQ(d.tracks[0].title, plat::Utf8ToAnsi(song));
        // The second track is given no TITLE line, so its title stays empty.
        EXPECT_EQ(d.tracks[1].title, "");
    }
}

TEST(DiscImage, SheetTextRepair) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"Plain ASCII", "Plain ASCII"},
        {"\xE7\xBA\xA2\xE8\xB1\x86", "\xBA\xEC\xB6\xB9"},  // 红豆 in UTF-8 -> GBK
        {"\xBA\xEC\xB6\xB9", "\xBA\xEC\xB6\xB9"},          // already GBK
        {"\xE7\xBA", "\xE7\xBA"},                          // a cut UTF-8 lead is no UTF-8
    };
    for (const Case& c : cases) {
        // The repair turns text that decodes as UTF-8 into ANSI. Text that does not decode is
        // returned unchanged, so a GBK sheet passes through untouched.
        EXPECT_EQ(RepairSheetText(c.in), c.out);
    }
}

}  // namespace

namespace {

// Sheets and image files that are damaged or not what they seem: each is refused with a
// message (or read within bounds), never a crash, a hang or the whole file in memory.
TEST(DiscImage, DamagedAndEnormousImagesAreRefusedWithAMessage) {
    namespace fs = std::filesystem;
    // A valid two-track sheet for disc.bin; several cases pair it with a broken or missing bin.
    const std::string good = "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                             "  TRACK 02 AUDIO\n    INDEX 01 00:01:00\n";
    // Creates an empty file and extends it to `size` without writing its bytes, so a 4 GiB file
    // costs the test almost no disk time.
    auto sparse = [](const fs::path& p, std::uintmax_t size) {
        std::ofstream(p, std::ios::binary).close();
        fs::resize_file(p, size);
    };
    const struct {
        const char* name;
        std::function<void(const fs::path& dir)> make;
        // The loop expects a refusal when false and success when true; every case listed here is
        // false.
        bool loads;  // a usable image after all
    } cases[] = {
        {"SheetCutMidLine",
         [&](const fs::path& d) {
             playertest::WriteRaw(d / "disc.bin", Pattern(150 * F, 1));
             // Removing the last 12 characters leaves the final line as "    INDEX " with no
             // number or time.
             playertest::WriteBytes(d / "disc.cue", good.substr(0, good.size() - 12));
         },
         false},
        {"SheetOfGarbage",
         [](const fs::path& d) {
             std::string g;
             // The bytes are computed from the index alone, so every run sees the same garbage.
             for (int i = 0; i < 6000; ++i)
                 g.push_back(static_cast<char>((i * 2654435761u) >> 13));
             playertest::WriteBytes(d / "disc.cue", g);
         },
         false},
        {"EnormousSheet", [&](const fs::path& d) { sparse(d / "disc.cue", std::uintmax_t{4} << 30); },
         false},
        {"EnormousBin",
         [&](const fs::path& d) {
             // A 4 GiB bin behind a sheet whose tracks would fit in it; the test expects the load
             // to be refused.
             sparse(d / "disc.bin", std::uintmax_t{4} << 30);
             playertest::WriteBytes(d / "disc.cue", good);
         },
         false},
        {"SheetIsAFolder", [](const fs::path& d) { fs::create_directories(d / "disc.cue"); }, false},
        {"SheetLinksToItself",
         [](const fs::path& d) { fs::create_symlink(d / "disc.cue", d / "disc.cue"); }, false},
        {"BinIsAFolder",
         [&](const fs::path& d) {
             fs::create_directories(d / "disc.bin");
             playertest::WriteBytes(d / "disc.cue", good);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case asks for a scratch directory again before making its files.
        const auto dir = testsupport::ScratchDir("hostile-image");
        c.make(dir);
        DiscLayout d;
        SheetError e;
        const bool ok = LoadDiscImage(dir / "disc.cue", &d, &e);
        EXPECT_EQ(ok, c.loads) << e.Text();
        // A refusal must always come with a non-empty message.
        if (!ok)
            EXPECT_FALSE(e.Text().empty());
    }
}

}  // namespace
