// sonabrix cd: the disc in the selected drive, and the stored edits of its title and names.
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "base/text_cut.h"
#include "cli/rip_commands.h"
#include "cli/status.h"
#include "cli/terminal_text.h"
#include "platform/codepage.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "rip_command_support.h"

namespace sonabrix::cli {
namespace {

using namespace detail;

// Gets the artist of the disc in the front end's drive through QueryText, which is given a
// callback taking a buffer size, a buffer and a place for the needed size. `artist` starts empty
// and stays so if QueryText writes nothing into it.
std::string DiscArtist(RipFrontEnd& front) {
    std::string artist;
    QueryText(
        [&](int size, char* buffer, int* needed) {
            return front.Library().GetAuthorOfCdMedia(front.State().driveIndex, size, buffer,
                                                      needed);
        },
        &artist);
    return artist;
}

// The letter starts as '?', and that is what gets printed when GetCdDriveLetter leaves it
// unwritten; the call's return value is not checked.
char SelectedLetter(RipFrontEnd& front) {
    char letter = '?';
    front.Library().GetCdDriveLetter(front.State().driveIndex, &letter);
    return letter;
}

// Prints the disc once, either as one JSON object or as text. Names and the title go through
// AnsiToUtf8 for JSON and ToTerminal for text. The size estimate is taken from the playlist at the
// front end's current bit rate.
void PrintDisc(RipFrontEnd& front, bool json) {
    const CPlayList& list = front.PlayList();
    const std::string artist = DiscArtist(front);
    const int rate = front.State().bitRate;
    const std::int32_t estimate = list.Estimate(rate);
    const char letter = SelectedLetter(front);
    if (json) {
        // The drive goes out as a letter plus colon, e.g. 'E' becomes "E:".
        std::string out = "{\"drive\": " + JsonString(std::string(1, letter) + ":");
        out += ", \"title\": " + JsonString(plat::AnsiToUtf8(list.Title()));
        out += ", \"titleStored\": " + std::string(list.TitleStored() ? "true" : "false");
        out += ", \"artist\": " + JsonString(plat::AnsiToUtf8(artist));
        out += ", \"bitRate\": " + std::to_string(rate);
        out += ", \"estimateBytes\": " + std::to_string(estimate);
        out += ", \"tracks\": [";
        for (int i = 0; i < list.TrackCount(); ++i) {
            const TrackInfo& t = list.Track(i);
            // Puts a separator before every track object except the first, so the array holds no
            // trailing comma.
            out += i ? ", " : "";
            out += "{\"number\": " + std::to_string(i + 1);
            out += ", \"name\": " + JsonString(plat::AnsiToUtf8(t.name));
            out += ", \"nameStored\": " + std::string(t.nameStored ? "true" : "false");
            out += ", \"seconds\": " + std::to_string(t.seconds);
            // The duration and size texts are passed to JsonString as they are, without the ANSI
            // to UTF-8 step used for the names.
            out += ", \"duration\": " + JsonString(t.durationText);
            out += ", \"size\": " + JsonString(t.sizeText) + "}";
        }
        out += "]}\n";
        std::fputs(out.c_str(), stdout);
        return;
    }
    std::printf("Drive:   %c:\n", letter);
    std::printf("Title:   %s%s\n", ToTerminal(list.Title()).c_str(),
                list.TitleStored() ? "  (edited)" : "");
    std::printf("Artist:  %s\n", ToTerminal(artist).c_str());
    // The estimate covers the ticked tracks, which TickedCount reports here, while the list below
    // prints every track.
    std::printf("Size:    %.1fMB at %d kbit/s for %d tracks\n", EstimateMegabytes(estimate), rate,
                list.TickedCount());
    for (int i = 0; i < list.TrackCount(); ++i) {
        const TrackInfo& t = list.Track(i);
        // Columns: track number right-aligned in 3, duration left-aligned in 8, size right-aligned
        // in 9, then the name, with "(edited)" for stored names.
        std::printf("%3d  %-8s  %9s  %s%s\n", i + 1, t.durationText.c_str(), t.sizeText.c_str(),
                    ToTerminal(t.name).c_str(), t.nameStored ? "  (edited)" : "");
    }
}

}  // namespace

const char kCdHelp[] =
    R"(Usage: sonabrix cd [--drive LETTER] [--user NAME] [--json] [--title TEXT]
                  [--track N=NAME]... [--forget] [--yes]

Shows the audio CD in the selected drive as the program's window does: title, artist, tracks
with their names, lengths and size estimates at the user's bit rate, with the titles and names
the user edited for this disc. The edits given here are stored the same way and come back
whenever the disc does. Reading the disc starts the ripping library, so the media player's
settings are backed up before and restored after, as the program does.

  --drive LETTER  read this drive instead of the selected one
  --user NAME     the user whose bit rate is used (needed when there are several)
  --title TEXT    store TEXT as the disc's title (at most 128 bytes in the program's code page)
  --track N=NAME  store NAME for track N (at most 200 bytes); may be repeated
  --forget        forget the stored title and names of this disc
  --yes           answer yes to the question about a backup left by an earlier run
  --json          print the disc as one JSON object (UTF-8)

Exit codes: 0 done, 2 wrong command line, 4 unknown user, 10 no drive with that letter,
11 no disc in the drive, 12 the ripping library could not start, 14 the edits could not be
stored, 18 the media player's data could not be backed up, or an earlier run's backup was
not restored.
)";

// Parses everything before touching the installation, then backs up the player, opens the disc,
// applies the edits or the forget and prints the disc. Every return after guard.Begin happens
// inside the guard's scope.
int RunCd(const std::vector<std::string>& args) {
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
        // The shared disc options are taken by ParseDiscOption; when it returns false but has
        // filled `why`, the argument was one of its options with a bad value.
        if (ParseDiscOption(args, &i, &o, &why))
            continue;
        if (!why.empty())
            return Usage("cd", why);
        if (a == "--forget") {
            forget = true;
        } else if (a == "--title" || a == "--track") {
            if (!NeedsValue(args, i, &why))
                return Usage("cd", why);
            const std::string& v = args[++i];
            if (a == "--title") {
                title = v;
            } else {
                const std::size_t eq = v.find('=');
                // N is read from the text before '=', and is 0 when there is no '='. The digit
                // check rejects forms atoi would accept, such as "+3" or " 3". E.g. "3=Intro"
                // gives n 3, stored as index 2; "=Intro" gives an empty number and is rejected.
                const int n = eq == std::string::npos ? 0 : std::atoi(v.substr(0, eq).c_str());
                if (n < 1 || n > kMaxTracks ||
                    v.substr(0, eq).find_first_not_of("0123456789") != std::string::npos)
                    return Usage("cd", "--track takes N=NAME with N from 1 to 99");
                // Rejects "3=", where nothing follows the '='.
                if (eq + 1 >= v.size())
                    return Usage("cd", "a track name cannot be empty");
                // Indices are stored 0-based. Repeated --track options for one track are all kept
                // and applied in the order given.
                names.emplace_back(n - 1, v.substr(eq + 1));
            }
        } else {
            return Usage("cd", "unknown option \"" + a + "\"");
        }
    }
    // This is checked before any installation or player work begins.
    if (forget && (title || !names.empty()))
        return Usage("cd", "--forget cannot be combined with --title or --track");
    const Installation inst = FindInstallation();
    plat::InstallUiPort(std::make_shared<CliUi>());
    res::InstallDialogTemplates();
    // The backup is made before the disc is opened, because reading the disc starts the ripping
    // library.
    PlayerGuard guard;
    if (int rc = guard.Begin(o.yes); rc != 0)
        return rc;
    // Empty hooks: showing a disc needs no progress callbacks.
    Front f({});
    // The false is the long-play flag that rip sets from --lp, so the user's bit rate applies.
    if (int rc = OpenDisc(f, inst, o, false); rc != 0)
        return rc;
    RipFrontEnd& front = *f.front;
    CPlayList& list = front.PlayList();
    if (forget || title || !names.empty()) {
        // Track numbers can only be checked against the disc once it is open. Any number out of
        // range stops the command before any edit is made.
        for (const auto& [track, name] : names) {
            if (track >= list.TrackCount())
                return Usage("cd", "the disc has " + std::to_string(list.TrackCount()) + " tracks");
        }
        if (forget) {
            // Forgetting calls ForgetStoredFiles and then Clear; this branch does not call
            // SaveEdits.
            list.ForgetStoredFiles();
            list.Clear();
        } else {
            if (title)
                list.SetTitle(plat::Utf8ToAnsi(*title), true);
            for (const auto& [track, name] : names)
                list.SetTrackName(track, plat::Utf8ToAnsi(name), true);
            // A non-zero result ends with kExitStore; the edits already set in the list are left
            // as they are.
            if (list.SaveEdits() != 0) {
                Note("the edits could not be stored in the CD information store");
                return kExitStore;
            }
        }
        // After any change the view is marked for reload, its title-modified flag is cleared and
        // the CD view is refreshed. PrintDisc then reads the playlist itself.
        front.View().MarkReload();
        front.View().SetTitleModified(false);
        front.View().RefreshCdView(true);
    }
    PrintDisc(front, o.json);
    return kExitOk;
}

}  // namespace sonabrix::cli
