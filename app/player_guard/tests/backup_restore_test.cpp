// The media player backup and restore: what a backup folder holds, a restore that brings the
// settings back, and every way it can fail without losing the user's settings.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>

#include "base/app_paths.h"
#include "base/errors.h"
#include "guard_fixture.h"
#include "platform/system.h"
#include "player_guard/backup_restore.h"
#include "res/strings.h"
#include "testsupport/full_disk.h"

namespace sonabrix::testing {
namespace {

using Mode = PlayerBackup::Mode;

// Fixture for the player backup and restore tests. Run builds the backup/restore dialog for one
// mode, with or without the registry, a source and a target, optionally with a hook called before
// each source entry is copied, and returns the dialog's result code, which is 0 on success. The
// tests check what the backup folder holds, the codes returned, the calls the library switch
// receives, and that the player's files and values survive a failure, a cancel, a killed process
// or a full disk.
class BackupRestoreTest : public GuardTest {
  protected:
    // A fixed name in the leftover-backup form, so FindLeftoverBackup finds it after a failed run.
    std::string BackupFolder() const { return Text(data_ / "WMP_BACK_260101120000"); }

    std::uint32_t Run(LibrarySwitch& sw, Mode mode, bool registry, const std::string& first,
                      const std::string& second,
                      std::function<void(CBackupRestoreDlg&, const fs::path&)> beforeEntry = {}) {
        CBackupRestoreDlg dialog(sw);
        dialog.SetParameters(mode, registry, first, second);
        // The hook also receives the dialog, so a test can cancel through it.
        if (beforeEntry)
            dialog.SetBeforeEntryHook([&](const fs::path& p) { beforeEntry(dialog, p); });
        return dialog.Run(nullptr);
    }
};

TEST_F(BackupRestoreTest, BackupKeepsEverythingAndRestoreBringsItBack) {
    MakePlayerState();
    const auto filesBefore = Tree(player_);
    const auto valuesBefore = PlayerValues();
    FakeSwitch sw;

    // The dialog as it shows in each mode.
    struct Seen {
        std::string caption, text;
        bool cancelVisible;
    };
    std::vector<Seen> seen;
    // Records every opening of the dialog, so the backup run and the restore run each add one
    // entry.
    ui_->OnDialogOpen(
        res::IDD_BACKUP_RESTORE,
        [&](plat::Dialog& d) {
            seen.push_back({d.GetWindowText(), d.GetDlgItemText(res::IDC_BACKUP_TEXT),
                            d.IsWindowVisible(plat::IDCANCEL)});
        },
        plat::HeadlessUi::kEveryTime);

    ASSERT_EQ(Run(sw, PlayerBackup::kBackup, true, Text(player_), BackupFolder()), 0u);
    const fs::path backup = BackupFolder();
    EXPECT_TRUE(fs::is_regular_file(backup / "WMP_REG.BAK"));
    EXPECT_TRUE(fs::is_regular_file(backup / "SKIN_REG.BAK"));
    EXPECT_TRUE(fs::is_regular_file(backup / "WMP_BAK_END"));
    EXPECT_EQ(Tree(backup / "WMP_BAK_DB"), filesBefore);

    ChangePlayerState();
    ASSERT_EQ(Run(sw, PlayerBackup::kRestore, true, BackupFolder(), Text(player_)), 0u);
    EXPECT_EQ(Tree(player_), filesBefore);
    EXPECT_EQ(PlayerValues(), valuesBefore);
    EXPECT_FALSE(fs::exists(backup));
    // The switch receives only a change during the backup and a restore during the restore, both
    // with the backup folder.
    EXPECT_EQ(sw.calls, (std::vector<std::string>{"change " + BackupFolder(),
                                                  "restore " + BackupFolder()}));

    ASSERT_EQ(seen.size(), 2u);
    // Backup and restore each show their own caption and text; neither shows Cancel.
    EXPECT_EQ(seen[0].caption, res::LoadString(292));
    EXPECT_EQ(seen[0].text, res::LoadString(291));
    EXPECT_EQ(seen[1].caption, res::LoadString(231));
    EXPECT_EQ(seen[1].text, res::LoadString(230));
    EXPECT_FALSE(seen[0].cancelVisible);
    EXPECT_FALSE(seen[1].cancelVisible);
}

// A player that never ran has no data folder yet; the program starts all the same, and a
// library the run made is gone again at its end.
TEST_F(BackupRestoreTest, APlayerWithoutDataFolderIsBackedUpAsAnEmptyOne) {
    FakePlayer player;
    PlayerGuardBackup backup(player);
    ASSERT_FALSE(fs::exists(player_));
    ASSERT_EQ(backup.RunBackupRestore(nullptr, PlayerBackup::kBackup, true,
                                      backup.PlayerDataFolder(), BackupFolder()),
              0u);
    // A file that appears after an empty backup is removed by the restore, because the restore
    // copies back an empty folder.
    WriteFile(player_ / "CurrentDatabase_372.wmdb", "made by the run");
    ASSERT_EQ(backup.RunBackupRestore(nullptr, PlayerBackup::kRestore, true, BackupFolder(),
                                      backup.PlayerDataFolder()),
              0u);
    EXPECT_TRUE(Tree(player_).empty());
    EXPECT_FALSE(fs::exists(BackupFolder()));
}

TEST_F(BackupRestoreTest, ProgressCountsEveryEntryOfTheSource) {
    MakePlayerState();  // 3 files in 3 folders: 6 entries
    FakeSwitch sw;
    CBackupRestoreDlg dialog(sw);
    dialog.SetParameters(PlayerBackup::kBackup, false, Text(player_), BackupFolder());
    std::vector<std::pair<int, int>> ranges;
    int lastPos = 0;
    dialog.AddObserver([&](plat::Dialog& d, const plat::ControlChange& c) {
        if (c.id != res::IDC_BACKUP_PROGRESS)
            return;
        if (c.aspect == plat::Aspect::Range)
            ranges.push_back(d.GetRange(res::IDC_BACKUP_PROGRESS));
        if (c.aspect == plat::Aspect::Position)
            lastPos = d.GetPos(res::IDC_BACKUP_PROGRESS);
    });
    ASSERT_EQ(dialog.Run(nullptr), 0u);
    ASSERT_FALSE(ranges.empty());
    // The range is set to the source's entry count, and the final position reaches it: every file
    // and folder counts once.
    EXPECT_EQ(ranges.back(), std::make_pair(0, 6));
    EXPECT_EQ(lastPos, 6);
}

TEST_F(BackupRestoreTest, ALeftoverIsTheGreatestBackupFolderName) {
    EXPECT_EQ(FindLeftoverBackup(Text(data_)), "");
    // Only directories named like backups count: Ripping2, WMP_BAC and the file are ignored, while
    // the lower-case prefix still counts.
    for (const char* name : {"WMP_BACK_130101120000", "WMP_BACK_130102080000", "Ripping2",
                             "WMP_BAC", "wmp_back_120101000000"})
        fs::create_directories(data_ / name);
    WriteFile(data_ / "WMP_BACK_999999999999", "a file, not a backup");
    // Plain text order: lower case sorts after upper case.
    EXPECT_EQ(FindLeftoverBackup(Text(data_)), "wmp_back_120101000000");
    // With that one gone, the greater of the two upper-case names wins.
    fs::remove(data_ / "wmp_back_120101000000");
    EXPECT_EQ(FindLeftoverBackup(Text(data_)), "WMP_BACK_130102080000");
}

TEST_F(BackupRestoreTest, ANewBackupIsNamedAfterTheLocalTime) {
    plat::ManualClock clock;
    // The name takes the year's last two digits, then month, day, hour, minute and second as two
    // digits each, after the given folder joined with that folder's own kind of separator.
    clock.SetLocalTime({2026, 3, 0, 4, 5, 6, 7, 0});
    EXPECT_EQ(NewBackupFolderName("C:\\Data"), "C:\\Data\\WMP_BACK_260304050607");
    EXPECT_EQ(NewBackupFolderName("/home/u/Sonabrix"), "/home/u/Sonabrix/WMP_BACK_260304050607");
}

// One case for each of: a missing source, a backup folder below a plain file, and a missing
// backup. Deleting a folder that is absent has a code of its own.
TEST_F(BackupRestoreTest, EachMissingFolderHasItsCode) {
    FakeSwitch sw;
    WriteFile(data_ / "plain file", "x");
    struct Case {
        const char* what;
        Mode mode;
        std::string first, second;
        std::uint32_t code;
    } cases[] = {
        {"no player data", PlayerBackup::kBackup, Text(data_ / "none"), BackupFolder(),
         kErrBackupNoSource},
        {"backup folder under a file", PlayerBackup::kBackup, Text(data_),
         Text(data_ / "plain file" / "WMP_BACK_1"), kErrBackupCreateFolder},
        {"no backup folder", PlayerBackup::kRestore, BackupFolder(), Text(player_),
         kErrRestoreNoBackup},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(sw, c.mode, true, c.first, c.second), c.code);
    }
    EXPECT_EQ(DeleteFolder(BackupFolder()), kErrRestoreNoFolderToDelete);
    // None of these failures reaches the library switch.
    EXPECT_TRUE(sw.calls.empty());
}

TEST_F(BackupRestoreTest, AFailedCopyKeepsWhatWasCopiedAndPutsTheLibraryBack) {
    MakePlayerState();
    // Something in the way of one file in the backup folder.
    fs::create_directories(fs::path(BackupFolder()) / "WMP_BAK_DB" / "Sync Playlists" / "a.wpl" /
                           "in the way");
    FakeSwitch sw;
    std::vector<fs::path> visited;
    // A directory at the backup's place for a.wpl makes that single copy fail; the hook shows it
    // was the last entry visited.
    std::uint32_t code = Run(sw, PlayerBackup::kBackup, true, Text(player_), BackupFolder(),
                             [&](CBackupRestoreDlg&, const fs::path& p) { visited.push_back(p); });
    EXPECT_EQ(code, kErrBackupCopy);
    ASSERT_FALSE(visited.empty());
    EXPECT_EQ(visited.back(), player_ / "Sync Playlists" / "a.wpl");
    for (std::size_t i = 0; i + 1 < visited.size(); ++i)
        EXPECT_TRUE(fs::exists(fs::path(BackupFolder()) / "WMP_BAK_DB" /
                               fs::relative(visited[i], player_)))
            << visited[i];
    EXPECT_FALSE(fs::exists(fs::path(BackupFolder()) / "WMP_BAK_END"));
    // After the failure the switch is told to restore, and no end mark is written.
    EXPECT_EQ(sw.calls.back(), "restore " + BackupFolder());

    // The text the program shows for it carries the code.
    EXPECT_NE(ErrorMessageFor(code).find("E0010001"), std::string::npos);
}

TEST_F(BackupRestoreTest, CancelStopsTheCopyWithoutAnErrorNumber) {
    MakePlayerState();
    FakeSwitch sw;
    int entries = 0;
    std::uint32_t code = Run(sw, PlayerBackup::kBackup, true, Text(player_), BackupFolder(),
                             [&](CBackupRestoreDlg& d, const fs::path&) {
                                 ++entries;
                                 d.RequestCancel();
                             });
    // Cancelled on the first entry. The cancel code is not an error code, so AppendErrorCode
    // leaves its text unchanged.
    EXPECT_EQ(code, kCopyCancelled);
    EXPECT_EQ(entries, 1);
    EXPECT_FALSE(IsErrorCode(code));
    std::string text = ErrorTextFor(code);
    AppendErrorCode(text, code);
    EXPECT_EQ(text, ErrorTextFor(code));
    EXPECT_FALSE(fs::exists(fs::path(BackupFolder()) / "WMP_BAK_END"));
}

TEST_F(BackupRestoreTest, AFailedRestoreKeepsTheBackupForTheNextStart) {
    MakePlayerState();
    FakeSwitch sw;
    ASSERT_EQ(Run(sw, PlayerBackup::kBackup, true, Text(player_), BackupFolder()), 0u);

    // The copy back fails.
    fs::remove(player_ / "Sync Playlists" / "a.wpl");
    fs::create_directories(player_ / "Sync Playlists" / "a.wpl" / "in the way");
    // A failed copy back keeps the backup, end mark included, for the next start.
    EXPECT_EQ(Run(sw, PlayerBackup::kRestore, true, BackupFolder(), Text(player_)),
              kErrBackupCopy);
    EXPECT_TRUE(fs::exists(fs::path(BackupFolder()) / "WMP_BAK_END"));

    // The library cannot be put back.
    fs::remove_all(player_ / "Sync Playlists" / "a.wpl");
    // A switch restore that fails also fails the restore and keeps the backup; once it succeeds,
    // the backup folder is removed.
    sw.restoreResult = false;
    EXPECT_EQ(Run(sw, PlayerBackup::kRestore, true, BackupFolder(), Text(player_)),
              kErrBackupCopy);
    EXPECT_TRUE(fs::exists(fs::path(BackupFolder()) / "WMP_BAK_END"));

    sw.restoreResult = true;
    EXPECT_EQ(Run(sw, PlayerBackup::kRestore, true, BackupFolder(), Text(player_)), 0u);
    EXPECT_FALSE(fs::exists(BackupFolder()));
}

TEST_F(BackupRestoreTest, WithoutTheLibrarySwitchNothingIsBackedUpAndTheRunGoesOn) {
    MakePlayerState();
    FakeSwitch sw;
    // When the switch cannot change, the backup still reports 0 but makes no folder, and the
    // switch is told to restore.
    sw.changeResult = false;
    EXPECT_EQ(Run(sw, PlayerBackup::kBackup, true, Text(player_), BackupFolder()), 0u);
    EXPECT_FALSE(fs::exists(BackupFolder()));  // no leftover for the next start
    EXPECT_EQ(sw.calls.back(), "restore " + BackupFolder());

    // Its restore at the end replaces nothing.
    ChangePlayerState();
    const auto files = Tree(player_);
    const auto values = PlayerValues();
    // With no backup folder, the restore returns kErrRestoreNoBackup and leaves files and values
    // as they are.
    EXPECT_EQ(Run(sw, PlayerBackup::kRestore, true, BackupFolder(), Text(player_)),
              kErrRestoreNoBackup);
    EXPECT_EQ(Tree(player_), files);
    EXPECT_EQ(PlayerValues(), values);

    // A folder the switch had put something into before it failed stays.
    sw.restoreResult = false;
    // A folder holding the switch's own subfolder is kept when the switch restore fails.
    fs::create_directories(fs::path(BackupFolder()) / "MLSWITCH");
    EXPECT_EQ(Run(sw, PlayerBackup::kBackup, true, Text(player_), BackupFolder()), 0u);
    EXPECT_TRUE(fs::exists(fs::path(BackupFolder()) / "MLSWITCH"));
}

// A backup cut short (the process killed half-way through the copy) is never restored over
// the settings; the library it had switched aside comes back.
TEST_F(BackupRestoreTest, ABackupKilledHalfWayIsNotRestoredOverGoodSettings) {
    MakePlayerState();
    FakePlayer player;
    MlswitchLibrary sw(player);
    const auto filesBefore = Tree(player_);
    const auto valuesBefore = PlayerValues();

    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        int entries = 0;
        Run(sw, PlayerBackup::kBackup, true, Text(player_), BackupFolder(),
            [&](CBackupRestoreDlg&, const fs::path&) {
                // The child kills itself on the third entry, part-way through the copy.
                if (++entries == 3)
                    raise(SIGKILL);
            });
        _exit(0);  // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    // The remains are found as a leftover: the registry file is already written, and the database
    // is away.
    ASSERT_EQ(FindLeftoverBackup(Text(data_)), "WMP_BACK_260101120000");
    EXPECT_TRUE(fs::exists(fs::path(BackupFolder()) / "WMP_REG.BAK"));
    EXPECT_FALSE(fs::exists(player_ / "CurrentDatabase_372.wmdb"));  // switched aside

    // Settings the user changed since (or never lost) are not overwritten by the remains.
    EXPECT_EQ(Run(sw, PlayerBackup::kRestore, true, BackupFolder(), Text(player_)),
              kErrRestoreNoBackup);
    // The restore refuses to copy the remains back, yet the files and values match the state
    // before the backup, and the leftover is gone.
    EXPECT_EQ(Tree(player_), filesBefore);
    EXPECT_EQ(PlayerValues(), valuesBefore);
    EXPECT_EQ(FindLeftoverBackup(Text(data_)), "");
}

// A full disk while backing up (a file size limit: every write beyond it fails as on a full
// disk): the backup fails with its code, the player's files and settings stay as they were,
// its library is switched back, and the remains are never restored over them.
TEST_F(BackupRestoreTest, AFullDiskFailsTheBackupAndLeavesThePlayerAsItWas) {
    MakePlayerState();
    FakePlayer player;
    MlswitchLibrary sw(player);
    const auto filesBefore = Tree(player_);
    const auto valuesBefore = PlayerValues();

    // RunOnFullDisk returns the lambda's value, or -1 if it crashed. The lambda maps a copy or
    // folder-creation failure to 0, success to 2 and any other code to 3.
    const int result = testsupport::RunOnFullDisk(4, [&] {
        const std::uint32_t code =
            Run(sw, PlayerBackup::kBackup, true, Text(player_), BackupFolder());
        return code == kErrBackupCopy || code == kErrBackupCreateFolder ? 0
               : code == 0                                             ? 2
                                                                       : 3;
    });
    ASSERT_NE(result, -1) << "the backup crashed";
    EXPECT_EQ(result, 0) << "2: reported as done; 3: another code";
    EXPECT_EQ(Tree(player_), filesBefore);
    EXPECT_EQ(PlayerValues(), valuesBefore);
    EXPECT_FALSE(fs::exists(fs::path(BackupFolder()) / "WMP_BAK_END"));
    // What the full disk left of the backup is not restored over the settings.
    if (!FindLeftoverBackup(Text(data_)).empty()) {
        // A restore is attempted only when a leftover remains, and it must refuse the remains.
        EXPECT_EQ(Run(sw, PlayerBackup::kRestore, true, BackupFolder(), Text(player_)),
                  kErrRestoreNoBackup);
    }
    EXPECT_EQ(Tree(player_), filesBefore);
    EXPECT_EQ(PlayerValues(), valuesBefore);
}

TEST_F(BackupRestoreTest, AFolderBackupGoesBackWithoutItsMark) {
    const fs::path album = appData_ / "Music" / "Artist" / "Album";
    WriteFile(album / "01 Track.wav", "one");
    WriteFile(album / "02 Track.wav", "two");
    const auto before = Tree(album);
    const std::string saved = JoinPath(JoinPath(BackupFolder(), "Artist"), "Album");
    FakeSwitch sw;
    // Without the registry, the files go straight into the nested folder, with no registry files.
    ASSERT_EQ(Run(sw, PlayerBackup::kBackup, false, Text(album), saved), 0u);
    EXPECT_TRUE(fs::exists(fs::path(saved) / "01 Track.wav"));
    EXPECT_FALSE(fs::exists(fs::path(saved) / "WMP_REG.BAK"));
    fs::remove_all(album);

    // The restore copies the album back and removes the saved folder.
    ASSERT_EQ(Run(sw, PlayerBackup::kRestore, false, saved, Text(album)), 0u);
    EXPECT_EQ(Tree(album), before);
    EXPECT_FALSE(fs::exists(saved));
}

}  // namespace
}  // namespace sonabrix::testing
