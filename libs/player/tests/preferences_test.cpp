// The preferences a ripping host writes, and the file names they give.
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "player/preferences.h"
#include "testsupport/temp_env.h"

namespace {

using namespace player;

// Only entries marked with '*' go into the name, in the detail's order, joined by spaces. Unknown
// names are skipped, and when the marked entries give no text, the two-digit track number is used.
TEST(Preferences, FileNamesFollowTheFileDetail) {
    const TrackNaming track{3, "Song", "Band", "Album"};
    struct Case {
        const char* detail;
        TrackNaming track;
        std::string name;
    } cases[] = {
        {"*TrackNumber;SongTitle;Artist;Album;Genre;Bitrate", track, "03"},
        {"*TrackNumber;*SongTitle;Artist", track, "03 Song"},
        {"*Artist;*TrackNumber;*SongTitle", track, "Band 03 Song"},
        {"TrackNumber;SongTitle", track, "03"},  // nothing marked
        {"*Unknown;*SongTitle", track, "Song"},
        {"*TrackNumber;*SongTitle",
         {7, "a/b\\c:d*e?f\"g<h>i|j\x01", "", ""},
         "07 a_b_c_d_e_f_g_h_i_j_"},
        {"*SongTitle", {9, "..hidden", "", ""}, "hidden"},
        {"*SongTitle", {9, "", "", ""}, "09"},
        {"*TrackNumber;*SongTitle", {1, plat::Utf8ToAnsi("红豆"), "", ""}, "01 红豆"},
    };
    // Characters unfit for file names, control characters included, become underscores. Leading
    // dots are dropped, and an empty title falls back to the number.
    for (const Case& c : cases) {
        EXPECT_EQ(TrackFileBaseName(c.detail, c.track), c.name) << c.detail;
    }
    // Long titles are cut on a character boundary.
    std::string longTitle;
    // 120 copies of one ANSI character, longer than the name limit checked below.
    for (int i = 0; i < 120; ++i) {
        longTitle += plat::Utf8ToAnsi("红");
    }
    const std::string cut = TrackFileBaseName("*SongTitle", {1, longTitle, "", ""});
    // The cut keeps at most 200 bytes and a length that is a multiple of 3, so no three-byte
    // character is split.
    EXPECT_LE(cut.size(), 200u);
    EXPECT_EQ(cut.size() % 3, 0u);
}

TEST(Preferences, ReadFromTheRegistryWithDefaults) {
    testsupport::UseEnvironmentRoot(testsupport::ScratchDir("prefs"));
    // With nothing stored, the mode is WAV, the path ends in Music, and auto eject is off.
    Preferences p = ReadPreferences();
    EXPECT_EQ(p.recordMode, kRecordModeWave);
    EXPECT_EQ(p.recordPath.filename(), "Music");
    EXPECT_FALSE(p.autoEject);

    plat::RegKey key;
    ASSERT_EQ(key.Create(plat::HKEY_CURRENT_USER, kPreferencesKey), plat::ERROR_SUCCESS);
    key.SetString(kPrefRecordPath, "C:\\Work\\rip\\");
    key.SetDword(kPrefRecordMode, 3);
    key.SetString(kPrefRecordFileDetail, "*TrackNumber;SongTitle");
    key.SetDword(kPrefAutoEject, 1);
    p = ReadPreferences();
    // The Windows-style path is mapped with MapWindowsPath, and the stored mode 3 reads as
    // kRecordModeLossless.
    EXPECT_EQ(p.recordPath, plat::MapWindowsPath("C:\\Work\\rip\\"));
    EXPECT_EQ(p.recordMode, kRecordModeLossless);
    EXPECT_EQ(p.fileDetail, "*TrackNumber;SongTitle");
    EXPECT_TRUE(p.autoEject);

    key.SetString(kPrefRecordPath, "/srv/rips");
    // A path already in local form is kept as it is.
    EXPECT_EQ(ReadPreferences().recordPath, std::filesystem::path("/srv/rips"));
}

}  // namespace
