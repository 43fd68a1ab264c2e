/*
 * Implements the drives, cd and rip commands of the command line. Each Run function parses its
 * arguments first, printing help or a usage error before anything else is touched. It then calls
 * FindInstallation and installs CliUi, so message boxes become stderr notes. drives works on the
 * player's registry values and the settings file without the ripping library. cd and rip build a
 * window-less Front and call OpenDisc, which leaves the disc's tracks in the front end's playlist.
 * rip then ticks the chosen tracks, runs the ripping dialog with Ctrl+C turned into its cancel
 * click, and copies the files out of the work folder.
 */
#include "cli/rip_commands.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/oplog.h"
#include "base/settings.h"
#include "base/text_cut.h"
#include "cli/status.h"
#include "cli/terminal_text.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/ui_port.h"
#include "player/disc_image.h"
#include "player/player.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "ripfront/cd_folder.h"
#include "ripfront/rip_front_end.h"
#include "ripfront/rip_host_window.h"
#include "ripfront/tavik_library.h"
#include "shell/parts_factory.h"
#include "users/user_profiles.h"

namespace sonabrix::cli {

// Printed unchanged to stdout for --help or -h. Because options are read in order, an earlier bad
// argument returns a usage error before the help is reached.
const char kDrivesHelp[] =
    R"(Usage: sonabrix drives [--json] [--select LETTER] [--insert FILE] [--eject]
                      [--add-image FILE] [--remove-image FILE]

Lists the CD drives the program rips from: real drives, the disc images listed by the user or
by $SONABRIX_CD_IMAGES, and the virtual drive (always last) into which a disc image can be
inserted. Each with its letter, what it holds and whether it is the selected drive.

  --select LETTER     make this drive the one the program rips from (the program's setting)
  --insert FILE       put a disc image (.cue or cdrdao .toc) into the virtual drive
  --eject             empty the virtual drive
  --add-image FILE    list a disc image as one more drive (it stays in until removed)
  --remove-image FILE take it off the list again
  --json              print the drives as one JSON object (UTF-8)

Exit codes: 0 done, 2 wrong command line, 3 --select without an installation, 10 no drive
with that letter or no such listed image, 13 a disc image that cannot be used.
)";

// The byte limits are stated in the program's code page because titles and names are converted
// from UTF-8 with Utf8ToAnsi before they are stored.
const char kCdHelp[] =
    R"(Usage: sonabrix cd [--drive LETTER] [--user NAME] [--json] [--title TEXT]
                  [--track N=NAME]... [--forget]

Shows the audio CD in the selected drive as the program's window does: title, artist, tracks
with their names, lengths and size estimates at the user's bit rate, with the titles and names
the user edited for this disc. The edits given here are stored the same way and come back
whenever the disc does.

  --drive LETTER  read this drive instead of the selected one
  --user NAME     the user whose bit rate is used (needed when there are several)
  --title TEXT    store TEXT as the disc's title (at most 128 bytes in the program's code page)
  --track N=NAME  store NAME for track N (at most 200 bytes); may be repeated
  --forget        forget the stored title and names of this disc
  --json          print the disc as one JSON object (UTF-8)

Exit codes: 0 done, 2 wrong command line, 4 unknown user, 10 no drive with that letter,
11 no disc in the drive, 12 the ripping library could not start, 14 the edits could not be
stored.
)";

// RunRip prints this for --help or -h, and it covers the same options RunRip accepts.
const char kRipHelp[] =
    R"(Usage: sonabrix rip [--drive LETTER] [--user NAME] [--tracks LIST] [--lp] --out DIR
                   [--json]

Rips tracks of the CD in the selected drive and encodes them for the dictionary, as the
program does before a send, and leaves the track files (trcNNNNN.mv2) and playlist.htm in DIR:
the CD folder a user could copy onto the dictionary's card by hand. The media player's
settings are backed up before and restored after, as the program does.

  --drive LETTER  rip this drive instead of the selected one
  --user NAME     the user whose bit rate is used (needed when there are several)
  --tracks LIST   the tracks to rip, e.g. 1,3-5 (default: all)
  --lp            long play (16 kbit/s) instead of the user's bit rate
  --out DIR       where the files go (made when missing)
  --json          one JSON object per line for each step instead of the progress bar

Ctrl+C cancels as the ripping dialog's cancel button does (only once encoding runs; while
the player reads the disc the cancel waits until it can be given).

Exit codes: 0 done, 2 wrong command line, 4 unknown user, 10 no drive with that letter,
11 no disc in the drive, 12 the ripping library could not start, 15 ripping or encoding
failed, 16 cancelled, 17 DIR or the playlist could not be written.
)";

namespace {

namespace fs = std::filesystem;

// Writes to stderr, so stdout carries only the listing or JSON a command prints.
void Note(const std::string& terminalText) {
    std::fprintf(stderr, "sonabrix: %s\n", terminalText.c_str());
    std::fflush(stderr);
}

// Boxes go to stderr in the program's words; every question takes its default.
class CliUi final : public plat::UiPort {
  public:
    // The caption and owner are ignored. The return value is the default answer for the box's
    // button flags, so windowed code paths continue unattended.
    int MessageBox(plat::HWND, const std::string& text, const std::string&,
                   plat::UINT flags) override {
        Note(ToTerminal(text));
        return plat::DefaultMessageBoxAnswer(flags);
    }
};

// The installation when there is one: the settings keep the drive, the bit rates and users.
struct Installation {
    bool installed = false;
    std::string settings;
    std::vector<std::string> users;
};

// Sets the program folder, and the data folder whenever app data is found, before any early
// return. Commands that run without an installation can still use DataFolder.
Installation FindInstallation() {
    Installation inst;
    SetProgramFolder(PathText(plat::ModuleFileName().parent_path()));
    const fs::path appData = plat::LocalAppDataFolder();
    SetDataFolder(appData.empty() ? std::string() : PathText(appData / "Sonabrix"));
    std::string installFolder;
    // Without the key or a readable install folder, inst keeps installed false, and the later
    // drive and bit-rate settings are skipped.
    if (!RegistryKeyExists(kRetryKey) || !ReadInstallFolder(&installFolder))
        return inst;
    SetInstallFolder(installFolder);
    inst.settings = SettingsPath();
    inst.installed = IsPlainFile(inst.settings);
    if (inst.installed)
        inst.users = ReadUserList(inst.settings);
    return inst;
}

// Checked before reading args[i + 1]. For the last argument it fails and names the option in why.
bool NeedsValue(const std::vector<std::string>& args, std::size_t i, std::string* why) {
    if (i + 1 < args.size())
        return true;
    *why = args[i] + " needs a value";
    return false;
}

// Returns kExitUsage so that callers can write "return Usage(...)".
int Usage(const char* command, const std::string& why) {
    std::fprintf(stderr, "sonabrix %s: %s (see sonabrix %s --help)\n", command, why.c_str(),
                 command);
    return kExitUsage;
}

// Accepts "E", "e" or "E:". Subtracting 32 maps an ASCII lower-case letter to upper case ('e' 101
// becomes 'E' 69), and anything else gives 0, which callers treat as invalid.
char DriveLetterArg(const std::string& text) {
    if (text.empty() || text.size() > 2 || (text.size() == 2 && text[1] != ':'))
        return 0;
    const char c = text[0];
    if (c >= 'a' && c <= 'z')
        return static_cast<char>(c - 32);
    return c >= 'A' && c <= 'Z' ? c : 0;
}

// The names are also the JSON "kind" values and the padded column in the text listing.
std::string KindName(player::DriveKind kind) {
    switch (kind) {
        case player::DriveKind::kReal: return "drive";
        case player::DriveKind::kImage: return "image";
        case player::DriveKind::kVirtual: return "virtual";
    }
    // Reached only for a value outside the three enumerators, which is then reported as a real
    // drive.
    return "drive";
}

// --- the ripping front end without a window ------------------------------------------------

struct Front {
    CQuorinLibLog log;
    RipHostWindow window;
    std::unique_ptr<RipFrontEnd> front;

    // The window exists before the front end is built on it, and is attached only once the front
    // end exists.
    explicit Front(RipFrontEnd::Hooks hooks) {
        window.Create(nullptr, false);
        front = std::make_unique<RipFrontEnd>(window, log, MakeTavikLibrary(), std::move(hooks));
        window.Attach(front.get());
    }
    // front is declared last, so after this body the front end is destroyed before the window and
    // log it was built from.
    ~Front() {
        if (front)
            front->StopRipLibrary();
        // Events still queued carry heap copies their handler frees.
        plat::MSG msg;
        while (plat::PeekMessage(&msg, nullptr, 0, 0, plat::PM_REMOVE))
            plat::TranslateAndDispatch(msg);
        window.Attach(nullptr);
        RemoveWorkFolder();
    }
    // The program's shut-down does the same: its own "Rip....tmp" folder goes, the fixed
    // "Ripping2" folder is emptied.
    void RemoveWorkFolder() {
        // Does nothing when no rip folder was set, for example when the library never started.
        if (!front || front->State().ripFolder.empty())
            return;
        std::string folder = front->State().ripFolder;
        // Trailing separators are removed so that filename() yields the last folder name instead
        // of an empty path.
        while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\'))
            folder.pop_back();
        const fs::path path = HostPath(folder);
        std::error_code ec;
        // The fixed folder is emptied entry by entry but kept. Every error lands in ec and is not
        // reported.
        if (path.filename() == kFixedRipFolder) {
            for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
                fs::remove_all(it->path(), ec);
        } else {
            fs::remove_all(path, ec);
        }
    }
};

// json is the only flag here. Other options, such as --lp, --tracks and --title, are parsed by the
// Run functions themselves.
struct DiscOptions {
    char drive = 0;
    std::string user;  // terminal text
    bool json = false;
};

// Starts the library, selects the drive and the bit rate, reads the disc. 0 or an exit code.
int OpenDisc(Front& f, const Installation& inst, const DiscOptions& o, bool lp) {
    RipFrontEnd& front = *f.front;
    RipFrontEnd::StartResult started = front.StartRipLibrary(DataFolder());
    if (started.code != 0) {
        Note(ToTerminal(started.noDrive ? res::LoadString(res::IDS_NO_CD_DRIVE)
                                        : ErrorMessageFor(started.code)));
        return kExitRipLibrary;
    }
    // Unlike an installation's stored drive, --drive is matched against the library's own drive
    // list, and the last index with that letter wins.
    if (o.drive) {
        int count = 0;
        front.Library().GetNumCdDrives(&count);
        int found = -1;
        for (int i = 0; i < count; ++i) {
            char letter = 0;
            if (front.Library().GetCdDriveLetter(i, &letter) == kRipOk && letter == o.drive)
                found = i;
        }
        if (found < 0) {
            Note(std::string("no drive ") + o.drive + ":");
            return kExitNoSuchDrive;
        }
        front.State().driveIndex = found;
    } else if (inst.installed) {
        // Only an installation has a stored drive. Without one, the library's default selection
        // stays.
        front.Drives().RestoreDriveSelection();
    }
    // The bit rate: --lp, else the user's, else standard.
    std::string user;
    if (!o.user.empty()) {
        // The name arrives as UTF-8 terminal text. It is converted to the program's code page so
        // it can be compared with the stored user names without regard to case.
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
    // Precedence: with --lp, kLongPlayBitRate replaces everything. Without it, an installed user's
    // stored rate replaces kStandardBitRate, and a missing key yields kStandardBitRate again.
    front.State().bitRate = kStandardBitRate;
    if (inst.installed && !user.empty())
        front.State().bitRate = ReadSettingInt(UserSection(user, kSuffixBitRate).c_str(),
                                               kBitRateKey, kStandardBitRate, inst.settings);
    if (lp)
        front.State().bitRate = kLongPlayBitRate;
    front.PlayList().InitStore(DataFolder());
    // A refresh that returns 0, or a disc without tracks, ends the command with kExitNoDisc before
    // anything is printed or ripped.
    if (front.View().RefreshCdView(true) == 0 || front.PlayList().TrackCount() == 0) {
        Note(ToTerminal(res::LoadString(res::IDS_NO_CD)));
        return kExitNoDisc;
    }
    return 0;
}

std::string DiscArtist(RipFrontEnd& front) {
    std::string artist;
    // The library call is wrapped in a lambda so QueryText can call it with its own buffer size
    // and buffer. The artist is read from the drive OpenDisc selected.
    QueryText(
        [&](int size, char* buffer, int* needed) {
            return front.Library().GetAuthorOfCdMedia(front.State().driveIndex, size, buffer,
                                                      needed);
        },
        &artist);
    return artist;
}

char SelectedLetter(RipFrontEnd& front) {
    char letter = '?';
    // The return code is ignored, so the letter stays '?' when the call does not write one.
    front.Library().GetCdDriveLetter(front.State().driveIndex, &letter);
    return letter;
}

void PrintDisc(RipFrontEnd& front, bool json) {
    const CPlayList& list = front.PlayList();
    const std::string artist = DiscArtist(front);
    const int rate = front.State().bitRate;
    // The estimate is taken at the current bit rate. The text form pairs it with the number of
    // ticked tracks.
    const std::int32_t estimate = list.Estimate(rate);
    const char letter = SelectedLetter(front);
    if (json) {
        // Titles, names and the artist are in the program's code page, so they are converted to
        // UTF-8 before JsonString. Duration and size texts go in as they are.
        std::string out = "{\"drive\": " + JsonString(std::string(1, letter) + ":");
        out += ", \"title\": " + JsonString(plat::AnsiToUtf8(list.Title()));
        out += ", \"titleStored\": " + std::string(list.TitleStored() ? "true" : "false");
        out += ", \"artist\": " + JsonString(plat::AnsiToUtf8(artist));
        out += ", \"bitRate\": " + std::to_string(rate);
        out += ", \"estimateBytes\": " + std::to_string(estimate);
        out += ", \"tracks\": [";
        for (int i = 0; i < list.TrackCount(); ++i) {
            const TrackInfo& t = list.Track(i);
            // A separator is written before every entry but the first, so the array has no
            // trailing comma.
            out += i ? ", " : "";
            // Track numbers are printed one-based, while the playlist is indexed from 0.
            out += "{\"number\": " + std::to_string(i + 1);
            out += ", \"name\": " + JsonString(plat::AnsiToUtf8(t.name));
            out += ", \"nameStored\": " + std::string(t.nameStored ? "true" : "false");
            out += ", \"seconds\": " + std::to_string(t.seconds);
            out += ", \"duration\": " + JsonString(t.durationText);
            out += ", \"size\": " + JsonString(t.sizeText) + "}";
        }
        out += "]}\n";
        std::fputs(out.c_str(), stdout);
        return;
    }
    std::printf("Drive:   %c:\n", letter);
    // "(edited)" marks a title or name that the user stored for this disc, not the one read from
    // the disc.
    std::printf("Title:   %s%s\n", ToTerminal(list.Title()).c_str(),
                list.TitleStored() ? "  (edited)" : "");
    std::printf("Artist:  %s\n", ToTerminal(artist).c_str());
    std::printf("Size:    %.1fMB at %d kbit/s for %d tracks\n", EstimateMegabytes(estimate), rate,
                list.TickedCount());
    for (int i = 0; i < list.TrackCount(); ++i) {
        const TrackInfo& t = list.Track(i);
        // Columns: number right-aligned in 3, duration left-aligned in 8, size right-aligned in 9,
        // then the name.
        std::printf("%3d  %-8s  %9s  %s%s\n", i + 1, t.durationText.c_str(), t.sizeText.c_str(),
                    ToTerminal(t.name).c_str(), t.nameStored ? "  (edited)" : "");
    }
}

// --- Ctrl+C ----------------------------------------------------------------------------------

std::atomic<bool> g_interrupted{false};

// The handler only sets the flag. The cancel click is given later by the timer in RunRip, from
// normal message handling.
extern "C" void OnInterrupt(int) {
    g_interrupted.store(true);
}

}  // namespace

// Turns a list such as "1,3-5" into sorted zero-based indexes. With count 6 the result is {0, 2,
// 3, 4}. Overlaps like "1-3,2" are merged.
bool ParseTrackList(const std::string& text, int count, std::vector<int>* tracks) {
    // With count 0 or below the vector is empty, and any number then fails the "last > count"
    // test, so nothing is indexed out of range.
    std::vector<bool> chosen(static_cast<std::size_t>(std::max(count, 0)), false);
    std::size_t pos = 0;
    if (text.empty())
        return false;
    // The loop ends when pos passes the end. A trailing comma, as in "1,", leaves an empty last
    // part, which the number check rejects.
    while (pos <= text.size()) {
        std::size_t end = text.find(',', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(pos, end - pos);
        const std::size_t dash = part.find('-');
        auto number = [](const std::string& s, int* n) {
            // Each number must be one to three digits. A sign, a space, or an empty side of a dash
            // ("3-", "-3") is refused.
            if (s.empty() || s.size() > 3 || s.find_first_not_of("0123456789") != std::string::npos)
                return false;
            *n = std::atoi(s.c_str());
            return true;
        };
        int first = 0, last = 0;
        if (dash == std::string::npos) {
            if (!number(part, &first))
                return false;
            last = first;
        } else if (!number(part.substr(0, dash), &first) || !number(part.substr(dash + 1), &last)) {
            return false;
        }
        // A reversed range such as "5-3", a 0, or a number above count rejects the whole list.
        if (first < 1 || last < first || last > count)
            return false;
        for (int n = first; n <= last; ++n)
            chosen[static_cast<std::size_t>(n - 1)] = true;
        pos = end + 1;
    }
    // *tracks is changed only after the whole text has parsed, so on failure the caller's vector
    // is left as it was.
    tracks->clear();
    for (int i = 0; i < count; ++i) {
        if (chosen[static_cast<std::size_t>(i)])
            tracks->push_back(i);
    }
    return true;
}

// --- sonabrix drives -----------------------------------------------------------------------

int RunDrives(const std::vector<std::string>& args) {
    // All options are gathered before any registry or settings change, so a bad argument changes
    // nothing.
    bool json = false;
    char select = 0;
    std::optional<std::string> insert, addImage, removeImage;
    bool eject = false;
    std::string why;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kDrivesHelp, stdout);
            return kExitOk;
        }
        if (a == "--json") {
            json = true;
        } else if (a == "--eject") {
            eject = true;
        } else if (a == "--select" || a == "--insert" || a == "--add-image" ||
                   a == "--remove-image") {
            if (!NeedsValue(args, i, &why))
                return Usage("drives", why);
            const std::string& v = args[++i];
            if (a == "--select") {
                select = DriveLetterArg(v);
                if (!select)
                    return Usage("drives", "--select takes a drive letter such as E or E:");
            } else if (a == "--insert") {
                insert = v;
            } else if (a == "--add-image") {
                addImage = v;
            } else {
                removeImage = v;
            }
        } else {
            return Usage("drives", "unknown option \"" + a + "\"");
        }
    }
    if (insert && eject)
        return Usage("drives", "--insert and --eject exclude each other");
    const Installation inst = FindInstallation();
    plat::InstallUiPort(std::make_shared<CliUi>());

    plat::RegKey key;
    // The key is created on first use only. Later calls see Valid() and do not create it again.
    auto openKey = [&] {
        return key.Valid() ||
               key.Create(plat::HKEY_CURRENT_USER, player::kPlayerSettingsKey) == plat::ERROR_SUCCESS;
    };
    // The path is made absolute first, so the stored value does not depend on the current
    // directory. The file is loaded only to prove it can be used, and the parsed layout is thrown
    // away.
    auto usableImage = [](const std::string& file, fs::path* absolute) {
        std::error_code ec;
        *absolute = fs::absolute(file, ec);
        player::DiscLayout layout;
        player::SheetError error;
        if (!player::LoadDiscImage(*absolute, &layout, &error)) {
            Note(file + ": not a disc image that can be used");
            return false;
        }
        return true;
    };
    if (insert || eject) {
        fs::path sheet;
        if (insert && !usableImage(*insert, &sheet))
            return kExitBadImage;
        // Inserting stores the absolute path, and ejecting stores an empty string. This happens
        // before the listing below, so the listing already shows the new state.
        if (!openKey() || key.SetString(player::kPlayerVirtualDiscValue,
                                        insert ? sheet.string() : std::string()) !=
                              plat::ERROR_SUCCESS) {
            Note("cannot change the virtual drive's disc");
            return kExitBadImage;
        }
    }
    if (addImage || removeImage) {
        if (!openKey()) {
            Note("cannot change the list of disc images");
            return kExitBadImage;
        }
        std::vector<std::string> images;
        key.QueryMultiString(player::kPlayerImagesValue, &images);
        // Duplicates are detected by exact comparison of the absolute path strings, so a file
        // already listed is not added twice.
        if (addImage) {
            fs::path sheet;
            if (!usableImage(*addImage, &sheet))
                return kExitBadImage;
            bool listed = false;
            for (const std::string& s : images)
                listed = listed || s == sheet.string();
            if (!listed)
                images.push_back(sheet.string());
        }
        // An entry is removed when it equals either the absolute path or the text as given, and
        // every matching entry goes. Removing a file listed by this same --add-image takes it off
        // again.
        if (removeImage) {
            std::error_code ec;
            const std::string sheet = fs::absolute(*removeImage, ec).string();
            const std::size_t before = images.size();
            std::erase_if(images, [&](const std::string& s) { return s == sheet || s == *removeImage; });
            // Removing a file that is not listed is an error with exit code 10, the same code as
            // an unknown drive letter.
            if (images.size() == before) {
                Note(*removeImage + ": not in the list of disc images");
                return kExitNoSuchDrive;
            }
        }
        key.SetMultiString(player::kPlayerImagesValue, images);
    }

    const std::vector<player::DriveInfo> drives = player::ListDrives();
    // --select needs an installation because the choice is stored in its settings file. The letter
    // must be one of the listed drives, and it is written as "E:".
    if (select) {
        if (!inst.installed) {
            Note(ToTerminal(res::LoadString(res::IDS_NOT_INSTALLED)));
            return kExitNotInstalled;
        }
        bool found = false;
        for (const auto& d : drives)
            found = found || d.letter == select;
        if (!found) {
            Note(std::string("no drive ") + select + ":");
            return kExitNoSuchDrive;
        }
        const std::string value = std::string(1, select) + ":";
        if (!WriteSetting(kRipDriveSection, kRipDriveKey, value.c_str(), inst.settings)) {
            Note("cannot write the settings file " + ToTerminal(inst.settings));
            return kExitNotInstalled;
        }
    }
    // The selected drive as the program derives it: the last drive with the stored letter,
    // else the first.
    std::string stored;
    if (inst.installed)
        stored = ReadSettingText(kRipDriveSection, kRipDriveKey, "", inst.settings);
    int selected = 0;
    for (std::size_t i = 0; i < drives.size(); ++i) {
        // The last drive with the stored letter wins, and index 0 stays when nothing matches. For
        // example, with stored "E:" and drives D:, E:, selected is 1.
        if (!stored.empty() && drives[i].letter == stored.front())
            selected = static_cast<int>(i);
    }
    std::string out;
    if (json)
        out = "{\"drives\": [";
    // With no drives, the text output is empty and the JSON is {"drives": []}.
    for (std::size_t i = 0; i < drives.size(); ++i) {
        const auto& d = drives[i];
        const bool isSelected = static_cast<int>(i) == selected;
        if (json) {
            out += i ? ", " : "";
            out += "{\"letter\": " + JsonString(d.specifier) + ", \"kind\": " +
                   JsonString(KindName(d.kind)) + ", \"source\": " + JsonString(d.source.string()) +
                   ", \"disc\": " + (d.hasDisc ? "true" : "false") +
                   ", \"selected\": " + (isSelected ? "true" : "false");
            if (!d.discError.empty())
                out += ", \"error\": " + JsonString(d.discError);
            out += "}";
        } else {
            out += isSelected ? "* " : "  ";
            out += d.specifier + "  " + KindName(d.kind);
            // The kind is padded to 8 characters, so "image" gets 3 spaces. min keeps the count
            // from wrapping for a longer name.
            out += std::string(8 - std::min<std::size_t>(8, KindName(d.kind).size()), ' ');
            out += d.hasDisc ? "disc     " : "no disc  ";
            out += d.source.string();
            if (!d.discError.empty())
                out += "  (" + d.discError + ")";
            out += "\n";
        }
    }
    if (json)
        out += "]}\n";
    std::fputs(out.c_str(), stdout);
    return kExitOk;
}

// --- sonabrix cd ---------------------------------------------------------------------------

int RunCd(const std::vector<std::string>& args) {
    // Only drive, user and json of DiscOptions are used here.
    DiscOptions o;
    std::optional<std::string> title;
    std::vector<std::pair<int, std::string>> names;
    bool forget = false;
    std::string why;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kCdHelp, stdout);
            return kExitOk;
        }
        if (a == "--json") {
            o.json = true;
        } else if (a == "--forget") {
            forget = true;
        } else if (a == "--drive" || a == "--user" || a == "--title" || a == "--track") {
            if (!NeedsValue(args, i, &why))
                return Usage("cd", why);
            const std::string& v = args[++i];
            if (a == "--drive") {
                o.drive = DriveLetterArg(v);
                if (!o.drive)
                    return Usage("cd", "--drive takes a drive letter such as E or E:");
            } else if (a == "--user") {
                o.user = v;
            } else if (a == "--title") {
                title = v;
            } else {
                const std::size_t eq = v.find('=');
                // Without '=' the number is 0, so "--track 3" fails the range check. The digit
                // test on the prefix refuses forms such as "+3=x" that atoi would accept.
                const int n = eq == std::string::npos ? 0 : std::atoi(v.substr(0, eq).c_str());
                if (n < 1 || n > kMaxTracks || v.substr(0, eq).find_first_not_of("0123456789") !=
                                                   std::string::npos)
                    return Usage("cd", "--track takes N=NAME with N from 1 to 99");
                // This also catches "3=" with nothing after it. The stored index is zero-based,
                // and a repeated number is applied in order, so the later name wins.
                if (eq + 1 >= v.size())
                    return Usage("cd", "a track name cannot be empty");
                names.emplace_back(n - 1, v.substr(eq + 1));
            }
        } else {
            return Usage("cd", "unknown option \"" + a + "\"");
        }
    }
    if (forget && (title || !names.empty()))
        return Usage("cd", "--forget cannot be combined with --title or --track");
    const Installation inst = FindInstallation();
    plat::InstallUiPort(std::make_shared<CliUi>());
    res::InstallDialogTemplates();
    // No hooks are needed: cd reads and edits the disc without ripping.
    Front f({});
    if (int rc = OpenDisc(f, inst, o, false); rc != 0)
        return rc;
    RipFrontEnd& front = *f.front;
    CPlayList& list = front.PlayList();
    if (forget || title || !names.empty()) {
        // Every track number is checked against the disc before anything is changed, so an
        // out-of-range --track leaves the stored edits untouched.
        for (const auto& [track, name] : names) {
            if (track >= list.TrackCount())
                return Usage("cd", "the disc has " + std::to_string(list.TrackCount()) + " tracks");
        }
        if (forget) {
            // Forgetting removes the stored files, and the in-memory list is cleared so that the
            // refresh below rebuilds it from the disc alone.
            list.ForgetStoredFiles();
            list.Clear();
        } else {
            if (title)
                list.SetTitle(plat::Utf8ToAnsi(*title), true);
            for (const auto& [track, name] : names)
                list.SetTrackName(track, plat::Utf8ToAnsi(name), true);
            // A nonzero result from SaveEdits means the store could not be written, and the
            // command ends with kExitStore.
            if (list.SaveEdits() != 0) {
                Note("the edits could not be stored in the CD information store");
                return kExitStore;
            }
        }
        // The view is marked for reload and its modified flag reset, so the refresh rereads the
        // disc together with what is now stored. The printed result then shows the stored state.
        front.View().MarkReload();
        front.View().SetTitleModified(false);
        front.View().RefreshCdView(true);
    }
    PrintDisc(front, o.json);
    return kExitOk;
}

// --- sonabrix rip ----------------------------------------------------------------------------

namespace {

// The progress of a rip: a bar on a terminal, a JSON line per step, or nothing.
class RipProgressPrinter {
  public:
    // The bar is drawn only when stderr (fd 2) is a terminal and JSON is off. Otherwise, outside
    // JSON, Step prints nothing.
    explicit RipProgressPrinter(bool json) : json_(json), bar_(!json && isatty(2)) {}
    void Step(int phase, int done, int total) {
        // Any phase other than ripping is reported as encoding.
        const char* name = phase == CRippingDlg::kPhaseRipping ? "reading" : "encoding";
        if (json_) {
            std::printf("{\"event\": \"progress\", \"phase\": \"%s\", \"done\": %d, \"total\": %d}\n",
                        name, done, total);
            std::fflush(stdout);
            return;
        }
        if (!bar_)
            return;
        // For example, with done 3 and total 12 the percent is 25 and filled is 25 * 30 / 100 = 7
        // of 30 cells. A total of 0 shows 100%.
        const int percent = total > 0 ? done * 100 / total : 100;
        const int filled = percent * 30 / 100;
        // The leading \r redraws the same line, and the width-8 phase name keeps the bar from
        // shifting between phases.
        std::fprintf(stderr, "\r%-8s [%s%s] %d/%d %3d%%", name, std::string(filled, '#').c_str(),
                     std::string(30 - filled, ' ').c_str(), done, total, percent);
        std::fflush(stderr);
        shown_ = true;
    }
    void End() {
        // The line is ended only when a bar was drawn, so a later note starts on a fresh line.
        if (shown_)
            std::fputs("\n", stderr);
        shown_ = false;
    }
    void Event(const std::string& name, const std::string& detail) {
        if (json_) {
            // detail is inserted as raw JSON and must start with ", " when it is not empty, as
            // every caller does.
            std::printf("{\"event\": %s%s}\n", JsonString(name).c_str(), detail.c_str());
            std::fflush(stdout);
        }
    }

  private:
    bool json_;
    bool bar_;
    bool shown_ = false;
};

// The timer id is 1, and it is the only timer on the poll window.
constexpr plat::UINT_PTR kInterruptTimer = 1;
constexpr plat::UINT kInterruptPollMs = 100;

}  // namespace

int RunRip(const std::vector<std::string>& args) {
    DiscOptions o;
    std::string tracksText;
    std::string out;
    bool lp = false;
    std::string why;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kRipHelp, stdout);
            return kExitOk;
        }
        if (a == "--json") {
            o.json = true;
        } else if (a == "--lp") {
            lp = true;
        } else if (a == "--drive" || a == "--user" || a == "--tracks" || a == "--out") {
            if (!NeedsValue(args, i, &why))
                return Usage("rip", why);
            const std::string& v = args[++i];
            if (a == "--drive") {
                o.drive = DriveLetterArg(v);
                if (!o.drive)
                    return Usage("rip", "--drive takes a drive letter such as E or E:");
            } else if (a == "--user") {
                o.user = v;
            } else if (a == "--tracks") {
                tracksText = v;
            } else {
                out = v;
            }
        } else {
            return Usage("rip", "unknown option \"" + a + "\"");
        }
    }
    // --out is checked before the installation is looked up or the disc is touched.
    if (out.empty())
        return Usage("rip", "--out DIR is needed");
    const Installation inst = FindInstallation();
    plat::InstallUiPort(std::make_shared<CliUi>());
    res::InstallDialogTemplates();

    // printer is declared before f, so it outlives the front end whose progress hook refers to it.
    RipProgressPrinter printer(o.json);
    RipFrontEnd::Hooks hooks;
    hooks.ripProgress = [&](int phase, int done, int total) { printer.Step(phase, done, total); };
    Front f(std::move(hooks));
    RipFrontEnd& front = *f.front;
    if (int rc = OpenDisc(f, inst, o, lp); rc != 0)
        return rc;
    CPlayList& list = front.PlayList();
    plat::Dialog& rows = f.window;
    std::vector<int> chosen;
    if (!tracksText.empty()) {
        // The list can only be checked after the disc is open, because the track count comes from
        // the disc.
        if (!ParseTrackList(tracksText, list.TrackCount(), &chosen))
            return Usage("rip", "--tracks takes numbers and ranges from 1 to " +
                                    std::to_string(list.TrackCount()) + ", e.g. 1,3-5");
        // The window's check boxes and the playlist's ticks are set together for each track.
        // Without --tracks, the ticks stay as OpenDisc left them.
        for (int i = 0; i < list.TrackCount(); ++i) {
            const bool on = std::find(chosen.begin(), chosen.end(), i) != chosen.end();
            rows.SetCheck(res::IDC_TRACK_LIST, i, on);
            list.SetTicked(i, on);
        }
    }

    // The media player's settings go back to what they were, whatever happens to the rip.
    std::unique_ptr<PlayerBackup> backup = MakeDefaultPlayerBackup();
    const std::string backupFolder = backup->NewBackupFolderName(DataFolder());
    // Only a return of 0 counts as backed up, and only then does the restore run.
    const bool backedUp = backup->RunBackupRestore(nullptr, PlayerBackup::kBackup, true,
                                                   backup->PlayerDataFolder(), backupFolder) == 0;
    struct Restore {
        PlayerBackup& b;
        std::string folder;
        bool active;
        // Runs on every return below this point, whether the rip fails, is cancelled or succeeds.
        ~Restore() {
            if (active)
                b.RunBackupRestore(nullptr, PlayerBackup::kRestore, true, folder, b.PlayerDataFolder());
        }
    } restore{*backup, backupFolder, backedUp};

    // The flag is cleared first, so an earlier interrupt is not taken as a cancel of this rip.
    // previous keeps the handler to put back afterwards.
    g_interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    struct sigaction previous {};
    sigaction(SIGINT, &action, &previous);
    // Ctrl+C is the cancel button: a click that the dialog ignores while it is disabled, so
    // the request is kept until it can be given.
    auto poll = plat::CreateMessageWindow(
        [&](plat::HWND h, plat::UINT msg, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
            // While the dialog is missing, already cancelling, or has its cancel button disabled,
            // the flag stays set and the click is tried again 100 ms later. A Ctrl+C during
            // reading therefore lands once encoding runs.
            if (msg == plat::WM_TIMER && w == kInterruptTimer) {
                CRippingDlg* dlg = front.RunningDialog();
                if (g_interrupted.load() && dlg && !dlg->Cancelling() &&
                    dlg->IsWindowEnabled(plat::IDCANCEL))
                    dlg->InputClick(plat::IDCANCEL);
                return 0;
            }
            return plat::DefWindowProc(h, msg, w, l);
        });
    plat::SetTimer(poll, kInterruptTimer, kInterruptPollMs);
    // The start event reports the ticked tracks and the rate OpenDisc chose.
    printer.Event("start", ", \"tracks\": " + std::to_string(list.TickedCount()) +
                               ", \"bitRate\": " + std::to_string(front.State().bitRate));
    // The poll window's timer fires while RunRippingDialog handles messages, so that is when the
    // cancel click is given.
    const int result = front.RunRippingDialog();
    // The timer, the window and the old SIGINT handler are dealt with before any result handling,
    // so later Ctrl+C presses use the previous handler.
    plat::KillTimer(poll, kInterruptTimer);
    plat::DestroyWindow(poll);
    sigaction(SIGINT, &previous, nullptr);
    // End finishes the bar's line before ShowRipOutcome writes its notes to stderr.
    printer.End();
    if (result != kRipDone) {
        // For kRipNoPlayer no outcome box is shown. Every result other than kRipCancelled exits
        // with kExitRipFailed.
        if (result != kRipNoPlayer)
            front.ShowRipOutcome(result);
        printer.Event(result == kRipCancelled ? "cancelled" : "failed", "");
        return result == kRipCancelled ? kExitRipCancelled : kExitRipFailed;
    }
    front.ShowRipOutcome(result);

    // The CD folder, as a send makes it, then copied to DIR.
    const std::string folder = front.State().ripFolder;
    // The track files are measured first, so the playlist written next has their sizes.
    MeasureTrackFiles(list, folder, BlockSizes{});
    if (!WritePlaylist(list, folder, list.Title(), BlockSizes{})) {
        Note(ToTerminal(res::LoadString(res::IDS_TRANSFER_STOPPED)));
        return kExitOutput;
    }
    std::error_code ec;
    const fs::path dir = out;
    // Errors from create_directories are ignored. The is_directory check covers both an existing
    // folder and a new one.
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
        Note(out + ": cannot make the folder");
        return kExitOutput;
    }
    const fs::path from = HostPath(folder);
    // The playlist is copied first, then each ticked track whose file exists in the rip folder. A
    // ticked track without a file is skipped without a note.
    std::vector<std::string> files = {kPlaylistName};
    for (int i = 0; i < list.TrackCount(); ++i) {
        if (list.Track(i).ticked && fs::exists(from / list.Track(i).fileName, ec))
            files.push_back(list.Track(i).fileName);
    }
    for (const std::string& name : files) {
        const fs::path target = dir / name;
        const fs::path temp = dir / ("." + name + ".part");
        // Each file is copied to a hidden ".name.part" and then renamed, so DIR never shows a
        // half-written file under its real name. The comma expression runs rename and then tests
        // its error.
        if (!fs::copy_file(from / name, temp, fs::copy_options::overwrite_existing, ec) ||
            (fs::rename(temp, target, ec), ec)) {
            // Only the temporary file is removed. Files copied before the failure stay in DIR.
            fs::remove(temp, ec);
            Note(out + ": cannot write " + name);
            return kExitOutput;
        }
        printer.Event("file", ", \"name\": " + JsonString(name));
    }
    // The rip folder is removed afterwards by Front's destructor, so only DIR keeps the files.
    printer.Event("done", ", \"folder\": " + JsonString(dir.string()));
    return kExitOk;
}

}  // namespace sonabrix::cli
