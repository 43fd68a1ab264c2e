// sonabrix rip: the ripping dialog's flow without a window, into a folder.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/app_paths.h"
#include "cli/rip_commands.h"
#include "cli/status.h"
#include "cli/terminal_text.h"
#include "platform/messages.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "rip_command_support.h"
#include "ripfront/cd_folder.h"
#include "shell/parts_factory.h"

namespace sonabrix::cli {
namespace {

namespace fs = std::filesystem;
using namespace detail;

// --- Ctrl+C ----------------------------------------------------------------------------------

std::atomic<bool> g_interrupted{false};

// Only sets the atomic flag. The timer in RunRip turns it into a cancel click when the dialog can
// take one.
extern "C" void OnInterrupt(int) {
    g_interrupted.store(true);
}

}  // namespace

const char kRipHelp[] =
    R"(Usage: sonabrix rip [--drive LETTER] [--user NAME] [--tracks LIST] [--lp] --out DIR
                   [--yes] [--json]

Rips tracks of the CD in the selected drive and encodes them for the dictionary, as the
program does before a send, and leaves the track files (trcNNNNN.mv2) and playlist.htm in DIR:
the CD folder a user could copy onto the dictionary's card by hand. The media player's
settings are backed up before and restored after, as the program does; a backup that a
killed run left behind is offered for restore first.

  --drive LETTER  rip this drive instead of the selected one
  --user NAME     the user whose bit rate is used (needed when there are several)
  --tracks LIST   the tracks to rip, e.g. 1,3-5 (default: all)
  --lp            long play (16 kbit/s) instead of the user's bit rate
  --out DIR       where the files go (made when missing)
  --yes           answer yes to the question about a backup left by an earlier run
  --json          one JSON object per line for each step instead of the progress bar

Ctrl+C cancels as the ripping dialog's cancel button does (only once encoding runs; while
the player reads the disc the cancel waits until it can be given).

Exit codes: 0 done, 2 wrong command line, 4 unknown user, 10 no drive with that letter,
11 no disc in the drive, 12 the ripping library could not start, 15 ripping or encoding
failed, 16 cancelled, 17 DIR or the playlist could not be written, 18 the media player's
data could not be backed up, or an earlier run's backup was not restored.
)";

// Marks every chosen number in a flag per track, then collects the flags in order, so the result
// is sorted and holds each track once. E.g. "1,3-5,4" with count 6 gives {0, 2, 3, 4}. `tracks` is
// only written when the whole text is valid.
bool ParseTrackList(const std::string& text, int count, std::vector<int>* tracks) {
    // max keeps a negative count from producing a huge size. With count 0 every number fails the
    // range check below.
    std::vector<bool> chosen(static_cast<std::size_t>(std::max(count, 0)), false);
    std::size_t pos = 0;
    if (text.empty())
        return false;
    // The `<=` makes a trailing comma produce an empty last part, which fails as a number; "1,"
    // and ",1" are both rejected.
    while (pos <= text.size()) {
        std::size_t end = text.find(',', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string part = text.substr(pos, end - pos);
        const std::size_t dash = part.find('-');
        auto number = [](const std::string& s, int* n) {
            // At most 3 digits keeps atoi in range and rejects signs and spaces; "0001" fails even
            // though it means 1.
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
        // first < 1 rejects "0", last < first rejects "5-3", and last > count rejects tracks past
        // the disc.
        if (first < 1 || last < first || last > count)
            return false;
        for (int n = first; n <= last; ++n)
            chosen[static_cast<std::size_t>(n - 1)] = true;
        // Steps past the comma. After the last part, end equals the size, so pos becomes size + 1
        // and the loop ends.
        pos = end + 1;
    }
    tracks->clear();
    for (int i = 0; i < count; ++i) {
        if (chosen[static_cast<std::size_t>(i)])
            tracks->push_back(i);
    }
    return true;
}

namespace {

// The progress of a rip: a bar on a terminal, a JSON line per step, or nothing.
class RipProgressPrinter {
  public:
    // The bar is drawn only without --json and when stderr (fd 2) is a terminal; otherwise Step
    // prints nothing in text mode.
    explicit RipProgressPrinter(bool json) : json_(json), bar_(!json && isatty(2)) {}
    void Step(int phase, int done, int total) {
        // Any phase other than kPhaseRipping is reported as "encoding".
        const char* name = phase == CRippingDlg::kPhaseRipping ? "reading" : "encoding";
        if (json_) {
            std::printf(
                "{\"event\": \"progress\", \"phase\": \"%s\", \"done\": %d, \"total\": %d}\n", name,
                done, total);
            std::fflush(stdout);
            return;
        }
        if (!bar_)
            return;
        // An empty total counts as complete. E.g. done 7 of 12 gives 58%, and 58 * 30 / 100 fills
        // 17 of the 30 cells.
        const int percent = total > 0 ? done * 100 / total : 100;
        const int filled = percent * 30 / 100;
        // The leading \r rewrites the same terminal line on every step.
        std::fprintf(stderr, "\r%-8s [%s%s] %d/%d %3d%%", name, std::string(filled, '#').c_str(),
                     std::string(30 - filled, ' ').c_str(), done, total, percent);
        std::fflush(stderr);
        // Remembered so that End adds a newline only after a bar was drawn.
        shown_ = true;
    }
    void End() {
        if (shown_)
            std::fputs("\n", stderr);
        shown_ = false;
    }
    // `detail` must be empty or start with ", " followed by JSON fields; outside JSON mode nothing
    // is printed.
    void Event(const std::string& name, const std::string& detail) {
        if (json_) {
            std::printf("{\"event\": %s%s}\n", JsonString(name).c_str(), detail.c_str());
            std::fflush(stdout);
        }
    }

  private:
    bool json_;
    bool bar_;
    bool shown_ = false;
};

// Timer id on the message window, and how often the Ctrl+C flag is checked.
constexpr plat::UINT_PTR kInterruptTimer = 1;
constexpr plat::UINT kInterruptPollMs = 100;

}  // namespace

// Parses, backs up the player, opens the disc, ticks the chosen tracks, runs the ripping dialog
// with Ctrl+C mapped to cancel, then writes the playlist into the rip folder and copies the files
// into DIR.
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
        if (ParseDiscOption(args, &i, &o, &why))
            continue;
        if (!why.empty())
            return Usage("rip", why);
        if (a == "--lp") {
            lp = true;
        } else if (a == "--tracks" || a == "--out") {
            if (!NeedsValue(args, i, &why))
                return Usage("rip", why);
            const std::string& v = args[++i];
            if (a == "--tracks")
                tracksText = v;
            else
                out = v;
        } else {
            return Usage("rip", "unknown option \"" + a + "\"");
        }
    }
    // --out is required and checked before any installation or player work.
    if (out.empty())
        return Usage("rip", "--out DIR is needed");
    const Installation inst = FindInstallation();
    plat::InstallUiPort(std::make_shared<CliUi>());
    res::InstallDialogTemplates();

    // The player's settings go back to what they were, whatever happens to the rip.
    PlayerGuard guard;
    if (int rc = guard.Begin(o.yes); rc != 0)
        return rc;
    RipProgressPrinter printer(o.json);
    RipFrontEnd::Hooks hooks;
    // Forwards each progress step of the rip to the printer.
    hooks.ripProgress = [&](int phase, int done, int total) { printer.Step(phase, done, total); };
    Front f(std::move(hooks));
    RipFrontEnd& front = *f.front;
    if (int rc = OpenDisc(f, inst, o, lp); rc != 0)
        return rc;
    CPlayList& list = front.PlayList();
    plat::Dialog& rows = f.window;
    std::vector<int> chosen;
    // Without --tracks, the ticks stay as they were when the disc was opened.
    if (!tracksText.empty()) {
        if (!ParseTrackList(tracksText, list.TrackCount(), &chosen))
            return Usage("rip", "--tracks takes numbers and ranges from 1 to " +
                                    std::to_string(list.TrackCount()) + ", e.g. 1,3-5");
        // The dialog's row check and the playlist's tick are both set, so the two agree on every
        // track.
        for (int i = 0; i < list.TrackCount(); ++i) {
            const bool on = std::find(chosen.begin(), chosen.end(), i) != chosen.end();
            rows.SetCheck(res::IDC_TRACK_LIST, i, on);
            list.SetTicked(i, on);
        }
    }

    // Cleared before the handler is installed, so only a Ctrl+C from this run counts.
    g_interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    struct sigaction previous {};
    // The previous action is kept and put back once the dialog has returned.
    sigaction(SIGINT, &action, &previous);
    // Ctrl+C is the cancel button: a click that the dialog ignores while it is disabled, so
    // the request is kept until it can be given.
    auto poll = plat::CreateMessageWindow(
        [&](plat::HWND h, plat::UINT msg, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
            // Clicks cancel only when a dialog runs, it is not already cancelling and its cancel
            // button is enabled. The flag is never cleared, so a request made while the button is
            // disabled is given on a later tick; Cancelling() keeps it from being clicked twice.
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
    // Reports the number of ticked tracks and the bit rate in use, which --lp may have changed.
    printer.Event("start", ", \"tracks\": " + std::to_string(list.TickedCount()) +
                               ", \"bitRate\": " + std::to_string(front.State().bitRate));
    // Blocks until the ripping dialog ends; its result picks the exit code.
    const int result = front.RunRippingDialog();
    plat::KillTimer(poll, kInterruptTimer);
    plat::DestroyWindow(poll);
    sigaction(SIGINT, &previous, nullptr);
    printer.End();
    // Outcomes other than kRipNoPlayer are shown first. A cancel ends with 16 and every other
    // failure with 15, before any file is written to DIR.
    if (result != kRipDone) {
        if (result != kRipNoPlayer)
            front.ShowRipOutcome(result);
        printer.Event(result == kRipCancelled ? "cancelled" : "failed", "");
        return result == kRipCancelled ? kExitRipCancelled : kExitRipFailed;
    }
    front.ShowRipOutcome(result);

    // The CD folder, as a send makes it, then copied to DIR.
    const std::string folder = front.State().ripFolder;
    // Measures the track files and writes playlist.htm in the rip folder, as a send does, with
    // default block sizes.
    MeasureTrackFiles(list, folder, BlockSizes{});
    if (!WritePlaylist(list, folder, list.Title(), BlockSizes{})) {
        Note(ToTerminal(res::LoadString(res::IDS_TRANSFER_STOPPED)));
        return kExitOutput;
    }
    std::error_code ec;
    const fs::path dir = out;
    // The create error is ignored; is_directory alone decides, so an existing folder is also
    // accepted.
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) {
        Note(out + ": cannot make the folder");
        return kExitOutput;
    }
    const fs::path from = HostPath(folder);
    // The playlist goes first, then each ticked track whose file exists in the rip folder; a
    // ticked track with no file is skipped without a note.
    std::vector<std::string> files = {kPlaylistName};
    for (int i = 0; i < list.TrackCount(); ++i) {
        if (list.Track(i).ticked && fs::exists(from / list.Track(i).fileName, ec))
            files.push_back(list.Track(i).fileName);
    }
    for (const std::string& name : files) {
        const fs::path target = dir / name;
        // Each file is copied to a hidden ".NAME.part" and then renamed, so the final name only
        // appears once the copy is complete. E.g. "trc00001.mv2" goes through
        // ".trc00001.mv2.part".
        const fs::path temp = dir / ("." + name + ".part");
        if (!fs::copy_file(from / name, temp, fs::copy_options::overwrite_existing, ec) ||
            (fs::rename(temp, target, ec), ec)) {
            fs::remove(temp, ec);
            Note(out + ": cannot write " + name);
            return kExitOutput;
        }
        // One event per file placed in DIR, in copy order.
        printer.Event("file", ", \"name\": " + JsonString(name));
    }
    printer.Event("done", ", \"folder\": " + JsonString(dir.string()));
    return kExitOk;
}

}  // namespace sonabrix::cli
