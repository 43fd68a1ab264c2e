// `sonabrix drives`, `sonabrix cd` and `sonabrix rip` on a disc image made with
// sonabrix-mkdisc: the ripped files are the encoder's output for the same audio, and the
// playlist carries the disc's CD-TEXT names in the program's code page.
#include "cli/rip_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli_test_support.h"
#include "emulator.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "shell/parts_factory.h"
#include "testsupport/temp_env.h"

namespace sonabrix::testing {
namespace {

namespace fs = std::filesystem;

// Each of the checks below runs ParseTrackList against a disc of 5 tracks. The text holds 1-based
// numbers and ranges joined by commas, and a success yields 0-based indexes. The "5,1,1" case
// shows that the result is sorted and a duplicate is kept once: 5 becomes 4, 1 becomes 0, and the
// second 1 adds nothing, giving {0, 4}. The failing cases cover a number outside 1..5, a reversed
// range, empty text, a trailing comma, letters and ranges missing an end.
TEST(RipCommands, TrackLists) {
    // Each case gives the text, whether parsing must succeed, and the indexes expected when it
    // does.
    const struct {
        const char* text;
        bool ok;
        std::vector<int> tracks;
    } cases[] = {
        {"1,3-5", true, {0, 2, 3, 4}},
        {"5,1,1", true, {0, 4}},
        {"2-2", true, {1}},
        {"0", false, {}},
        {"6", false, {}},
        {"3-1", false, {}},
        {"", false, {}},
        {"1,", false, {}},
        {"a", false, {}},
        {"-2", false, {}},
        {"1-", false, {}},
    };
    for (const auto& c : cases) {
        std::vector<int> tracks;
        EXPECT_EQ(cli::ParseTrackList(c.text, 5, &tracks), c.ok) << c.text;
        // Indexes are compared only on success, because nothing here fixes what a failed parse
        // leaves in `tracks`.
        if (c.ok) {
            EXPECT_EQ(tracks, c.tracks) << c.text;
        }
    }
}

// Each test gets a fresh environment root and a disc folder with two WAV files. It also gets the
// cue sheet that sonabrix-mkdisc builds from them under the given disc title. SetUp stops the test
// if that tool does not exit with 0, and prints its stderr.
class RipCommandsOnAnImage : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::UseEnvironmentRoot(testsupport::ScratchDir("rip-env"));
        dir_ = testsupport::ScratchDir("disc");
        // 300 sectors × 588 frames is 176400 frames, which at 44100 frames a second is exactly 4
        // s. The 450 sectors of the second file give 6 s, and these are the 0:04 and 0:06 the
        // playlist shows. The first name is not ASCII, so it exercises the code page conversion.
        WriteWav(dir_ / "第一首.wav", 300, 440);  // 4 s
        WriteWav(dir_ / "Second.wav", 450, 660);  // 6 s
        ASSERT_EQ(RunProgram((testsupport::BinDir() / "sonabrix-mkdisc").string(),
                             {(dir_ / "disc.cue").string(), "--title", "测试唱片",
                              (dir_ / "第一首.wav").string(), (dir_ / "Second.wav").string()},
                             {}, &out_, &err_),
                  0)
            << err_;
    }
    // Each call replaces out_ and err_, so a test must read them before its next Run.
    int Run(const std::vector<std::string>& args) {
        return RunProgram((testsupport::BinDir() / "sonabrix").string(), args, {}, &out_, &err_);
    }
    // Inserts the image into the virtual drive and returns its letter ("E" and the like; a
    // machine's real drives come first).
    std::string Insert() {
        // The drive letter is the single character just before ":  virtual disc" in the listing.
        EXPECT_EQ(Run({"drives", "--insert", (dir_ / "disc.cue").string()}), 0) << err_;
        const std::size_t at = out_.find(":  virtual disc");
        // The at == 0 guard keeps `at - 1` from wrapping around. After recording the failure, the
        // test goes on with "Z", which later commands then fail to find.
        if (at == std::string::npos || at == 0) {
            ADD_FAILURE() << out_;
            return "Z";
        }
        return out_.substr(at - 1, 1);
    }

    // The folder holding the WAV files, the cue sheet and, for rips, the "out" folder.
    fs::path dir_;
    // The stdout and stderr of the latest RunProgram call.
    std::string out_;
    std::string err_;
};

// The test rips every track, then encodes each source WAV with mv2enc and compares the ripped file
// byte for byte with the result. Tracks are named trc0000N.mv2 in disc order.
TEST_F(RipCommandsOnAnImage, RipEqualsTheEncoderAndThePlaylistHoldsTheNames) {
    const std::string drive = Insert();
    ASSERT_EQ(Run({"rip", "--drive", drive, "--out", (dir_ / "out").string()}), 0) << err_;
    for (const auto& [wav, mv2] :
         {std::pair{"第一首.wav", "trc00001.mv2"}, {"Second.wav", "trc00002.mv2"}}) {
        const fs::path expected = dir_ / (std::string(mv2) + ".expected");
        // This run also overwrites out_ and err_, so nothing after this point reads the rip's
        // output.
        ASSERT_EQ(RunProgram((testsupport::BinDir() / "mv2enc").string(),
                             {(dir_ / wav).string(), expected.string()}, {}, &out_, &err_),
                  0);
        EXPECT_EQ(ReadAll(dir_ / "out" / mv2), ReadAll(expected)) << mv2;
    }
    // The work folder went with the command.
    for (const auto& e : fs::directory_iterator(plat::LocalAppDataFolder() / "Sonabrix"))
        EXPECT_NE(
            e.path().filename().string().rfind("Rip", 0) == 0 && e.path().extension() == ".tmp",
            true)
            << e.path();
    // The expected playlist starts with a title line. Each track then gets a line of name, file,
    // m:ss length and byte size, separated by tabs and ended with CRLF. Only the part carrying
    // non-ASCII names goes through UTF-16 into code page 936. The sizes and the ASCII "Second"
    // line are appended unchanged.
    const std::string playlist = ReadAll(dir_ / "out" / "playlist.htm");
    // The sizes come from the ripped files themselves, because the playlist records them.
    const std::string size1 = std::to_string(fs::file_size(dir_ / "out" / "trc00001.mv2"));
    const std::string size2 = std::to_string(fs::file_size(dir_ / "out" / "trc00002.mv2"));
    EXPECT_EQ(playlist, plat::Utf16ToCodePage(
                            936, plat::Utf8ToUtf16("测试唱片\r\n第一首\ttrc00001.mv2\t0:04\t")) +
                            size1 + "\r\nSecond\ttrc00002.mv2\t0:06\t" + size2 + "\r\n");
}

// Starting the ripping library empties the media player's data folder and rewrites its
// preferences: every command that starts it puts both back, and a backup that a killed run
// left behind is restored only when the user says yes.
class PlayerDataAroundCommands : public RipCommandsOnAnImage {
  protected:
    // The current-user key whose CDRecordPath value the commands must leave as they found it.
    static constexpr const char* kPreferences = "Software\\Microsoft\\MediaPlayer\\Preferences";
    fs::path PlayerData() const {
        return plat::LocalAppDataFolder() / "Microsoft" / "Media Player";
    }
    // Writes the given library file contents and record path, stopping the test if the registry
    // write fails.
    void PutUserState(const std::string& library, const std::string& recordPath) {
        fs::create_directories(PlayerData());
        std::ofstream(PlayerData() / "users-library.dat", std::ios::binary) << library;
        plat::RegKey key;
        ASSERT_EQ(key.Create(plat::HKEY_CURRENT_USER, kPreferences), plat::ERROR_SUCCESS);
        ASSERT_EQ(key.SetString("CDRecordPath", recordPath), plat::ERROR_SUCCESS);
    }
    // This returns an empty string when the key cannot be opened, so a deleted key fails the
    // comparison instead of aborting.
    std::string RecordPath() const {
        plat::RegKey key;
        std::string value;
        if (key.Open(plat::HKEY_CURRENT_USER, kPreferences) == plat::ERROR_SUCCESS)
            key.QueryString("CDRecordPath", &value);
        return value;
    }
    // The error_code overload makes a missing Sonabrix folder yield an empty list rather than
    // throw.
    std::vector<std::string> Backups() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(plat::LocalAppDataFolder() / "Sonabrix", ec))
            if (e.path().filename().string().rfind("WMP_BACK", 0) == 0)
                names.push_back(e.path().filename().string());
        return names;
    }
};

// The test checks both commands, and the rip covers track 1 only. After each command, the library
// file and record path match what was put there, and no WAMP_BACK-style backup folder remains.
TEST_F(PlayerDataAroundCommands, CdAndRipLeaveThePlayerAsTheyFoundIt) {
    const std::string drive = Insert();
    PutUserState("the user's own library", "/home/user/Music");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"cd", "--drive", drive},
          {"rip", "--drive", drive, "--tracks", "1", "--out", (dir_ / "out").string()}}) {
        ASSERT_EQ(Run(args), 0) << args[0] << ": " << err_;
        EXPECT_EQ(ReadAll(PlayerData() / "users-library.dat"), "the user's own library") << args[0];
        EXPECT_EQ(RecordPath(), "/home/user/Music") << args[0];
        EXPECT_TRUE(Backups().empty()) << args[0];
    }
}

TEST_F(PlayerDataAroundCommands, ABackupLeftByAKilledRunIsRestoredOnlyWithYes) {
    const std::string drive = Insert();
    PutUserState("the user's own library", "/home/user/Music");
    // What a run killed while ripping leaves: a complete backup, and the player's data as the
    // ripping library left it.
    SystemPlayerEnvironment env;
    // The backup is built through the same factory and system environment that the program uses.
    // It is then run as a backup into a fresh folder under the Sonabrix folder, where 0 means
    // success.
    std::unique_ptr<PlayerBackup> backup = MakeDefaultPlayerBackup(env);
    const std::string folder =
        backup->NewBackupFolderName((plat::LocalAppDataFolder() / "Sonabrix").string());
    ASSERT_EQ(backup->RunBackupRestore(nullptr, PlayerBackup::kBackup, true,
                                       backup->PlayerDataFolder(), folder),
              0u);
    // Overwriting the state after the backup recreates what a killed run leaves behind: a complete
    // backup next to the data that ripping changed.
    PutUserState("what ripping left", "/tmp/rip");

    // No terminal to ask and no --yes: the question is declined, nothing runs, nothing goes.
    EXPECT_EQ(Run({"cd", "--drive", drive}), cli::kExitPlayerBackup) << err_;
    EXPECT_NE(err_.find("--yes"), std::string::npos) << err_;
    EXPECT_EQ(Backups().size(), 1u);
    EXPECT_EQ(ReadAll(PlayerData() / "users-library.dat"), "what ripping left");

    // With --yes, the user's library and record path come back and the backup folder is removed.
    ASSERT_EQ(Run({"cd", "--drive", drive, "--yes"}), 0) << err_;
    EXPECT_EQ(ReadAll(PlayerData() / "users-library.dat"), "the user's own library");
    EXPECT_EQ(RecordPath(), "/home/user/Music");
    EXPECT_TRUE(Backups().empty());
}

// Edits to the title and to track 2 are stored for the disc, not the inserted session. After an
// eject, the same letter reports kExitNoDisc. Reinserting brings the edits back, marked
// "(edited)", and --forget drops them so the CD-TEXT names show again. The test reuses the first
// letter and ignores the second Insert's result.
TEST_F(RipCommandsOnAnImage, StoredEditsComeBackAndCanBeForgotten) {
    const std::string drive = Insert();
    ASSERT_EQ(Run({"cd", "--drive", drive, "--title", "Edited", "--track", "2=Zwei", "--json"}), 0)
        << err_;
    EXPECT_NE(out_.find("\"title\": \"Edited\""), std::string::npos) << out_;
    ASSERT_EQ(Run({"drives", "--eject"}), 0);
    EXPECT_EQ(Run({"cd", "--drive", drive}), cli::kExitNoDisc);
    Insert();
    ASSERT_EQ(Run({"cd", "--drive", drive}), 0) << err_;
    EXPECT_NE(out_.find("Title:   Edited  (edited)"), std::string::npos) << out_;
    EXPECT_NE(out_.find("Zwei  (edited)"), std::string::npos) << out_;
    ASSERT_EQ(Run({"cd", "--drive", drive, "--forget"}), 0) << err_;
    EXPECT_NE(out_.find("Title:   测试唱片\n"), std::string::npos) << out_;
    EXPECT_NE(out_.find("  Second\n"), std::string::npos) << out_;
}

// The player reads the paths it is given in the ANSI code page: a sheet in a folder with a
// Chinese name is found in the virtual drive and in the list of images.
TEST_F(RipCommandsOnAnImage, ImagesInFoldersWithChineseNamesAreFound) {
    // Only the cue sheet and its .bin files are copied, so the image is read from the folder with
    // the Chinese name and not from dir_.
    const fs::path folder = dir_ / "光盘";
    fs::create_directories(folder);
    for (const auto& e : fs::directory_iterator(dir_)) {
        if (e.path().extension() == ".cue" || e.path().extension() == ".bin")
            fs::copy_file(e.path(), folder / e.path().filename());
    }
    const std::string sheet = (folder / "disc.cue").string();
    ASSERT_EQ(Run({"drives", "--insert", sheet}), 0) << err_;
    const std::size_t at = out_.find(":  virtual disc");
    ASSERT_NE(at, std::string::npos) << out_;
    // The letter is taken as Insert does it: the character before ":  virtual disc".
    ASSERT_EQ(Run({"cd", "--drive", out_.substr(at - 1, 1)}), 0) << err_;
    EXPECT_NE(out_.find("测试唱片"), std::string::npos) << out_;

    // Ejecting and registering the image happen in one command, and the list line shows the
    // sheet's full path after the kind and name columns.
    ASSERT_EQ(Run({"drives", "--eject", "--add-image", sheet}), 0) << err_;
    EXPECT_NE(out_.find("image   disc     " + sheet), std::string::npos) << out_;
    EXPECT_EQ(Run({"drives", "--remove-image", sheet}), 0) << err_;
    // After removal the path appears nowhere in the output.
    EXPECT_EQ(out_.find(sheet), std::string::npos) << out_;
}

// Command-line mistakes exit with 2. A drive letter with no drive, a missing image and a selection
// that is not installed each have their own code.
TEST_F(RipCommandsOnAnImage, WrongCommandLines) {
    const std::string drive = Insert();
    const struct {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"rip"}, 2},
        {{"rip", "--drive", drive, "--out", "x", "--tracks", "9"}, 2},
        {{"cd", "--track", "0=a"}, 2},
        {{"cd", "--track", "1="}, 2},
        {{"cd", "--drive", "5"}, 2},
        {{"drives", "--insert", "a", "--eject"}, 2},
        {{"drives", "--bogus"}, 2},
        {{"cd", "--drive", "Q"}, cli::kExitNoSuchDrive},
        {{"drives", "--insert", "/nonexistent.cue"}, cli::kExitBadImage},
        {{"drives", "--select", "D"}, 3},  // not installed
    };
    for (const auto& c : cases) {
        // The first two arguments name the failing case.
        EXPECT_EQ(Run(c.args), c.code) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
    }
    // Help exits with 0 and documents the exit codes.
    EXPECT_EQ(Run({"rip", "--help"}), 0);
    EXPECT_NE(out_.find("Exit codes"), std::string::npos);
}

}  // namespace
}  // namespace sonabrix::testing
