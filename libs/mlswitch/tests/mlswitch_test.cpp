// The library switch: the user's library goes aside into the backup folder and comes back
// unchanged, whatever the player did with its library meanwhile.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "mlswitch/mlswitch.h"
#include "platform/codepage.h"
#include "platform/folders.h"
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
        library_ = plat::LocalAppDataFolder() / "Microsoft" / "Media Player" /
                   "CurrentDatabase_372.wmdb";
        backup_ = plat::LocalAppDataFolder() / "Sonabrix" / "WMP_BACK_260101120000";
        fs::create_directories(backup_);
        folder_ = plat::Utf8ToUtf16(backup_.string());
    }
    const char16_t* Folder() const { return folder_.c_str(); }

    fs::path library_;
    fs::path backup_;
    std::u16string folder_;
};

TEST_F(MlswitchTest, TheUsersLibraryComesBackOverWhatThePlayerMadeMeanwhile) {
    Write(library_, "user's library");
    ASSERT_EQ(SHLibrary_Change(Folder()), 1);
    EXPECT_FALSE(fs::exists(library_));
    EXPECT_EQ(SHLibrary_Check(Folder()), 1);

    Write(library_, "scratch library with a ripped album");
    EXPECT_EQ(SHLibrary_Check(Folder()), 0);
    // Switched again after a failed rip: the scratch goes, the user's library stays aside.
    ASSERT_EQ(SHLibrary_Change(Folder()), 1);
    EXPECT_FALSE(fs::exists(library_));
    EXPECT_EQ(SHLibrary_Check(Folder()), 1);

    Write(library_, "another scratch");
    ASSERT_EQ(SHLibrary_Restore(Folder()), 1);
    EXPECT_EQ(Read(library_), "user's library");
    EXPECT_FALSE(fs::exists(backup_ / "MLSWITCH"));
}

TEST_F(MlswitchTest, APlayerWithoutLibraryHasNoneAgainAfterTheRestore) {
    ASSERT_EQ(SHLibrary_Change(Folder()), 1);
    Write(library_, "scratch");
    ASSERT_EQ(SHLibrary_Restore(Folder()), 1);
    EXPECT_FALSE(fs::exists(library_));
}

TEST_F(MlswitchTest, RestoreWithoutChangeLeavesTheLibraryAlone) {
    Write(library_, "user's library");
    EXPECT_EQ(SHLibrary_Restore(Folder()), 1);
    EXPECT_EQ(Read(library_), "user's library");
    EXPECT_EQ(SHLibrary_Check(Folder()), 0);  // nothing switched: not as a change left it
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
