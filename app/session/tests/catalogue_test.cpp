// The CD folder slots, the title catalogue read from "sound.inf", the rows of the title
// lists, and the sent-to-card marks of the PC contents.
#include "session/catalogue.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/app_paths.h"
#include "base/settings.h"
#include "platform/codepage.h"
#include "test_files.h"
#include "testsupport/temp_env.h"

namespace sonabrix {
namespace {

using testing::FileWith;

// "prefix" followed by the number (built by append: GCC 12 warns falsely on "x" + to_string).
std::string Numbered(const char* prefix, int n) {
    std::string s(prefix);
    s.append(std::to_string(n));
    return s;
}

// One 180-byte record: folder name in 48 bytes, title in 132, both zero-padded.
std::string Record(const std::string& folder, const std::string& title) {
    // Fields longer than 48 or 132 bytes are cut to fit, and shorter ones leave zero bytes behind
    // them. For example, "Ode" occupies bytes 48 to 50.
    std::string r(kContentRecordSize, '\0');
    r.replace(0, std::min<std::size_t>(folder.size(), 48), folder.substr(0, 48));
    r.replace(48, std::min<std::size_t>(title.size(), 132), title.substr(0, 132));
    return r;
}

// CD001 to CD100 map to slots 0 to 99. The prefix is case-sensitive, leading zeros are optional
// ("CD7" is 6), and out-of-range, malformed or overflowing numbers give -1.
TEST(CdSlotTable, FolderNamesMapToSlots) {
    const struct {
        const char* folder;
        int slot;
    } cases[] = {
        {"CD001", 0},  {"CD100", 99}, {"CD042", 41}, {"CD7", 6},    {"CD000", -1},
        {"CD101", -1}, {"cd001", -1}, {"Cd001", -1}, {"CD", -1},    {"CD01x", -1},
        {"XD001", -1}, {"", -1},      {"CD-01", -1}, {"CD 01", -1}, {"CD99999999999", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCdSlotTable::SlotOfFolder(c.folder), c.slot) << c.folder;
    EXPECT_EQ(CCdSlotTable::FolderOfSlot(0), "CD001");
    EXPECT_EQ(CCdSlotTable::FolderOfSlot(99), "CD100");
    // Slot 100 is past the table, so there is no folder name.
    EXPECT_EQ(CCdSlotTable::FolderOfSlot(100), "");
}

// Each medium has its own slots, and a non-CD folder such as README is never stored. ListUsed
// orders by slot: CD003 is added before CD001 but listed after it.
TEST(CdSlotTable, OperationsKeepTheMediaApart) {
    CCdSlotTable t;
    t.Add(Medium::Internal, "CD003", "Third");
    t.Add(Medium::Internal, "CD001", "First");
    t.Add(Medium::Card, "CD002", "On the card");
    t.Add(Medium::Internal, "README", "ignored");

    EXPECT_EQ(t.ListUsed(Medium::Internal), (std::vector<std::string>{"CD001", "CD003"}));
    EXPECT_EQ(t.ListUsed(Medium::Card), (std::vector<std::string>{"CD002"}));
    EXPECT_EQ(t.GetTitle(Medium::Internal, "CD003"), "Third");
    EXPECT_EQ(t.GetTitle(Medium::Card, "CD003"), "");
    EXPECT_EQ(t.GetTitle(Medium::Internal, "README"), "");
    // The lowest unused slot wins. Internal uses slots 0 and 2, so slot 1 (CD002) is free; the
    // card uses only slot 1, so CD001 is free.
    EXPECT_EQ(t.FirstFreeFolder(Medium::Internal), "CD002");
    EXPECT_EQ(t.FirstFreeFolder(Medium::Card), "CD001");

    EXPECT_EQ(t.FindByTitle(Medium::Internal, "Third"), "CD003");
    EXPECT_EQ(t.FindByTitle(Medium::Internal, "third"), "");  // case matters
    EXPECT_EQ(t.FindByTitle(Medium::Card, "Third"), "");
    // Only titles are compared: the first unused slot answers an empty title.
    EXPECT_EQ(t.FindByTitle(Medium::Internal, ""), "CD002");

    // A removed slot becomes free again and is the first one offered.
    t.Remove(Medium::Internal, "CD001");
    EXPECT_EQ(t.ListUsed(Medium::Internal), (std::vector<std::string>{"CD003"}));
    EXPECT_EQ(t.GetTitle(Medium::Internal, "CD001"), "");
    EXPECT_EQ(t.FirstFreeFolder(Medium::Internal), "CD001");
}

// With all 100 slots taken there is no free folder, and an empty title finds nothing because no
// unused slot is left to match it.
TEST(CdSlotTable, FullMediumHasNoFreeFolder) {
    CCdSlotTable t;
    for (int i = 0; i < CCdSlotTable::kSlots; ++i)
        t.Add(Medium::Card, CCdSlotTable::FolderOfSlot(i), Numbered("T", i));
    EXPECT_EQ(t.FirstFreeFolder(Medium::Card), "");
    EXPECT_EQ(t.ListUsed(Medium::Card).size(), 100u);
    EXPECT_EQ(t.FindByTitle(Medium::Card, ""), "");
}

TEST(ContentInfo, TwoRecordsGiveTwoTitles) {
    // The title is stored in the ANSI code page, the same bytes a device file holds.
    std::string title2 = plat::Utf8ToAnsi("英语听力 第一册");
    auto f = FileWith(Record("CD001", "Ode") + Record("CD004", title2));
    DeviceCatalogue c;
    // Records are read in file order into folders and titles and also fill the slot table; the
    // card's catalogue stays empty.
    ASSERT_TRUE(c.ParseContentInfo(Medium::Internal, f.get()));
    const TitleCatalogue& t = c.Titles(Medium::Internal);
    EXPECT_EQ(t.folders, (std::vector<std::string>{"CD001", "CD004"}));
    EXPECT_EQ(t.titles, (std::vector<std::string>{"Ode", title2}));
    EXPECT_EQ(c.Slots().GetTitle(Medium::Internal, "CD004"), title2);
    EXPECT_EQ(c.Titles(Medium::Card).Count(), 0);
}

// 200 bytes are one full 180-byte record plus 20 bytes.
TEST(ContentInfo, RecordWithoutTitleFailsTheParse) {
    // 200 bytes: the second record has 20 bytes of folder name and nothing else.
    std::string bytes = Record("CD001", "One") + Record("CD002", "Two").substr(0, 20);
    ASSERT_EQ(bytes.size(), 200u);
    auto f = FileWith(bytes);
    DeviceCatalogue c;
    EXPECT_FALSE(c.ParseContentInfo(Medium::Card, f.get()));
    // The parse fails, yet the complete first record is still kept.
    EXPECT_EQ(c.Titles(Medium::Card).Count(), 1);
}

// Parsing again replaces the medium's earlier titles and slots, so an empty file clears both.
TEST(ContentInfo, EmptyFileIsAnEmptyCatalogue) {
    DeviceCatalogue c;
    auto full = FileWith(Record("CD001", "Old"));
    ASSERT_TRUE(c.ParseContentInfo(Medium::Internal, full.get()));
    auto empty = FileWith("");
    ASSERT_TRUE(c.ParseContentInfo(Medium::Internal, empty.get()));
    EXPECT_EQ(c.Titles(Medium::Internal).Count(), 0);
    EXPECT_TRUE(c.Slots().ListUsed(Medium::Internal).empty());
}

TEST(ContentInfo, FieldsAreReadAtTheirWidths) {
    // A 40-byte folder field keeps 31 bytes; a title of 130 bytes keeps 128.
    std::string longFolder(40, 'F');
    std::string longTitle(130, 'T');
    auto f = FileWith(Record(longFolder, longTitle) + Record("CD002", "Next"));
    DeviceCatalogue c;
    ASSERT_TRUE(c.ParseContentInfo(Medium::Internal, f.get()));
    const TitleCatalogue& t = c.Titles(Medium::Internal);
    ASSERT_EQ(t.Count(), 2);
    EXPECT_EQ(t.folders[0], std::string(31, 'F'));
    EXPECT_EQ(t.titles[0], std::string(128, 'T'));
    // The second record is still read at its fixed offset, so truncating the first record's fields
    // does not shift it.
    EXPECT_EQ(t.folders[1], "CD002");
    EXPECT_EQ(t.titles[1], "Next");
}

// Records are taken by fixed size, not by lines, so newline bytes stay inside titles and later
// records keep their places.
TEST(ContentInfo, ANewlineInATitleDoesNotShiftTheRecordsAfterIt) {
    const std::string titles[] = {"Line one\nline two", "\n", "Third\r\n"};
    std::string bytes;
    for (int i = 0; i < 3; ++i)
        bytes += Record(Numbered("CD00", i + 1), titles[i]);
    bytes += Record("CD004", "Fourth");
    auto f = FileWith(bytes);
    DeviceCatalogue c;
    ASSERT_TRUE(c.ParseContentInfo(Medium::Internal, f.get()));
    const TitleCatalogue& t = c.Titles(Medium::Internal);
    EXPECT_EQ(t.folders, (std::vector<std::string>{"CD001", "CD002", "CD003", "CD004"}));
    EXPECT_EQ(t.titles, (std::vector<std::string>{titles[0], titles[1], titles[2], "Fourth"}));
}

TEST(ContentInfo, RecordsBeyondTheCatalogueAreNotKept) {
    std::string bytes;
    for (int i = 0; i < 300; ++i)
        bytes += Record(Numbered("X", i), Numbered("T", i));
    auto f = FileWith(bytes);
    DeviceCatalogue c;
    EXPECT_TRUE(c.ParseContentInfo(Medium::Card, f.get()));
    EXPECT_EQ(c.Titles(Medium::Card).Count(), kCatalogueEntries);
    // A last kept folder of X255 means the first 256 records are kept and the rest are dropped,
    // while the parse still reports success.
    EXPECT_EQ(c.Titles(Medium::Card).folders.back(), "X255");
}

TEST(TitleRows, TitlesAreCutForTheList) {
    // 20 two-byte characters: 40 bytes, shown as 17 characters and "~" (35 bytes).
    std::string wide;
    for (int i = 0; i < 20; ++i)
        wide += "\xD6\xD0";
    std::string exact(36, 'a');
    auto f = FileWith(Record("CD001", wide) + Record("CD002", exact));
    DeviceCatalogue c;
    ASSERT_TRUE(c.ParseContentInfo(Medium::Internal, f.get()));
    auto rows = c.TitleRows(Medium::Internal);
    ASSERT_EQ(rows.size(), 2u);
    // The cut keeps 34 bytes, whole two-byte pairs only, and adds "~". The 36-byte single-byte
    // title is shown whole.
    EXPECT_EQ(rows[0], wide.substr(0, 34) + "~");
    EXPECT_EQ(rows[1], exact);
}

TEST(TitleRows, RowsFollowTheFirstFolderNamesOfTheCatalogue) {
    // Two used slots, but the first folder name is no CD folder: row 0 shows the slot
    // table's (empty) title for it, row 1 the title of CD001; CD002 gets no row.
    auto f = FileWith(Record("NOTES", "Notes") + Record("CD001", "One") + Record("CD002", "Two"));
    DeviceCatalogue c;
    ASSERT_TRUE(c.ParseContentInfo(Medium::Card, f.get()));
    // There are as many rows as used slots (two), but each row's name comes from the catalogue's
    // folders in order.
    EXPECT_EQ(c.TitleRows(Medium::Card), (std::vector<std::string>{"", "One"}));
}

class MarkSentToCardTest : public ::testing::Test {
  protected:
    // Each test gets its own environment root and install folder, so SettingsPath points into
    // scratch space.
    void SetUp() override {
        testsupport::UseEnvironmentRoot(testsupport::ScratchDir("mark"));
        SetInstallFolder(PathText(testsupport::ScratchDir("install")));
    }
    void WriteSettings(const std::string& text) {
        std::ofstream(HostPath(SettingsPath()), std::ios::binary) << text;
    }
};

TEST_F(MarkSentToCardTest, MarksTitlesNamedBySendToSdKeys) {
    // Only the Anna section counts, and the key prefix matches regardless of case ("sendtosd").
    // Marks go by title value, also ignoring case, not by folder: "Other" under CD002 marks the
    // content in CD003. "SendToDic" keys and Ben's section mark nothing.
    WriteSettings(
        "[Users]\r\nAnna=\r\n[Anna:Settings]\r\nSendToSdCD001=Best Of\r\n"
        "sendtosdCD002=Other\r\nSendToDicCD003=Third\r\n[Ben:Settings]\r\nSendToSdCD009=Third\r\n");
    std::vector<PcContent> contents = {
        {"best of", "CD001"}, {"Third", "CD002"}, {"Other", "CD003"}};
    MarkSentToCard(contents, "Anna", SettingsPath());
    EXPECT_TRUE(contents[0].sentToCard);
    EXPECT_FALSE(contents[1].sentToCard);
    EXPECT_TRUE(contents[2].sentToCard);
}

TEST_F(MarkSentToCardTest, WithoutSettingsFileNothingIsMarked) {
    std::vector<PcContent> contents = {{"Best Of", "CD001"}};
    // No settings file is written here, so the call finds nothing and marks nothing.
    MarkSentToCard(contents, "Anna", SettingsPath());
    EXPECT_FALSE(contents[0].sentToCard);
}

}  // namespace
}  // namespace sonabrix
