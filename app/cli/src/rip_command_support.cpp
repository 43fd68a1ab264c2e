/*
 * Implements the helpers that the CD commands share: notes on stderr, finding the installation,
 * small command-line parsers, a guard for the media player's data, the window-less ripping front
 * end, and opening a disc. A command calls FindInstallation first, because it sets the program,
 * data and install folders that DataFolder and the settings reads below rely on. After that a
 * Front is built, and OpenDisc starts its library, picks the drive and the bit rate, and reads the
 * disc into the playlist. PlayerGuard wraps that work: Begin backs up the player's data, and the
 * destructor restores it only when Begin succeeded.
 */
#include "rip_command_support.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/settings.h"
#include "base/text_cut.h"
#include "cli/rip_commands.h"
#include "cli/status.h"
#include "cli/terminal_text.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "res/strings.h"
#include "ripfront/tavik_library.h"
#include "shell/parts_factory.h"
#include "users/user_profiles.h"

namespace sonabrix::cli::detail {

namespace fs = std::filesystem;

// Every message carries the "sonabrix: " prefix and is flushed at once, so it comes out in order
// with progress lines written to stderr.
void Note(const std::string& terminalText) {
    std::fprintf(stderr, "sonabrix: %s\n", terminalText.c_str());
    std::fflush(stderr);
}

// The owner and caption are dropped. The answer is the default that DefaultMessageBoxAnswer
// derives from the box's button flags, so code written for a windowed dialog keeps running without
// a user.
int CliUi::MessageBox(plat::HWND, const std::string& text, const std::string&, plat::UINT flags) {
    Note(ToTerminal(text));
    return plat::DefaultMessageBoxAnswer(flags);
}

// Returns installed == false, with empty settings and users, when there is no retry key, the
// install folder cannot be read, or the settings file is not a plain file.
Installation FindInstallation() {
    Installation inst;
    // The program folder is the folder of the running module, whatever the current directory is.
    SetProgramFolder(PathText(plat::ModuleFileName().parent_path()));
    const fs::path appData = plat::LocalAppDataFolder();
    // When there is no local app-data folder, the data folder is set to an empty string rather
    // than left unset.
    SetDataFolder(appData.empty() ? std::string() : PathText(appData / "Sonabrix"));
    std::string installFolder;
    // The two checks short-circuit, so ReadInstallFolder runs only when the key exists. The
    // install folder stays unset on this path.
    if (!RegistryKeyExists(kRetryKey) || !ReadInstallFolder(&installFolder))
        return inst;
    SetInstallFolder(installFolder);
    inst.settings = SettingsPath();
    // The user list is read only from an existing settings file, so users stays empty when
    // installed is false.
    inst.installed = IsPlainFile(inst.settings);
    if (inst.installed)
        inst.users = ReadUserList(inst.settings);
    return inst;
}

// Used before reading args[i + 1]. For example, with args {"--drive"} and i 0, it returns false
// and sets why to "--drive needs a value".
bool NeedsValue(const std::vector<std::string>& args, std::size_t i, std::string* why) {
    if (i + 1 < args.size())
        return true;
    *why = args[i] + " needs a value";
    return false;
}

// The command name appears twice: once as the prefix and once in the pointer to that command's
// --help.
int Usage(const char* command, const std::string& why) {
    std::fprintf(stderr, "sonabrix %s: %s (see sonabrix %s --help)\n", command, why.c_str(),
                 command);
    return kExitUsage;
}

// Rejects an empty text, anything longer than two characters, and a two-character text whose
// second character is not ':'. "E:x" and "EE" give 0.
char DriveLetterArg(const std::string& text) {
    if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != ':'))
        return 0;
    const char c = text[0];
    // Subtracting 32 turns an ASCII lower-case letter into upper case, for example 'e' (101)
    // becomes 'E' (69). Digits and other characters fall through to 0.
    if (c >= 'a' && c <= 'z')
        return static_cast<char>(c - 32);
    return c >= 'A' && c <= 'Z' ? c : 0;
}

bool AskYesNo(const std::string& terminalText, bool yes) {
    if (yes) {
        Note(terminalText + " - yes (--yes)");
        return true;
    }
    // Without a terminal on standard input, the answer is No rather than a read that could block
    // or return nothing.
    if (!::isatty(STDIN_FILENO)) {
        Note(terminalText + " - no (no terminal to ask; --yes answers yes)");
        return false;
    }
    std::fprintf(stderr, "sonabrix: %s [y/N] ", terminalText.c_str());
    std::fflush(stderr);
    std::string answer;
    // At end of input getline leaves answer empty, so the answer is No, the same as pressing
    // Enter.
    std::getline(std::cin, answer);
    // Only the first character counts: "yes" and "y" say yes, and anything else says no.
    return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
}

// backup_ is built from player_ in the initializer list. This works because player_ is declared
// before backup_ and is therefore constructed first.
PlayerGuard::PlayerGuard() : backup_(MakeDefaultPlayerBackup(player_)) {}

PlayerGuard::~PlayerGuard() {
    // folder_ is set only at the end of a successful Begin, so a guard whose Begin failed, or was
    // never called, restores nothing.
    if (!folder_.empty())
        backup_->RunBackupRestore(nullptr, PlayerBackup::kRestore, true, folder_,
                                  backup_->PlayerDataFolder());
}

int PlayerGuard::Begin(bool yes) {
    const std::string dataFolder = DataFolder();
    // A leftover backup is one that a run killed before its restore left in the data folder.
    const std::string leftover = backup_->FindLeftoverBackup(dataFolder);
    if (!leftover.empty()) {
        if (!AskYesNo(ToTerminal(res::LoadString(res::IDS_BACKUP_FOUND)), yes)) {
            Note(ToTerminal(res::LoadString(res::IDS_LIBRARY_MAY_CHANGE)));
            return kExitPlayerBackup;
        }
        // The restore is refused while the player runs, and the command stops with the same exit
        // code as a declined question.
        if (player_.IsPlayerRunning()) {
            Note(ToTerminal(res::LoadString(res::IDS_PLAYER_RUNNING)));
            return kExitPlayerBackup;
        }
        // As at the program's start: the run goes on with a backup of its own whatever the
        // restore gave.
        backup_->RunBackupRestore(nullptr, PlayerBackup::kRestore, true,
                                  JoinPath(dataFolder, leftover), backup_->PlayerDataFolder());
    }
    // A new folder name is taken for this run, so the leftover backup and this run's backup never
    // share a folder.
    const std::string folder = backup_->NewBackupFolderName(dataFolder);
    const std::uint32_t code = backup_->RunBackupRestore(nullptr, PlayerBackup::kBackup, true,
                                                         backup_->PlayerDataFolder(), folder);
    // On failure the partly written backup folder is deleted, and folder_ stays empty so the
    // destructor does not restore a broken backup.
    if (IsErrorCode(code)) {
        Note(ToTerminal(ErrorMessageFor(code)));
        backup_->DeleteFolder(folder);
        return kExitPlayerBackup;
    }
    folder_ = folder;
    return 0;
}

// The host window is created before the front end, and attached to it only afterwards, because the
// front end is built from the window and the log.
Front::Front(RipFrontEnd::Hooks hooks) {
    window.Create(nullptr, false);
    // front is declared after window and log, so it is destroyed before them. The destructor body
    // still runs first, while all three exist.
    front = std::make_unique<RipFrontEnd>(window, log, MakeTavikLibrary(), std::move(hooks));
    window.Attach(front.get());
}

Front::~Front() {
    // Stopping the library first means no new events are queued while the queue is drained below.
    if (front)
        front->StopRipLibrary();
    // Events still queued carry heap copies their handler frees.
    plat::MSG msg;
    while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE))
        plat::TranslateAndDispatch(msg);
    // The window is detached before RemoveWorkFolder, so nothing dispatched later reaches the
    // front end.
    window.Attach(nullptr);
    RemoveWorkFolder();
}

// The program's shut-down does the same: its own "Rip....tmp" folder goes, the fixed
// "Ripping2" folder is emptied.
void Front::RemoveWorkFolder() {
    // Does nothing when the library never set a rip folder, for example when StartRipLibrary
    // failed.
    if (!front || front->State().ripFolder.empty())
        return;
    std::string folder = front->State().ripFolder;
    // Trailing separators are stripped because fs::path::filename() of ".../Ripping2/" is empty,
    // and the check below would then miss the fixed folder.
    while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
        folder.pop_back();
    const fs::path path = HostPath(folder);
    std::error_code ec;
    // For the fixed folder each entry is removed but the folder itself stays. The loop stops at
    // the first iteration error, and removal errors go into ec and are not reported.
    if (path.filename() == kFixedRipFolder) {
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            fs::remove_all(it->path(), ec);
    } else {
        fs::remove_all(path, ec);
    }
}

// A --user value is kept as given. Its match against the installation's users happens in OpenDisc.
bool ParseDiscOption(const std::vector<std::string>& args, std::size_t* i, DiscOptions* o,
                     std::string* why) {
    const std::string& a = args[*i];
    if (a == "--json") {
        o->json = true;
        return true;
    }
    if (a == "--yes" || a == "-y") {
        o->yes = true;
        return true;
    }
    // An argument that is not one of the four options returns false with why untouched, so the
    // caller can try its own options.
    if (a != "--drive" && a != "--user")
        return false;
    if (!NeedsValue(args, *i, why))
        return false;
    // *i is advanced onto the value, so the caller's loop continues after it.
    const std::string& v = args[++*i];
    if (a == "--user") {
        o->user = v;
        return true;
    }
    // For example, "--drive e:" stores 'E'. "--drive 5" stores 0 and fails with the message below.
    o->drive = DriveLetterArg(v);
    if (!o->drive) {
        *why = "--drive takes a drive letter such as E or E:";
        return false;
    }
    return true;
}

int SelectDriveByLetter(RipFrontEnd& front, char drive) {
    int count = 0;
    front.Library().GetNumCdDrives(&count);
    for (int i = 0; i < count; ++i) {
        char letter = 0;
        // The first index whose letter matches is taken. A call that does not return kRipOk counts
        // as no match for that index.
        if (front.Library().GetCdDriveLetter(i, &letter) == kRipOk && letter == drive) {
            front.State().driveIndex = i;
            return 0;
        }
    }
    Note(std::string("no drive ") + drive + ":");
    return kExitNoSuchDrive;
}

// The library starts with the data folder, so FindInstallation must have run before this.
int OpenDisc(Front& f, const Installation& inst, const DiscOptions& o, bool lp) {
    RipFrontEnd& front = *f.front;
    RipFrontEnd::StartResult started = front.StartRipLibrary(DataFolder());
    if (started.code != 0) {
        Note(ToTerminal(started.noDrive ? res::LoadString(res::IDS_NO_CD_DRIVE)
                                        : ErrorMessageFor(started.code)));
        return kExitRipLibrary;
    }
    // An explicit --drive wins. Otherwise an installation restores the drive stored in its
    // settings, and without one the library's own selection stays.
    if (o.drive) {
        if (int rc = SelectDriveByLetter(front, o.drive); rc != 0)
            return rc;
    } else if (inst.installed) {
        front.Drives().RestoreDriveSelection();
    }
    // The bit rate: --lp, else the user's, else standard.
    std::string user;
    // The name is terminal text, converted to the program's code page before the case-insensitive
    // comparison with the stored users. If several users match, the last one is taken.
    if (!o.user.empty()) {
        const std::string wanted = plat::Utf8ToAnsi(o.user);
        for (const std::string& u : inst.users) {
            if (EqualsNoCase(u, wanted))
                user = u;
        }
        if (user.empty()) {
            Note("no user \"" + o.user + "\"");
            return kExitUsers;
        }
    } else if (inst.users.size() == 1) {
        user = inst.users.front();
    }
    // The rate is set in layers. For example, with --lp the long-play rate replaces both the
    // standard rate and the user's setting. Without --lp, a user's missing key falls back to
    // kStandardBitRate.
    front.State().bitRate = kStandardBitRate;
    if (inst.installed && !user.empty())
        front.State().bitRate = ReadSettingInt(UserSection(user, kSuffixBitRate).c_str(),
                                               kBitRateKey, kStandardBitRate, inst.settings);
    if (lp)
        front.State().bitRate = kLongPlayBitRate;
    front.PlayList().InitStore(DataFolder());
    // Either no view refresh or a playlist without tracks counts as no disc, so an empty data disc
    // also gives kExitNoDisc.
    if (front.View().RefreshCdView(true) == 0 || front.PlayList().TrackCount() == 0) {
        Note(ToTerminal(res::LoadString(res::IDS_NO_CD)));
        return kExitNoDisc;
    }
    return 0;
}

}  // namespace sonabrix::cli::detail
