// The rules a send follows before it touches the dictionary: the size a CD takes, the free
// space check in bytes and in shown tenths of a megabyte, the PC-side content name, the
// content descriptor, and which files of the PC folder go out.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "base/app_paths.h"
#include "testsupport/temp_env.h"
#include "transfer/send_dlg.h"
#include "transfer/transfer_flows.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;

TEST(SendRules, SizeEstimateCountsTextsRoundedFilesAndThreeBlocks) {
    CPlayList list;
    list.SetTitle("AB", false);
    list.SetTrackCount(2);
    list.SetTrackName(0, "x", false);
    list.SetFileName(0, "trc00001.mv2");
    list.SetDuration(0, 10);
    list.SetTicked(0, true);
    list.SetTrackName(1, "not sent", false);
    list.SetFileName(1, "trc00002.mv2");
    list.SetDuration(1, 500);
    list.SetTicked(1, false);
    const struct {
        int bitRate;
        std::uint32_t block;
        std::uint64_t expected;
    } cases[] = {
        // title 2 + 2; texts 1+1 + 12+1 + 7+1; file 11 s * 4 KiB = 45056 (whole blocks), its 5
        // digits + 2; three blocks.
        {32, 4096, 4 + 23 + 45056 + 7 + 3 * 4096},
        // long play: 22528 rounded up to 24576.
        {16, 4096, 4 + 23 + 24576 + 7 + 3 * 4096},
        // the card's 32 KiB blocks: 65536.
        {32, 32768, 4 + 23 + 65536 + 7 + 3 * 32768},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SendSizeEstimate(list, list.Title(), c.bitRate, c.block), c.expected)
            << c.bitRate << " " << c.block;
}

TEST(SendRules, FreeSpaceIsCheckedInBytesAndInShownTenths) {
    constexpr std::uint64_t kMb = 1048576;
    const struct {
        std::uint64_t estimate;
        std::uint64_t free;
        bool tooBig;
    } cases[] = {
        {kMb, kMb - 1, true},                        // a byte short
        {kMb, kMb, false},                           // exactly
        {kMb + kMb / 100, kMb + kMb / 20, true},     // fits, but 1.1MB needed shows above 1.0MB
        {kMb + kMb / 100, kMb + kMb / 10 + 1000, false},  // 1.1MB needed, 1.1MB shown free
        {0, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TooBigForFreeSpace(c.estimate, c.free), c.tooBig) << c.estimate << " " << c.free;
}

TEST(SendRules, PcContentNameFollowsTheGreatestSentNumber) {
    const fs::path dir = testsupport::ScratchDir("content-name");
    const fs::path file = dir / "Sonabrix_Cn.cfg";
    const struct {
        const char* settings;
        bool ok;
        const char* name;
    } cases[] = {
        {"[anna:Settings]\r\n", true, "CD001"},
        {"[anna:Settings]\r\nSendToDicCD004=T\r\nSendToSdCD002=CD002\r\n", true, "CD005"},
        {"[anna:Settings]\r\nSendToSdCD010=CD001\r\nOther999=x\r\n", true, "CD011"},
        {"[ben:Settings]\r\nSendToDicCD050=T\r\n", true, "CD001"},  // another user's
        {"[anna:Settings]\r\nSendToDicCD100=T\r\n", false, ""},     // no number left
    };
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.settings;
        std::string name;
        EXPECT_EQ(PcContentName("anna", PathText(file), &name), c.ok) << c.settings;
        if (c.ok) {
            EXPECT_EQ(name, c.name) << c.settings;
        }
    }
    std::string name;
    EXPECT_FALSE(PcContentName("anna", PathText(dir / "missing.cfg"), &name));
}

TEST(SendRules, DescriptorCutsAndZeroPadsBothFields) {
    const std::string title(140, 'T');
    const DopsContentName d = MakeContentDescriptor("CD001", title);
    EXPECT_STREQ(d.id, "CD001");
    EXPECT_EQ(std::strlen(d.name), 128u);
    for (std::size_t i = 6; i < sizeof d.id; ++i)
        EXPECT_EQ(d.id[i], 0);
    static_assert(sizeof(DopsContentName) == DOPS_RECORD_SIZE);
    const DopsContentName longId = MakeContentDescriptor("ABCDEFGHIJ", "t");
    EXPECT_STREQ(longId.id, "ABCDEFGH");
    EXPECT_STREQ(longId.name, "t");
}

TEST(SendRules, OnlyThePlaylistAndTrackFilesGoOutInNameOrder) {
    const fs::path dir = testsupport::ScratchDir("send-queue");
    for (const char* name : {"trc00002.mv2", "playlist.htm", "PLAYLIST.HTM", "trc00001.MV2",
                             "notes.txt", "trc.mv2.bak"})
        std::ofstream(dir / name) << "x";
    fs::create_directories(dir / "sub.mv2");
    std::vector<std::string> names;
    for (const auto& [name, path] : SendQueue(PathText(dir) + "/")) {
        names.push_back(name);
        EXPECT_EQ(fs::path(path), dir / name);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"playlist.htm", "trc00001.MV2", "trc00002.mv2"}));
}

}  // namespace
}  // namespace sonabrix
