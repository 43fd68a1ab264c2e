// The library switch: the user's library goes aside into the backup folder and comes back
// unchanged, whatever the player did with its library meanwhile.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "mlswitch/mlswitch.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "player/media_library.h"
#include "testsupport/temp_env.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

class MlswitchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::UseEnvironmentRoot(testsupport::ScratchDir("mlswitch"));
        library_ = player::DefaultLibraryFile();
        backup_ = plat::LocalAppDataFolder() / "Sonabrix" / "WMP_BACK_260101120000";
        fs::create_directories(backup_);
        folder_ = plat::Utf8ToUtf16(backup_.string());
    }
    const char16_t* Folder() const { return folder_.c_str(); }

    // Adds an item to the player's library as ripping (medium "CD") or the user does.
    void AddItem(const std::string& url, const std::string& medium) {
        player::LibraryItem item;
        item.attributes[player::kAttrSourceUrl] = url;
        if (!medium.empty())
            item.attributes[player::kAttrSourceMedium] = medium;
        ASSERT_EQ(player::MediaLibrary(library_).Add(item), player::kLibraryOk);
    }

    fs::path library_;
    fs::path backup_;
    std::u16string folder_;
};

TEST_F(MlswitchTest, TheUsersLibraryComesBackOverWhatThePlayerMadeMeanwhile) {
    Write(library_, "user's library");
    ASSERT_EQ(SHLibrary_Change(Folder()), 1);
    EXPECT_FALSE(fs::exists(library_));
    EXPECT_EQ(SHLibrary_Check(Folder()), 1);

    // Ripping adds its tracks: still as the switch left it.
    AddItem("/music/01.wav", player::kSourceMediumCd);
    EXPECT_EQ(SHLibrary_Check(Folder()), 1);
    // The user adds a file of their own.
    AddItem("/home/me/song.flac", "");
    EXPECT_EQ(SHLibrary_Check(Folder()), 0);
    // Switched again after a failed rip: the scratch goes, the user's library stays aside.
    ASSERT_EQ(SHLibrary_Change(Folder()), 1);
    EXPECT_FALSE(fs::exists(library_));
    EXPECT_EQ(SHLibrary_Check(Folder()), 1);

    AddItem("/music/02.wav", player::kSourceMediumCd);
    ASSERT_EQ(SHLibrary_Restore(Folder()), 1);
    EXPECT_EQ(Read(library_), "user's library");
    EXPECT_FALSE(fs::exists(backup_ / "MLSWITCH"));
}

TEST_F(MlswitchTest, APlayerWithoutLibraryHasNoneAgainAfterTheRestore) {
    ASSERT_EQ(SHLibrary_Change(Folder()), 1);
    AddItem("/music/01.wav", player::kSourceMediumCd);
    ASSERT_EQ(SHLibrary_Restore(Folder()), 1);
    EXPECT_FALSE(fs::exists(library_));
}

// A change a crash cut short left a journal beside the library: it travels with the library.
TEST_F(MlswitchTest, AJournalStaysWithItsLibrary) {
    Write(library_, "user's library");
    fs::path journal = library_;
    journal += "-journal";
    Write(journal, "user's journal");
    ASSERT_EQ(SHLibrary_Change(Folder()), 1);
    EXPECT_FALSE(fs::exists(journal));
    Write(journal, "scratch journal");
    ASSERT_EQ(SHLibrary_Restore(Folder()), 1);
    EXPECT_EQ(Read(library_), "user's library");
    EXPECT_EQ(Read(journal), "user's journal");
}

TEST_F(MlswitchTest, RestoreWithoutChangeLeavesTheLibraryAlone) {
    Write(library_, "user's library");
    EXPECT_EQ(SHLibrary_Restore(Folder()), 1);
    EXPECT_EQ(Read(library_), "user's library");
    EXPECT_EQ(SHLibrary_Check(Folder()), 0);  // nothing switched: not as a change left it
}

// A folder given the Windows way is the folder of its drive under the platform root.
TEST_F(MlswitchTest, AWindowsStyleFolderIsMappedToItsDrive) {
    Write(library_, "user's library");
    ASSERT_EQ(SHLibrary_Change(u"C:\\Data\\WMP_BACK_260101120000"), 1);
    EXPECT_TRUE(fs::exists(plat::MapWindowsPath("C:\\Data\\WMP_BACK_260101120000") /
                           "MLSWITCH" / "library"));
    ASSERT_EQ(SHLibrary_Restore(u"C:\\Data\\WMP_BACK_260101120000"), 1);
    EXPECT_EQ(Read(library_), "user's library");
}

TEST_F(MlswitchTest, NoFolderIsRefused) {
    const char16_t empty[] = u"";
    for (const char16_t* folder : {static_cast<const char16_t*>(nullptr), empty}) {
        EXPECT_EQ(SHLibrary_Change(folder), 0);
        EXPECT_EQ(SHLibrary_Check(folder), 0);
        EXPECT_EQ(SHLibrary_Restore(folder), 0);
    }
}

}  // namespace
