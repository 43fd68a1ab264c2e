// The player as a host sees it: drives and their letters, discs inserted and ejected, the
// playlist's attributes, rips into WAV and FLAC files, and their library items.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "event_recorder.h"
#include "image_fixture.h"
#include "platform/codepage.h"
#include "platform/drives.h"
#include "platform/registry.h"
#include "platform/version.h"
#include "player/player.h"
#include "testsupport/temp_env.h"
#include "testsupport/full_disk.h"

namespace {

using namespace player;
using playertest::EventRecorder;
using playertest::Pattern;
using playertest::Slice;

constexpr int64_t F = kFramesPerSector;

class PlayerTest : public testing::Test {
  protected:
    // Each test gets its own scratch directory and environment root, so registry values and the
    // shared virtual drive's disc do not carry over between tests. The images variable is cleared
    // so only what a test sets is listed.
    void SetUp() override {
        dir_ = testsupport::ScratchDir("player");
        testsupport::UseEnvironmentRoot(dir_ / "env");
        unsetenv(kImagesEnvironment);
        rips_ = dir_ / "rips";
        // The default preferences rip WAV files into rips_, named by the marked track number and
        // song title.
        SetPreferences(rips_.string(), kRecordModeWave);
    }
    // Cleared again so a value set by one test does not reach later tests in the same process.
    void TearDown() override { unsetenv(kImagesEnvironment); }

    // Writes the three rip preferences under the current user's preferences key, where the player
    // reads them when a rip starts.
    void SetPreferences(const std::string& path, int mode,
                        const std::string& detail = "*TrackNumber;*SongTitle;Artist") {
        plat::RegKey key;
        ASSERT_EQ(key.Create(plat::HKEY_CURRENT_USER, kPreferencesKey), plat::ERROR_SUCCESS);
        key.SetString(kPrefRecordPath, path);
        key.SetDword(kPrefRecordMode, static_cast<plat::DWORD>(mode));
        key.SetString(kPrefRecordFileDetail, detail);
    }

    // Real drives are left out, so only image and virtual drives exist. The sink is attached only
    // when one is given.
    std::unique_ptr<MediaPlayer> Start(EventRecorder* events = nullptr) {
        PlayerOptions options;
        options.realDrives = false;
        options.pollMilliseconds = 60000;  // the tests call Refresh themselves
        auto p = MediaPlayer::Create(options);
        if (events != nullptr) {
            p->SetEventSink(events);
        }
        return p;
    }

    // Three tracks of 2 s each with CD-TEXT titles; its samples are Pattern(450 * F, 1).
    std::filesystem::path ThreeTrackDisc(const std::string& name = "disc") {
        // One data file holding three tracks of 150 sectors each. The sheet-level CD-TEXT comes
        // first, followed by one TITLE per track.
        return playertest::MakeSingleBinImage(
            dir_, name, {150, 150, 150}, "TITLE \"Album\"\nPERFORMER \"Band\"\n",
            {"TITLE \"First\"\n", "TITLE \"Second\"\n", "TITLE \"Third\"\n"});
    }

    // Returns file names only, sorted, so comparisons with expected lists do not depend on
    // directory order. A missing rips folder gives an empty list.
    std::vector<std::filesystem::path> RipFiles() {
        std::vector<std::filesystem::path> files;
        if (std::filesystem::exists(rips_)) {
            for (const auto& e : std::filesystem::directory_iterator(rips_)) {
                files.push_back(e.path().filename());
            }
        }
        std::sort(files.begin(), files.end());
        return files;
    }

    std::filesystem::path dir_;
    std::filesystem::path rips_;
};

// The environment lists a, an empty entry, b and a again, and the registry lists c and a. The
// expected list shows empty entries and repeats dropped, environment entries before registry ones,
// and the virtual drive last. Letters are given in that order, starting at D:.
TEST_F(PlayerTest, DrivesAreListedImagesThenTheVirtualDriveLetteredFromD) {
    const auto a = ThreeTrackDisc("a");
    const auto b = ThreeTrackDisc("b");
    const auto c = ThreeTrackDisc("c");
    setenv(kImagesEnvironment, (a.string() + "::" + b.string() + ":" + a.string()).c_str(), 1);
    {
        plat::RegKey key;
        ASSERT_EQ(key.Create(plat::HKEY_CURRENT_USER, kPlayerSettingsKey), plat::ERROR_SUCCESS);
        // c's path is stored in the ANSI codepage, yet it is expected back as the same path as c.
        key.SetMultiString(kPlayerImagesValue, {plat::Utf8ToAnsi(c.string()), a.string()});
    }
    auto p = Start();
    ASSERT_EQ(p->DriveCount(), 4);
    struct Expect {
        const char* specifier;
        DriveKind kind;
        std::filesystem::path source;
    } expected[] = {{"D:", DriveKind::kImage, a},
                    {"E:", DriveKind::kImage, b},
                    {"F:", DriveKind::kImage, c},
                    {"G:", DriveKind::kVirtual, {}}};
    for (int i = 0; i < 4; ++i) {
        DriveInfo info;
        ASSERT_EQ(p->GetDriveInfo(i, &info), kPlayerOk);
        EXPECT_EQ(info.specifier, expected[i].specifier);
        EXPECT_EQ(p->DriveSpecifier(i), expected[i].specifier);
        EXPECT_EQ(info.kind, expected[i].kind);
        EXPECT_EQ(info.source, expected[i].source);
        // Only the three image drives have a disc; the virtual drive starts empty.
        EXPECT_EQ(info.hasDisc, i < 3);
    }
    // An index past the last drive gives an empty specifier rather than an error.
    EXPECT_EQ(p->DriveSpecifier(4), "");
    // The platform's drive calls agree with the list.
    EXPECT_EQ(p->CdDriveMask(), 0x78u);  // D: to G:
    EXPECT_EQ(plat::GetLogicalDrives() & 0x78u, 0x78u);
    EXPECT_EQ(plat::GetLogicalDrives() & ~0x7Cu, 0u);  // C: and the CD drives, nothing else
    // Roots are accepted with or without the trailing backslash and in either letter case.
    for (const char* root : {"D:\\", "e:", "G:\\"}) {
        EXPECT_EQ(plat::GetDriveType(root), plat::DRIVE_CDROM) << root;
    }
    EXPECT_EQ(plat::GetDriveType("C:\\"), plat::DRIVE_FIXED);
    // H: lies past the last listed drive, so it has no root.
    EXPECT_EQ(plat::GetDriveType("H:\\"), plat::DRIVE_NO_ROOT_DIR);
}

TEST_F(PlayerTest, ImagesValueMayBeSemicolonSeparated) {
    const auto a = ThreeTrackDisc("a");
    const auto b = ThreeTrackDisc("b");
    {
        plat::RegKey key;
        ASSERT_EQ(key.Create(plat::HKEY_CURRENT_USER, kPlayerSettingsKey), plat::ERROR_SUCCESS);
        // The trailing semicolon leaves an empty entry, which is dropped, so only two images plus
        // the virtual drive are listed.
        key.SetString(kPlayerImagesValue, a.string() + ";" + b.string() + ";");
    }
    // ListDrives reads the same sources without creating a player.
    const auto drives = ListDrives(false);
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[0].source, a);
    EXPECT_EQ(drives[1].source, b);
    EXPECT_EQ(drives[2].kind, DriveKind::kVirtual);
}

TEST_F(PlayerTest, InsertAndEjectRaiseMediaChangeOfTheVirtualDrive) {
    EventRecorder events;
    auto p = Start(&events);
    ASSERT_EQ(p->DriveCount(), 1);
    EXPECT_EQ(p->GetPlaylist(0), nullptr);

    ASSERT_EQ(p->InsertImage(ThreeTrackDisc()), kPlayerOk);
    // The insert reaches the host as a media change of drive 0 through the event sink; the test
    // waits for that event rather than reading it straight away.
    ASSERT_TRUE(events.WaitFor("media 0"));
    auto pl = p->GetPlaylist(0);
    ASSERT_NE(pl, nullptr);
    EXPECT_EQ(pl->Count(), 3);
    // Another program of the user sees the same disc in its virtual drive.
    EXPECT_NE(Start()->GetPlaylist(0), nullptr);

    // A broken sheet is refused with its line, and the disc stays.
    playertest::WriteBytes(dir_ / "bad.cue", "FILE \"disc.bin\" BINARY\nTRACK 1 AUDIO\n");
    SheetError error;
    EXPECT_EQ(p->InsertImage(dir_ / "bad.cue", &error), kPlayerBadImage);
    EXPECT_EQ(error.line, 2);
    EXPECT_NE(p->GetPlaylist(0), nullptr);

    ASSERT_EQ(p->Eject(0), kPlayerOk);
    ASSERT_TRUE(events.WaitFor("media 0", 2));
    EXPECT_EQ(p->GetPlaylist(0), nullptr);
    // Index 3 is not a drive here, since only the virtual drive exists.
    EXPECT_EQ(p->Eject(3), kPlayerNoDrive);
}

TEST_F(PlayerTest, ListedImageThatChangesOrVanishesIsAMediaChange) {
    const auto sheet = ThreeTrackDisc();
    setenv(kImagesEnvironment, sheet.c_str(), 1);
    EventRecorder events;
    auto p = Start(&events);
    ASSERT_NE(p->GetPlaylist(0), nullptr);
    // A listed image cannot be ejected; only the virtual drive's disc can.
    EXPECT_EQ(p->Eject(0), kPlayerNotVirtual);

    std::filesystem::rename(dir_ / "disc.bin", dir_ / "away.bin");
    // Refresh reads the listed sheet again. With its data file gone, the drive loses its disc,
    // discError names the missing file, and an error event carrying kPlayerBadImage follows.
    p->Refresh();
    ASSERT_TRUE(events.WaitFor("media 0"));
    DriveInfo info;
    p->GetDriveInfo(0, &info);
    EXPECT_FALSE(info.hasDisc);
    EXPECT_NE(info.discError.find("disc.bin"), std::string::npos) << info.discError;
    EXPECT_TRUE(events.WaitFor("error 0 kPlayerBadImage"));

    std::filesystem::rename(dir_ / "away.bin", dir_ / "disc.bin");
    // Putting the file back and refreshing restores the disc, which is a second media change.
    p->Refresh();
    ASSERT_TRUE(events.WaitFor("media 0", 2));
    EXPECT_NE(p->GetPlaylist(0), nullptr);

    // Nothing changed: no event.
    p->Refresh();
    // A new listed image is a change of the drive set; the virtual drive moves to E:.
    setenv(kImagesEnvironment, (sheet.string() + ":" + ThreeTrackDisc("more").string()).c_str(), 1);
    // The drive set changed, so a "drives" event is raised. The count is two images plus the
    // virtual drive.
    p->Refresh();
    ASSERT_TRUE(events.WaitFor("drives"));
    EXPECT_EQ(p->DriveCount(), 3);
    const auto log = events.Log();
    // The log holds exactly two media events for drive 0, so neither the unchanged refresh nor the
    // drive-set change added one.
    EXPECT_EQ(std::count(log.begin(), log.end(), "media 0"), 2);
}

// The watcher looks by itself: an image going away and the virtual drive's disc set by another
// program both reach the host without anyone asking.
TEST_F(PlayerTest, WatcherNoticesChangesOnItsOwn) {
    const auto sheet = ThreeTrackDisc();
    setenv(kImagesEnvironment, sheet.c_str(), 1);
    EventRecorder events;
    PlayerOptions options;
    options.realDrives = false;
    // A short poll, so the watcher finds the changes below without any Refresh call.
    options.pollMilliseconds = 20;
    auto p = MediaPlayer::Create(options);
    p->SetEventSink(&events);
    std::filesystem::remove(sheet);
    ASSERT_TRUE(events.WaitFor("media 0"));
    // A second player inserts into the shared virtual drive, which is drive 1 here after the one
    // listed image, and the first player's watcher reports it.
    ASSERT_EQ(Start()->InsertImage(ThreeTrackDisc("other")), kPlayerOk);
    ASSERT_TRUE(events.WaitFor("media 1"));
    EXPECT_NE(p->GetPlaylist(1), nullptr);
}

TEST_F(PlayerTest, PlaylistAttributesWithCdTextAndWithout) {
    auto p = Start();
    ASSERT_EQ(p->InsertImage(ThreeTrackDisc()), kPlayerOk);
    auto pl = p->GetPlaylist(0);
    ASSERT_NE(pl, nullptr);
    EXPECT_EQ(pl->GetAttribute(kAttrTitle), "Album");
    EXPECT_EQ(pl->GetAttribute(kAttrArtist), "Band");
    // Total duration in seconds: three tracks of 2 s each give 6.
    EXPECT_EQ(pl->GetAttribute(kAttrTotalDuration), "6");
    EXPECT_EQ(pl->GetAttribute(kAttrMcdi), "3+96+12C+1C2+258");
    // Item indexes count from 0, while track numbers count from 1.
    EXPECT_EQ(pl->GetItemAttribute(1, kAttrTrackNumber), "2");
    EXPECT_EQ(pl->GetItemAttribute(1, kAttrCdTrackEnabled), "True");
    EXPECT_EQ(pl->GetItemAttribute(1, kAttrTitle), "Second");
    // The track has no PERFORMER of its own, so it takes the disc's.
    EXPECT_EQ(pl->GetItemAttribute(1, kAttrArtist), "Band");
    EXPECT_EQ(pl->GetItemAttribute(1, kAttrDuration), "2");
    EXPECT_EQ(pl->GetItemAttribute(1, kAttrSelectedForRip), "True");
    // An index past the last item and an unknown attribute name both give an empty string, not an
    // error.
    EXPECT_EQ(pl->GetItemAttribute(3, kAttrTrackNumber), "");
    EXPECT_EQ(pl->GetItemAttribute(0, "Genre"), "");

    // The boolean value is accepted in lower case and reads back as "False". Other words, bad
    // indexes and read-only attributes are each refused with their own code.
    EXPECT_EQ(pl->SetItemAttribute(1, kAttrSelectedForRip, "false"), kPlayerOk);
    EXPECT_EQ(pl->GetItemAttribute(1, kAttrSelectedForRip), "False");
    EXPECT_EQ(pl->SetItemAttribute(1, kAttrSelectedForRip, "maybe"), kPlayerBadArgument);
    EXPECT_EQ(pl->SetItemAttribute(5, kAttrSelectedForRip, "True"), kPlayerBadArgument);
    EXPECT_EQ(pl->SetItemAttribute(1, kAttrTitle, "Other"), kPlayerReadOnly);

    // A disc without CD-TEXT, with a data track.
    playertest::WriteRaw(dir_ / "mixed.bin", Pattern(300 * F, 1));
    playertest::WriteBytes(dir_ / "mixed.cue",
                           "FILE \"mixed.bin\" BINARY\n"
                           "TRACK 01 MODE1/2352\nINDEX 01 00:00:00\n"
                           "TRACK 02 AUDIO\nINDEX 01 00:02:00\n");
    ASSERT_EQ(p->InsertImage(dir_ / "mixed.cue"), kPlayerOk);
    pl = p->GetPlaylist(0);
    ASSERT_NE(pl, nullptr);
    // Without CD-TEXT, fixed placeholder strings in the ANSI codepage stand in for the title and
    // the artists. Track titles are built from the two-digit track number.
    EXPECT_EQ(pl->GetAttribute(kAttrTitle), plat::Utf8ToAnsi("未知标题"));
    EXPECT_EQ(pl->GetAttribute(kAttrArtist), plat::Utf8ToAnsi("未知艺术家"));
    EXPECT_EQ(pl->GetItemAttribute(1, kAttrTitle), plat::Utf8ToAnsi("音轨 02"));
    EXPECT_EQ(pl->GetItemAttribute(1, kAttrArtist), plat::Utf8ToAnsi("未知艺术家"));
    // The data track has no track-enabled attribute at all and is not selected for rip; only the
    // audio track is enabled.
    EXPECT_EQ(pl->GetItemAttribute(0, kAttrCdTrackEnabled), "");
    EXPECT_EQ(pl->GetItemAttribute(0, kAttrSelectedForRip), "False");
    EXPECT_EQ(pl->GetItemAttribute(1, kAttrCdTrackEnabled), "True");
}

TEST_F(PlayerTest, RipOfSelectedTracksWritesWavFilesEqualToTheDisc) {
    EventRecorder events;
    auto p = Start(&events);
    ASSERT_EQ(p->InsertImage(ThreeTrackDisc()), kPlayerOk);
    auto pl = p->GetPlaylist(0);
    // With track 2 deselected, tracks 1 and 3 are ripped. Before any rip, the state is
    // wmprsUnknown.
    pl->SetItemAttribute(1, kAttrSelectedForRip, kFalse);
    EXPECT_EQ(p->GetRipState(0), RipState::wmprsUnknown);

    ASSERT_EQ(p->StartRip(0), kPlayerOk);
    ASSERT_TRUE(events.WaitFor("state 0 wmprsStopped completed"));
    EXPECT_EQ(p->GetRipState(0), RipState::wmprsStopped);
    const auto log = events.Log();
    // From the rip's start the events run in order: the ripping state, one "ripped" event per
    // track by item index, then the stopped state marked completed.
    const std::vector<std::string> rip(std::find(log.begin(), log.end(), "state 0 wmprsRipping"),
                                       log.end());
    EXPECT_EQ(rip, (std::vector<std::string>{"state 0 wmprsRipping", "ripped 0 0", "ripped 0 2",
                                             "state 0 wmprsStopped completed"}));
    // The names follow the default file detail: two-digit number, a space, then the title.
    EXPECT_EQ(RipFiles(), (std::vector<std::filesystem::path>{"01 First.wav", "03 Third.wav"}));

    const auto disc = Pattern(450 * F, 1);
    for (auto [name, start] : {std::pair{"01 First.wav", 0}, std::pair{"03 Third.wav", 300}}) {
        SF_INFO info{};
        // Track 3 starts at sector 300, so its file must equal the disc slice of 150 * F frames
        // from frame 300 * F.
        EXPECT_EQ(playertest::ReadSound(rips_ / name, &info), Slice(disc, start * F, 150 * F))
            << name;
        EXPECT_EQ(info.samplerate, 44100);
        EXPECT_EQ(info.channels, 2);
        // The fixed 44-byte header and nothing else before or after the samples.
        EXPECT_EQ(std::filesystem::file_size(rips_ / name), 44u + 150u * F * 4);
    }
    // Each track's progress ends at 100.
    const auto progress = events.Progress();
    EXPECT_NE(std::find(progress.begin(), progress.end(), std::pair{2, 100}), progress.end());
    RipProgress now;
    p->GetRipProgress(0, &now);
    // After the rip, the drive's progress counts the two ripped tracks and stands at 100 percent.
    EXPECT_EQ(now.tracksDone, 2);
    EXPECT_EQ(now.percent, 100);

    // One library item per file, found by the disc and by the track number.
    std::vector<LibraryItem> items;
    // The disc's MCDI string is the source-disc value the library items are found by.
    ASSERT_EQ(p->Library().Query(kAttrSourceDisc, pl->GetAttribute(kAttrMcdi), &items), kLibraryOk);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Get(kAttrSourceUrl), (rips_ / "01 First.wav").string());
    // The library's track number is the disc track number, 3, not the item index 2.
    EXPECT_EQ(items[1].Get(kAttrLibTrackNumber), "3");
    EXPECT_EQ(items[1].Get(kAttrSourceMedium), "CD");
    EXPECT_EQ(items[1].Get(kAttrUncorrectedSectors), "0");
    // The item sent with the "ripped" event points at the same file as the stored item.
    EXPECT_EQ(events.Ripped()[1].Get(kAttrSourceUrl), items[1].Get(kAttrSourceUrl));
    EXPECT_EQ(p->Library().File(), DefaultLibraryFile());
}

TEST_F(PlayerTest, LosslessRipDecodesToTheDiscSamples) {
    // Lossless mode, and only the track number is marked, so the single ripped file is named
    // "02.flac".
    SetPreferences(rips_.string(), kRecordModeLossless, "*TrackNumber;SongTitle;Artist");
    EventRecorder events;
    auto p = Start(&events);
    ASSERT_EQ(p->InsertImage(ThreeTrackDisc()), kPlayerOk);
    p->GetPlaylist(0)->SetItemAttribute(0, kAttrSelectedForRip, kFalse);
    p->GetPlaylist(0)->SetItemAttribute(2, kAttrSelectedForRip, kFalse);
    ASSERT_EQ(p->StartRip(0), kPlayerOk);
    ASSERT_TRUE(events.WaitFor("state 0 wmprsStopped completed"));
    EXPECT_EQ(RipFiles(), (std::vector<std::filesystem::path>{"02.flac"}));
    // Decoding the FLAC gives exactly the second track's samples, starting at frame 150 * F.
    EXPECT_EQ(playertest::ReadSound(rips_ / "02.flac"),
              Slice(Pattern(450 * F, 1), 150 * F, 150 * F));
}

TEST_F(PlayerTest, WholeDiscCopyRipsEveryTrackWhateverIsSelected) {
    EventRecorder events;
    auto p = Start(&events);
    ASSERT_EQ(p->InsertImage(ThreeTrackDisc()), kPlayerOk);
    p->GetPlaylist(0)->SetItemAttribute(0, kAttrSelectedForRip, kFalse);
    // Only the CopyFromCD pane is handled. Its AutoCopy argument must be a number and must name an
    // existing drive.
    EXPECT_EQ(p->ShowTaskPane("Library"), kPlayerNotSupported);
    EXPECT_EQ(p->ShowTaskPane("CopyFromCD?AutoCopy:x"), kPlayerBadArgument);
    EXPECT_EQ(p->ShowTaskPane("CopyFromCD?AutoCopy:7"), kPlayerNoDrive);
    // Auto copy ignores the selection, so track 1, deselected above, is ripped as well.
    ASSERT_EQ(p->ShowTaskPane("CopyFromCD?AutoCopy:0"), kPlayerOk);
    ASSERT_TRUE(events.WaitFor("state 0 wmprsStopped completed"));
    EXPECT_EQ(RipFiles().size(), 3u);
}

TEST_F(PlayerTest, RipRefusals) {
    auto p = Start();
    // The virtual drive 0 has no disc, and drive 1 does not exist.
    EXPECT_EQ(p->StartRip(0), kPlayerNoDisc);
    EXPECT_EQ(p->StartRip(1), kPlayerNoDrive);
    ASSERT_EQ(p->InsertImage(ThreeTrackDisc()), kPlayerOk);
    auto pl = p->GetPlaylist(0);
    for (int i = 0; i < 3; ++i) {
        pl->SetItemAttribute(i, kAttrSelectedForRip, kFalse);
    }
    EXPECT_EQ(p->StartRip(0), kPlayerNothingSelected);
    pl->SetItemAttribute(0, kAttrSelectedForRip, kTrue);
    SetPreferences(rips_.string(), 2);  // a lossy format this player does not write
    EXPECT_EQ(p->StartRip(0), kPlayerNotSupported);
    playertest::WriteBytes(dir_ / "file", "x");
    // The record path lies below a regular file, so no folder can be made there, and the start
    // fails with an I/O error.
    SetPreferences((dir_ / "file" / "below").string(), kRecordModeWave);
    EXPECT_EQ(p->StartRip(0), kPlayerIoError);
    // None of the refused starts changed the rip state.
    EXPECT_EQ(p->GetRipState(0), RipState::wmprsUnknown);
}

// A disc that cannot be read part-way (here the second track's file is gone) ends the rip as
// failed with an error; the tracks before stay, the broken one leaves nothing behind.
TEST_F(PlayerTest, UnreadableTrackEndsTheRipAsFailed) {
    // Each track has its own data file, so removing one breaks track 2 alone.
    playertest::WriteRaw(dir_ / "one.bin", Pattern(150 * F, 1));
    playertest::WriteRaw(dir_ / "two.bin", Pattern(150 * F, 2));
    playertest::WriteBytes(dir_ / "two.cue",
                           "FILE \"one.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                           "FILE \"two.bin\" BINARY\nTRACK 02 AUDIO\nINDEX 01 00:00:00\n");
    EventRecorder events;
    auto p = Start(&events);
    ASSERT_EQ(p->InsertImage(dir_ / "two.cue"), kPlayerOk);
    // The file is removed only after the insert, so the image loads but track 2 cannot be read
    // once the rip reaches it.
    std::filesystem::remove(dir_ / "two.bin");
    ASSERT_EQ(p->StartRip(0), kPlayerOk);
    ASSERT_TRUE(events.WaitFor("state 0 wmprsStopped failed"));
    const auto log = events.Log();
    EXPECT_NE(std::find(log.begin(), log.end(), "ripped 0 0"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "error 0 kPlayerIoError"), log.end());
    // Without CD-TEXT the title comes from the placeholder, which gives this name for track 1.
    EXPECT_EQ(RipFiles(), (std::vector<std::filesystem::path>{"01 音轨 01.wav"}));
    std::vector<LibraryItem> items;
    ASSERT_EQ(p->Library().Items(&items), kLibraryOk);
    // Only the complete track got a library item.
    EXPECT_EQ(items.size(), 1u);
}

// Wherever the stop lands, the rip ends once, and every file left is complete.
TEST_F(PlayerTest, StoppedRipLeavesOnlyCompleteFiles) {
    EventRecorder events;
    auto p = Start(&events);
    // Four long tracks of 1500 sectors each, so the stop can land while a track is still being
    // written.
    ASSERT_EQ(
        p->InsertImage(playertest::MakeSingleBinImage(dir_, "long", {1500, 1500, 1500, 1500})),
        kPlayerOk);
    MediaPlayer* raw = p.get();
    // The stop is issued from inside the state callback as soon as ripping begins, so it races the
    // rip itself. The callback holds a raw pointer because it does not own the player.
    events.onState = [raw](int drive, RipState state) {
        if (state == RipState::wmprsRipping) {
            raw->StopRip(drive);
        }
    };
    ASSERT_EQ(p->StartRip(0), kPlayerOk);
    const std::string end = events.WaitForPrefix("state 0 wmprsStopped");
    ASSERT_FALSE(end.empty());
    // Destroying the player before the log is read, so the final count of stopped events is taken
    // once the player is gone.
    p.reset();
    const auto log = events.Log();
    EXPECT_EQ(
        std::count_if(log.begin(), log.end(),
                      [](const std::string& s) { return s.rfind("state 0 wmprsStopped", 0) == 0; }),
        1);
    for (const auto& f : RipFiles()) {
        EXPECT_EQ(f.extension(), ".wav") << f;  // no temporary file left
        // Any file that is left holds a full track: the 44-byte header plus 1500 * F four-byte
        // frames.
        EXPECT_EQ(std::filesystem::file_size(rips_ / f), 44u + 1500u * F * 4) << f;
    }
}

TEST_F(PlayerTest, PlayerVersionFromThePlatform) {
    PlayerVersion v;
    ASSERT_TRUE(GetPlayerVersion(&v));
    EXPECT_EQ((std::vector<int>{v.major, v.minor, v.build, v.revision}),
              (std::vector<int>{12, 0, 7601, 17514}));
    // The override replaces the version the platform reports. An empty string makes
    // GetPlayerVersion fail, and nullopt removes the override.
    plat::OverrideMediaPlayerVersion("10.0.0.3646");
    ASSERT_TRUE(GetPlayerVersion(&v));
    EXPECT_EQ(v.major, 10);
    plat::OverrideMediaPlayerVersion("");
    EXPECT_FALSE(GetPlayerVersion(&v));
    plat::OverrideMediaPlayerVersion(std::nullopt);
}

TEST_F(PlayerTest, RealDriveGivesADisc) {
    const auto drives = ListDrives(true);
    auto real = std::find_if(drives.begin(), drives.end(),
                             [](const DriveInfo& d) { return d.kind == DriveKind::kReal; });
    // The test is skipped when no real drive holds a disc.
    if (real == drives.end() || !real->hasDisc) {
        GTEST_SKIP() << "no CD drive with a disc in this machine";
    }
    PlayerOptions options;
    auto p = MediaPlayer::Create(options);
    // The position of the real drive in ListDrives(true) is used as the player's drive index.
    auto pl = p->GetPlaylist(static_cast<int>(real - drives.begin()));
    ASSERT_NE(pl, nullptr);
    EXPECT_GT(pl->Count(), 0);
    EXPECT_FALSE(pl->GetAttribute(kAttrMcdi).empty());
}

}  // namespace

namespace {

std::string FileBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // Reads the whole file as bytes; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A full disk while ripping (a file size limit below a track's size, so every track write
// fails as on a full disk): the rip ends as failed with an error, and the files an earlier rip
// of the same disc left are still whole, not replaced by half files.
TEST_F(PlayerTest, AFullDiskFailsTheRipAndKeepsTheFilesOfAnEarlierOne) {
    const auto sheet = playertest::MakeSingleBinImage(dir_, "full", {150, 150});
    {
        EventRecorder events;
        auto p = Start(&events);
        ASSERT_EQ(p->InsertImage(sheet), kPlayerOk);
        ASSERT_EQ(p->StartRip(0), kPlayerOk);
        // A first rip, run without any size limit, leaves two complete files to compare against
        // later.
        ASSERT_FALSE(events.WaitForPrefix("state 0 wmprsStopped").empty());
    }
    const auto files = RipFiles();
    ASSERT_EQ(files.size(), 2u);
    std::map<std::filesystem::path, std::string> before;
    for (const auto& f : files)
        before[f] = FileBytes(rips_ / f);

    // The lambda runs under a 64 KiB file size limit, and its return value comes back as result.
    // Codes 3 to 5 name which check failed.
    const int result = testsupport::RunOnFullDisk(64 * 1024, [&] {
        EventRecorder events;
        auto p = Start(&events);
        if (p->InsertImage(sheet) != kPlayerOk || p->StartRip(0) != kPlayerOk)
            return 4;
        const std::string end = events.WaitForPrefix("state 0 wmprsStopped");
        if (end.empty())
            return 5;
        const auto log = events.Log();
        const bool error = std::any_of(log.begin(), log.end(), [](const std::string& l) {
            return l.rfind("error 0 ", 0) == 0;
        });
        p.reset();  // its threads end before the child does
        // Success needs both the stopped event marked failed and at least one error event for
        // drive 0.
        return end.find("failed") != std::string::npos && error ? 0 : 3;
    });
    ASSERT_NE(result, -1) << "the rip crashed";
    EXPECT_EQ(result, 0) << "3: not reported as failed; 4: no start; 5: no end";
    // The same file names remain, and each file's bytes are unchanged, so the failed rip replaced
    // none of them.
    EXPECT_EQ(RipFiles(), files);
    for (const auto& [f, bytes] : before)
        EXPECT_TRUE(FileBytes(rips_ / f) == bytes) << f << " was cut";
}

}  // namespace
