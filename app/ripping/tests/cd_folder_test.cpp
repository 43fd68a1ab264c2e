// The CD folder of a send: measured track files and "playlist.htm".
#include "ripfront/cd_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/app_paths.h"
#include "testsupport/temp_env.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& p, std::size_t size) {
    std::ofstream out(p, std::ios::binary);
    out << std::string(size, 'm');
}

std::string ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Tracks named "Tn" of `seconds`, estimates at 32, file names as ReadCd sets them.
void Fill(CPlayList& list, const std::vector<int>& seconds) {
    list.SetTrackCount(static_cast<int>(seconds.size()));
    for (int i = 0; i < list.TrackCount(); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "trc%05d.mv2", i + 1);
        list.SetFileName(i, name);
        list.SetTrackName(i, std::string("T").append(std::to_string(i + 1)), false);
        list.SetDuration(i, seconds[static_cast<std::size_t>(i)]);
        list.SetSizeText(i, EstimateText(seconds[static_cast<std::size_t>(i)], 32), 9);
        list.SetTicked(i, true);
    }
}

TEST(CdFolder, BlockRounding) {
    const struct {
        std::uint64_t bytes;
        std::uint32_t block;
        std::uint64_t rounded;
    } cases[] = {
        {0, 4096, 0},       {1, 4096, 4096},          {4096, 4096, 4096},
        {4097, 4096, 8192}, {0x4000, 0x4000, 0x4000}, {5, 0, 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundUpToBlocks(c.bytes, c.block), c.rounded) << c.bytes << "/" << c.block;
}

TEST(CdFolder, MeasuringReplacesEstimatesOfTickedTracksOnly) {
    const fs::path dir = testsupport::ScratchDir("cdfolder");
    CPlayList list;
    Fill(list, {179, 60, 30});
    list.SetTicked(1, false);
    EXPECT_EQ(list.Track(0).sizeText, "0733184");  // before measuring
    WriteFile(dir / "TRC00001.MV2", 8192);         // names compare without regard to case
    WriteFile(dir / "trc00002.mv2", 100);          // not ticked: neither measured nor counted
    // trc00003.mv2 is missing: it keeps its estimate and adds nothing.
    MeasureTrackFiles(list, PathText(dir) + "/", BlockSizes{4096, 0x4000});
    EXPECT_EQ(list.Track(0).sizeText, "8192");
    EXPECT_EQ(list.Track(1).sizeText, EstimateText(60, 32));
    EXPECT_EQ(list.Track(2).sizeText, EstimateText(30, 32));
    EXPECT_EQ(list.InternalTotal(), 8192.0);  // a multiple adds itself, not a block more
    EXPECT_EQ(list.CardTotal(), 16384.0);
}

TEST(CdFolder, PlaylistLinesAndTotals) {
    const fs::path dir = testsupport::ScratchDir("cdfolder");
    CPlayList list;
    Fill(list, {179, 61, 3600});
    list.SetTicked(1, false);
    list.SetTrackName(0, "A\tB\rC\nD", true);  // the device splits lines and fields
    list.SetTotals(100, 200);
    ASSERT_TRUE(WritePlaylist(list, PathText(dir / "new" / "sub"), "Title\r\nTwo", {4096, 0x4000}));
    const std::string text = ReadBytes(dir / "new" / "sub" / "playlist.htm");
    EXPECT_EQ(text,
              "Title  Two\r\n"
              "A B C D\ttrc00001.mv2\t2:59\t0733184\r\n"
              "T3\ttrc00003.mv2\t1:00:00\t14745600\r\n");
    EXPECT_EQ(list.Title(), "Title\r\nTwo");  // the list keeps the box's text
    EXPECT_EQ(list.InternalTotal(), 100.0 + 4096);
    EXPECT_EQ(list.CardTotal(), 200.0 + 0x4000);
}

TEST(CdFolder, PlaylistSizeLimit) {
    // 99 tracks with the longest fields leave room for a title of 58 bytes: the title is what
    // makes the file exactly the limit, and one byte more.
    const fs::path dir = testsupport::ScratchDir("cdfolder");
    CPlayList big;
    Fill(big, std::vector<int>(99, 36000));
    for (int i = 0; i < 99; ++i) {
        big.SetTrackName(i, std::string(200, 'n'), false);
        big.SetSizeText(i, "1234567890", 10);
    }
    const std::size_t withoutTitle = PlaylistText(big).size();
    ASSERT_LT(withoutTitle, kPlaylistLimit);
    const std::string title(kPlaylistLimit - withoutTitle, 't');
    EXPECT_TRUE(WritePlaylist(big, PathText(dir), title, {}));
    EXPECT_EQ(fs::file_size(dir / "playlist.htm"), kPlaylistLimit);
    EXPECT_FALSE(WritePlaylist(big, PathText(dir), title + "t", {}));
}

TEST(CdFolder, AFolderThatCannotBeMadeFails) {
    const fs::path dir = testsupport::ScratchDir("cdfolder");
    WriteFile(dir / "file", 1);
    CPlayList list;
    Fill(list, {10});
    EXPECT_FALSE(WritePlaylist(list, PathText(dir / "file" / "below"), "t", {}));
}

}  // namespace
}  // namespace sonabrix
