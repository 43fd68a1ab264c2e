/*
 * Implements the send, delete and format-card commands by running the program's main window,
 * session and transfer flows without a screen. Each command parses its arguments, using
 * ParseCommon for the shared options. DeviceRun::Prepare then finds the installation and user and
 * installs TransferUi as the UI port, Make builds the window, ripping front end, session and
 * flows, and Connect opens the session while RunUntil pumps messages. The flows' boxes and dialogs
 * reach TransferUi, which answers them and records what was shown. Each command finally maps the
 * flow's result, the first session failure or the boxes shown to an exit code.
 */
#include "cli/transfer_commands.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "base/app_paths.h"
#include "base/oplog.h"
#include "base/settings.h"
#include "base/text_cut.h"
#include "cli/rip_commands.h"
#include "cli/status.h"
#include "cli/terminal_text.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/ui_port.h"
#include "player/disc_image.h"
#include "player/make_disc.h"
#include "player/player.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "res/transfer_strings.h"
#include "rip_command_support.h"
#include "ripfront/rip_front_end.h"
#include "ripfront/tavik_library.h"
#include "session/session_part.h"
#include "transfer/transfer_flows.h"
#include "transfer/transfer_host.h"
#include "users/user_names.h"
#include "users/user_profiles.h"

namespace sonabrix::cli {

// Printed as is for --help. Its options are the ones RunSend's loop and ParseCommon accept, and
// ParseCommon also takes -y for --yes.
const char kSendHelp[] =
    R"(Usage: sonabrix send [--card] [--drive LETTER | --image FILE.cue | --files AUDIO...]
                    [--tracks LIST] [--title TEXT] [--lp] [--user NAME] [--yes] [--json]

Sends the audio CD to the dictionary as the program's ">>" buttons do: connects, asks the
program's questions, rips and encodes the chosen tracks, transfers them into a new CD folder
of the internal memory (or the card with --card), shows the new title and disconnects. The
media player's settings are backed up before and restored after, as the program does; a
backup that a killed run left behind is offered for restore first.

  --card          send to the memory card instead of the internal memory
  --drive LETTER  rip this drive instead of the selected one
  --image FILE    rip this disc image (.cue or cdrdao .toc)
  --files AUDIO.. make a disc of these audio files first (WAV, FLAC, Ogg, MP3...; the rest
                  of the command line names files)
  --tracks LIST   the tracks to send, e.g. 1,3-5 (default: all)
  --title TEXT    the CD title (default: the disc's title; at most 128 bytes in the
                  program's code page)
  --lp            long play (16 kbit/s) instead of the user's bit rate
  --user NAME     the user (needed when the installation has several)
  --yes           answer every question Yes; without it the questions are asked on the
                  terminal, and declined when there is no terminal
  --json          one JSON object per line for each step instead of the progress bar

Ctrl+C cancels as the cancel buttons do (not while a title is being replaced: the program's
transfer dialog does not allow it either).

Exit codes: 0 sent, 2 wrong command line, 3 not installed, 4 unknown user, 5 no dictionary,
6 dictionary not ready, 7 time-out, 8 the dictionary answered NG, 9 a request could not be
made, 10 no such drive, 11 no disc, 12 the ripping library could not start, 13 an unusable
disc image or audio file, 15 ripping or encoding failed, 16 ripping cancelled, 18 the media
player's data could not be backed up or an earlier run's backup was not restored, 20 a question
was declined, 21 not enough room (127), 22 100 titles already (284), 23 the CD changed (301),
24 the transfer was cancelled or stopped (195), 25 a file is missing on the dictionary after
the transfer, 26 empty or too long title, or a model that takes no audio CDs, 28 no card.
)";

const char kDeleteHelp[] =
    R"(Usage: sonabrix delete [--card] [--user NAME] [--yes] TITLE|FOLDER...

Deletes CD titles from the dictionary's internal memory (or its card with --card) as the
program's "<<" buttons do: one question for all of them, then one title after the other.
Each argument is a title as "sonabrix status" shows it, or its folder (CD001..CD100).

Exit codes: 0 deleted, 2 wrong command line, 3 not installed, 4 unknown user, 5 no
dictionary, 6 not ready, 7 time-out, 8 NG, 9 no answer, 20 declined, 27 no such title,
28 no card, 29 deleting failed (195).
)";

const char kFormatCardHelp[] =
    R"(Usage: sonabrix format-card [--user NAME] [--yes]

Formats the dictionary's memory card as the program's menu command does: asks twice (every
file on the card is lost, not only the CD titles), connects, formats and disconnects.

Exit codes: 0 formatted, 2 wrong command line, 3 not installed, 4 unknown user, 5 no
dictionary, 6 not ready, 7 time-out, 8 NG, 9 no answer, 20 declined, 28 no card,
29 the card could not be formatted (146).
)";

namespace {

namespace fs = std::filesystem;
using detail::DriveLetterArg;
using detail::Note;
using detail::Usage;

// Timer ids. kWaitTimer runs on TransferUi's message window, and kInterruptTimer runs on the
// polling window that RunSend creates.
constexpr plat::UINT_PTR kWaitTimer = 1;
constexpr plat::UINT_PTR kInterruptTimer = 2;
// How often, in milliseconds, RunSend's timer checks whether Ctrl+C was pressed.
constexpr plat::UINT kInterruptPollMs = 100;
// Resource id of the dialog that TransferUi closes once kWaitSeconds have passed; closing it that
// way sets WaitExpired.
constexpr int kWaitDialog = 155;
// Converted to 10000 ms for SetTimer in DialogOpened.
constexpr double kWaitSeconds = 10;

// Only the SIGINT handler sets it, and only RunSend's timer callback reads it. The handler stores
// the flag and nothing else; the cancel clicks happen later, on the message loop.
std::atomic<bool> g_interrupted{false};
extern "C" void OnTransferInterrupt(int) {
    g_interrupted.store(true);
}

// Writes one JSON line to stdout in --json mode only and does nothing otherwise. detail must
// already be JSON text that starts with a comma: ", \"files\": 3" gives {"event": "making-disc",
// "files": 3}.
void Event(bool json, const std::string& name, const std::string& detail = {}) {
    if (!json)
        return;
    std::printf("{\"event\": %s%s}\n", JsonString(name).c_str(), detail.c_str());
    std::fflush(stdout);
}

// The program's boxes on the terminal: notices to stderr, questions answered by --yes, by the
// user on a terminal, else declined.
class TransferUi final : public plat::UiPort {
  public:
    // Creates a hidden message window that handles only the wait timer. When the timer fires, the
    // window kills it, sets WaitExpired and posts a close command to the wait dialog, as the
    // dialog's close box would.
    TransferUi(int userIndex, bool yes, bool json) : userIndex_(userIndex), yes_(yes), json_(json) {
        timer_ = plat::CreateMessageWindow(
            [this](plat::HWND h, plat::UINT msg, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
                if (msg == plat::WM_TIMER && w == kWaitTimer) {
                    plat::KillTimer(h, kWaitTimer);
                    waitExpired_ = true;
                    plat::PostMessage(waitDialog_, plat::WM_SYSCOMMAND, plat::SC_CLOSE, 0);
                    return 0;
                }
                return plat::DefWindowProc(h, msg, w, l);
            });
    }
    ~TransferUi() override { plat::DestroyWindow(timer_); }

    // Records every box text for Showed. A box that is not Yes/No or Yes/No/Cancel is printed and
    // answered OK. A question is answered Yes with --yes and No when stdin is not a terminal.
    // Otherwise the question is asked on stderr and one line is read from stdin. The answer is
    // always IDYES or IDNO, so a Yes/No/Cancel box never gets IDCANCEL.
    int MessageBox(plat::HWND, const std::string& text, const std::string&,
                   plat::UINT flags) override {
        boxes_.push_back(text);
        // Only the button-type bits decide whether the box counts as a question; icon and
        // default-button flags are masked off.
        const plat::UINT type = flags & plat::MB_TYPEMASK;
        const bool question = type == plat::MB_YESNO || type == plat::MB_YESNOCANCEL;
        Event(json_, question ? "question" : "message",
              ", \"text\": " + JsonString(plat::AnsiToUtf8(text)));
        if (!question) {
            Note(ToTerminal(text));
            return plat::IDOK;
        }
        // In --json mode the question event already carries the text, so nothing is printed to
        // stderr.
        if (yes_) {
            if (!json_)
                Note(ToTerminal(text) + " [yes]");
            return plat::IDYES;
        }
        if (!isatty(0)) {
            Note(ToTerminal(text));
            Note("declined: no terminal to answer on (--yes answers Yes)");
            declined_ = true;
            return plat::IDNO;
        }
        std::fprintf(stderr, "%s [y/N] ", ToTerminal(text).c_str());
        std::fflush(stderr);
        std::string answer;
        // At end of input the answer stays empty and counts as No.
        std::getline(std::cin, answer);
        const bool ok = answer == "y" || answer == "Y" || answer == "yes";
        // Once any question is answered No, Declined stays true, even if later questions get Yes.
        declined_ = declined_ || !ok;
        return ok ? plat::IDYES : plat::IDNO;
    }

    // The login dialog is filled in at once: the row of the user that Prepare matched is clicked,
    // then OK. For the wait dialog, its window is kept for the close request and the kWaitSeconds
    // timer is started.
    void DialogOpened(plat::Dialog& dialog) override {
        if (dialog.GetResourceId() == res::IDD_LOGIN) {
            dialog.InputClickRow(res::IDC_LOGIN_USERS, userIndex_);
            dialog.InputClick(plat::IDOK);
        } else if (dialog.GetResourceId() == kWaitDialog) {
            waitDialog_ = dialog.GetSafeHwnd();
            plat::SetTimer(timer_, kWaitTimer, static_cast<plat::UINT>(kWaitSeconds * 1000));
        }
    }
    // Closing the wait dialog before the timer fires kills the timer, so WaitExpired stays false.
    void DialogClosed(plat::Dialog& dialog) override {
        if (dialog.GetResourceId() == kWaitDialog)
            plat::KillTimer(timer_, kWaitTimer);
    }

    bool Declined() const { return declined_; }
    bool WaitExpired() const { return waitExpired_; }
    // Compares whole box texts with the loaded string. A box matches only if it showed exactly
    // that string, not a longer text that contains it.
    bool Showed(int id) const {
        return std::find(boxes_.begin(), boxes_.end(), res::LoadString(id)) != boxes_.end();
    }

  private:
    int userIndex_;
    bool yes_;
    bool json_;
    plat::HWND timer_ = nullptr;
    plat::HWND waitDialog_ = nullptr;
    bool waitExpired_ = false;
    bool declined_ = false;
    std::vector<std::string> boxes_;
};

// Pumps messages until done() holds. done is checked before each wait, so a condition that is
// already true returns at once. If GetMessage returns 0 or a negative value, the loop ends even
// though done does not hold.
template <class Done>
void RunUntil(Done done) {
    while (!done()) {
        plat::MSG msg;
        if (plat::GetMessage(&msg, nullptr, 0, 0) <= 0)
            return;
        plat::TranslateAndDispatch(msg);
    }
}

// Maps the session's failure kind to the send, delete and format-card exit codes.
int ExitOf(FailureKind kind) {
    switch (kind) {
        case FailureKind::Timeout:
            return kExitTimeout;
        case FailureKind::Disconnect:
            return kExitNg;
        case FailureKind::ObexError:
            return kExitNoAnswer;
    }
    // Reached only for a value outside the listed kinds.
    return kExitNoAnswer;
}

// The options all three commands take, filled in by ParseCommon.
struct CommonOptions {
    bool card = false;
    bool yes = false;
    bool json = false;
    std::string user;
};

// One run of the program's main window without a screen: installation, user, ripping front
// end, session and the flows.
class DeviceRun {
  public:
    // Returns 0 only after the user is found and the UI port and dialog templates are installed;
    // every other path returns an exit code. The installation counts as present only when both
    // registry keys, the install folder and a plain settings file exist. The user list must hold 1
    // to kMaxUsers names. Without --user, an installation with one user picks it and one with
    // several fails.
    int Prepare(const CommonOptions& o, const char* command) {
        SetProgramFolder(PathText(plat::ModuleFileName().parent_path()));
        std::string installFolder;
        if (!RegistryKeyExists(kRetryKey) || !RegistryKeyExists(kTimeoutKey) ||
            !ReadInstallFolder(&installFolder)) {
            Note(ToTerminal(res::LoadString(res::IDS_NOT_INSTALLED)));
            return kExitNotInstalled;
        }
        SetInstallFolder(installFolder);
        const fs::path appData = plat::LocalAppDataFolder();
        // With no local app-data folder the data folder is set empty.
        SetDataFolder(appData.empty() ? std::string() : PathText(appData / "Sonabrix"));
        settings_ = SettingsPath();
        if (!IsPlainFile(settings_)) {
            Note(ToTerminal(res::LoadString(res::IDS_NOT_INSTALLED)));
            return kExitNotInstalled;
        }
        const std::vector<std::string> users = ReadUserList(settings_);
        if (users.empty() || users.size() > kMaxUsers) {
            Note("the settings file lists no usable users");
            return kExitUsers;
        }
        int index = -1;
        if (!o.user.empty()) {
            // The names in the settings file are in the program's code page, so the UTF-8 argument
            // is converted before the case-insensitive match; the first match wins.
            const std::string wanted = plat::Utf8ToAnsi(o.user);
            for (std::size_t i = 0; i < users.size() && index < 0; ++i) {
                if (EqualsNoCase(users[i], wanted))
                    index = static_cast<int>(i);
            }
            if (index < 0) {
                Note("no user \"" + o.user + "\"");
                return kExitUsers;
            }
        } else if (users.size() > 1) {
            Note(std::string("several users; choose one with --user NAME (sonabrix ") + command +
                 " --help)");
            return kExitUsers;
        } else {
            index = 0;
        }
        userName_ = users[static_cast<std::size_t>(index)];
        // The index is the row that DialogOpened clicks in the login dialog's user list.
        ui_ = std::make_shared<TransferUi>(index, o.yes, o.json);
        plat::InstallUiPort(ui_);
        res::InstallDialogTemplates();
        return 0;
    }

    // Makes the window, front end, session and flows.
    bool Make(RipFrontEnd::Hooks hooks) {
        if (!dialog_.Create(nullptr, false)) {
            Note("cannot create the main window");
            return false;
        }
        // Overwrites any currentUser the caller set in the hooks.
        hooks.currentUser = [this] { return profiles_.CurrentUser(); };
        front_ = std::make_unique<RipFrontEnd>(dialog_.Window(), log_, MakeTavikLibrary(),
                                               std::move(hooks));
        SessionFunctions f;
        // Records whether a user was chosen; Connect returns kExitUsers when none was.
        f.chooseUser = [this](const std::function<void()>& chosen) {
            userChosen_ = profiles_.ChooseUser(dialog_.GetSafeHwnd(), chosen);
            return userChosen_;
        };
        f.currentUser = [this] { return profiles_.CurrentUser(); };
        // Refreshes the CD view only once RunSend has started the ripping library. Delete and
        // format-card never start it, so for them this only returns true.
        f.refreshCdTrackList = [this] {
            if (frontStarted_)
                front_->View().RefreshCdView(true);
            return true;
        };
        // Keeps the first failure kind only; later failures and the second argument are ignored.
        f.failureProcedureRan = [this](FailureKind kind, bool) {
            if (!failure_)
                failure_ = kind;
        };
        // Looked up on each call because flows_ is made after the session; it returns null until
        // then.
        f.flows = [this]() -> SessionHooks* { return flows_.get(); };
        session_ = MakeSessionPart(dialog_.Window(), log_, std::move(f));
        TransportSettings transport;
        OperationTimeouts timeouts;
        ReadTransportSettings(&transport, &timeouts);
        session_->Configure(transport, timeouts);
        session_->ResetIdle();
        // The flows refer to the session and front end, so both must exist before this point.
        // settingsFile returns the path Prepare found.
        TransferEnvironment env{dialog_.Window(), *session_, *front_, log_, {}, {}, nullptr, {}};
        env.currentUser = [this] { return profiles_.CurrentUser(); };
        env.settingsFile = [this] { return settings_; };
        flows_ = std::make_unique<TransferFlows>(std::move(env));
        dialog_.Attach(session_.get(), front_.get());
        return true;
    }

    // Connects; 0 or an exit code.
    int Connect() {
        session_->OnConnectCommand();
        // Waits until the connect request is no longer outstanding, which covers the login dialog
        // and a possible wait-dialog time-out.
        RunUntil([&] { return !session_->IsRequestOutstanding(); });
        if (failure_)
            return ExitOf(*failure_);
        if (!userChosen_)
            return kExitUsers;
        // The wait dialog timed out and no session opened, so no dictionary answered.
        if (ui_->WaitExpired() && !session_->IsSessionOpen()) {
            Note("no dictionary answered");
            return kExitNoDictionary;
        }
        // A session opened but did not reach the connected state; the run waits for it to close
        // and reports the dictionary as not ready.
        if (!session_->IsConnected()) {
            RunUntil([&] { return !session_->IsSessionOpen(); });
            return kExitNotReady;
        }
        return 0;
    }

    // Does nothing when no session is open. If the disconnect request cannot be made, the session
    // is closed directly. In both cases the call waits until the session is closed.
    void Disconnect() {
        if (session_->IsSessionOpen()) {
            if (!session_->RequestDisconnect())
                session_->CloseSession();
            RunUntil([&] { return !session_->IsSessionOpen(); });
        }
    }

    // Stops the ripping library only if it was started. The window is detached before the flows,
    // session and front end are destroyed, in that order, because the flows refer to the other
    // two. The window is destroyed next, and the UI port is removed last.
    ~DeviceRun() {
        if (front_ && frontStarted_)
            front_->StopRipLibrary();
        dialog_.Attach(nullptr, nullptr);
        flows_.reset();
        session_.reset();
        front_.reset();
        if (dialog_.GetSafeHwnd())
            dialog_.DestroyWindow();
        plat::InstallUiPort(nullptr);
    }

    std::string settings_;
    std::string userName_;
    CQuorinLibLog log_;
    UserProfiles profiles_{log_};
    TransferHostDialog dialog_;
    std::shared_ptr<TransferUi> ui_;
    std::unique_ptr<RipFrontEnd> front_;
    std::unique_ptr<SessionController> session_;
    std::unique_ptr<TransferFlows> flows_;
    // First failure the session reported; the commands read it after the flows have ended.
    std::optional<FailureKind> failure_;
    bool userChosen_ = false;
    // RunSend sets it after StartRipLibrary succeeds; it gates the CD view refresh and the library
    // stop in the destructor.
    bool frontStarted_ = false;
};

// The progress line: ripping n/m, encoding n/m, sending file n/m with percent.
class ProgressLine {
  public:
    // The bar is drawn only without --json and when stderr is a terminal; otherwise non-JSON
    // progress prints nothing.
    explicit ProgressLine(bool json) : json_(json), bar_(!json && isatty(2)) {}
    void Show(const char* phase, int done, int total, int percent) {
        if (json_) {
            std::printf(
                "{\"event\": \"progress\", \"phase\": \"%s\", \"done\": %d, \"total\": %d, "
                "\"percent\": %d}\n",
                phase, done, total, percent);
            std::fflush(stdout);
            return;
        }
        if (!bar_)
            return;
        // The bar is 30 characters wide; 50 percent gives 15 '#' and 15 spaces. Percent is clamped
        // for the bar but printed as given.
        const int filled = std::clamp(percent, 0, 100) * 30 / 100;
        // The leading carriage return redraws the same line each time.
        std::fprintf(stderr, "\r%-8s %3d/%-3d [%s%s] %3d%%", phase, done, total,
                     std::string(filled, '#').c_str(), std::string(30 - filled, ' ').c_str(),
                     percent);
        std::fflush(stderr);
        shown_ = true;
    }
    // Ends the line with a newline only if a bar was drawn since the last End, so repeated calls
    // add no empty lines.
    void End() {
        if (shown_)
            std::fputs("\n", stderr);
        shown_ = false;
    }

  private:
    bool json_;
    bool bar_;
    bool shown_ = false;
};

// Maps the send flow's outcome to the exit codes listed in kSendHelp.
int ExitOfOutcome(SendOutcome outcome) {
    switch (outcome) {
        case SendOutcome::Sent:
            return kExitOk;
        case SendOutcome::Declined:
            return kExitDeclined;
        case SendOutcome::CdChanged:
            return kExitCdChanged;
        case SendOutcome::NoRoom:
            return kExitNoRoom;
        case SendOutcome::TooManyTitles:
            return kExitTooManyTitles;
        case SendOutcome::RipCancelled:
            return kExitRipCancelled;
        case SendOutcome::RipFailed:
            return kExitRipFailed;
        case SendOutcome::TransferStopped:
            return kExitStopped;
        case SendOutcome::Timeout:
            return kExitTimeout;
        case SendOutcome::DeviceNg:
            return kExitNg;
        case SendOutcome::NoAnswer:
            return kExitNoAnswer;
        case SendOutcome::VerifyFailed:
            return kExitVerifyFailed;
        // A refused send and an outcome of None both give kExitRefused.
        case SendOutcome::Refused:
        case SendOutcome::None:
            return kExitRefused;
    }
    return kExitRefused;
}

// Adds a disc image as one more drive of this process and returns its letter (0: none).
char ImageDrive(const fs::path& sheet) {
    // Puts the sheet in front of the colon-separated SONABRIX_CD_IMAGES list and keeps the entries
    // already there.
    std::string list = sheet.string();
    if (const char* old = std::getenv("SONABRIX_CD_IMAGES"); old && *old)
        list += std::string(":") + old;
    setenv("SONABRIX_CD_IMAGES", list.c_str(), 1);
    // Finds the letter by checking whether each image drive's source is the same file as the
    // sheet. The error_code overload keeps a failed check from throwing; that drive is then
    // skipped.
    for (const player::DriveInfo& d : player::ListDrives()) {
        std::error_code ec;
        if (d.kind == player::DriveKind::kImage && fs::equivalent(d.source, sheet, ec))
            return d.letter;
    }
    return 0;
}

// Consumes one common option at args[*i] and returns true; for --user it also consumes the name by
// advancing *i. It returns false with *why left empty for any other argument, or with *why set
// when --user has no name, so callers tell the two cases apart by why.
bool ParseCommon(const std::vector<std::string>& args, std::size_t* i, CommonOptions* o,
                 std::string* why) {
    const std::string& a = args[*i];
    if (a == "--card") {
        o->card = true;
    } else if (a == "--yes" || a == "-y") {
        o->yes = true;
    } else if (a == "--json") {
        o->json = true;
    } else if (a == "--user") {
        if (*i + 1 >= args.size()) {
            *why = "--user needs a name";
            return false;
        }
        o->user = args[++*i];
    } else {
        return false;
    }
    return true;
}

}  // namespace

// --- sonabrix send ---------------------------------------------------------------------------

int RunSend(const std::vector<std::string>& args) {
    CommonOptions o;
    char drive = 0;
    std::string image, tracksText;
    std::optional<std::string> title;
    std::vector<std::string> files;
    bool lp = false;
    std::string why;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kSendHelp, stdout);
            return kExitOk;
        }
        // With why empty, a false result only means the argument is not a common option, and the
        // send options below are tried next.
        if (ParseCommon(args, &i, &o, &why))
            continue;
        if (!why.empty())
            return Usage("send", why);
        if (a == "--lp") {
            lp = true;
        } else if (a == "--files") {
            // --files takes every argument after it, option-like or not, and ends the parsing.
            files.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            if (files.empty())
                return Usage("send", "--files needs at least one audio file");
            break;
        } else if (a == "--drive" || a == "--image" || a == "--tracks" || a == "--title") {
            if (i + 1 >= args.size())
                return Usage("send", a + " needs a value");
            const std::string& v = args[++i];
            if (a == "--drive") {
                drive = DriveLetterArg(v);
                if (!drive)
                    return Usage("send", "--drive takes a drive letter such as E or E:");
            } else if (a == "--image") {
                image = v;
            } else if (a == "--tracks") {
                tracksText = v;
            } else {
                title = v;
            }
        } else {
            return Usage("send", "unknown option \"" + a + "\"");
        }
    }
    // Each chosen source counts as 1, so --drive E with --image x.cue sums to 2 and is refused.
    if ((drive != 0) + !image.empty() + !files.empty() > 1)
        return Usage("send", "--drive, --image and --files exclude each other");

    // Declared before the run, so that the player's settings go back after the ripping
    // library stopped.
    detail::PlayerGuard guard;
    DeviceRun run;
    if (int rc = run.Prepare(o, "send"); rc != 0)
        return rc;

    // A disc made of audio files lives in a temporary folder for this run.
    struct TempFolder {
        fs::path path;
        ~TempFolder() {
            std::error_code ec;
            if (!path.empty())
                fs::remove_all(path, ec);
        }
    } temp;
    if (!files.empty()) {
        std::error_code ec;
        // The process id in the folder name keeps runs that happen at the same time apart. If the
        // folder cannot be made, the error shows up when the disc image is made.
        temp.path = plat::GetTempPath() / ("sonabrix-send-" + std::to_string(getpid()));
        fs::create_directories(temp.path, ec);
        std::vector<fs::path> inputs(files.begin(), files.end());
        player::MakeDiscOptions mk;
        // The disc gets the --title text, or an empty title when none was given.
        mk.title = title.value_or("");
        std::string error;
        // The made sheet becomes the image, so the branch below loads it and gives it a drive
        // letter as it would a --image file.
        image = (temp.path / "disc.cue").string();
        Event(o.json, "making-disc", ", \"files\": " + std::to_string(files.size()));
        if (!player::MakeDiscImage(image, inputs, mk, &error)) {
            Note(error);
            return kExitBadImage;
        }
    }
    if (!image.empty()) {
        std::error_code ec;
        // Made absolute because ImageDrive stores the path in the environment and compares it with
        // the drives' sources.
        const fs::path sheet = fs::absolute(image, ec);
        player::DiscLayout layout;
        player::SheetError error;
        if (!player::LoadDiscImage(sheet, &layout, &error)) {
            Note(image + ": not a disc image that can be used");
            return kExitBadImage;
        }
        // From here on, a disc image is ripped exactly like a chosen drive.
        drive = ImageDrive(sheet);
        if (!drive) {
            Note(image + ": no drive letter is left for it");
            return kExitNoSuchDrive;
        }
    }

    ProgressLine progress(o.json);
    RipFrontEnd::Hooks hooks;
    hooks.ripProgress = [&](int phase, int done, int total) {
        // 3 of 12 tracks gives 25 percent. A total of 0 counts as 100.
        const int percent = total > 0 ? done * 100 / total : 100;
        progress.Show(phase == CRippingDlg::kPhaseRipping ? "ripping" : "encoding", done, total,
                      percent);
    };
    if (!run.Make(std::move(hooks)))
        return kExitNoAnswer;
    RipFrontEnd& front = *run.front_;
    TransferFlows& flows = *run.flows_;
    // Ends the ripping bar's line before the sending bar starts, and routes the send dialog's file
    // progress to the same line.
    flows.sendDialogOpened = [&](CSendDlg& dlg) {
        progress.End();
        dlg.SetProgressObserver([&](int file, int count, int percent) {
            progress.Show("sending", file, count, percent);
        });
    };
    flows.sendDialogClosed = [&] { progress.End(); };

    // The ripping library and the disc, as the program has them before Connect. The
    // library's start empties the player's data folder: back it up first.
    if (int rc = guard.Begin(o.yes); rc != 0)
        return rc;
    const RipFrontEnd::StartResult started = front.StartRipLibrary(DataFolder());
    // noDrive picks the "no CD drive" box over the general ripping failure; both give
    // kExitRipLibrary.
    if (started.code != 0) {
        Note(ToTerminal(started.noDrive ? res::LoadString(res::IDS_NO_CD_DRIVE)
                                        : res::LoadString(res::IDS_RIP_FAILED)));
        return kExitRipLibrary;
    }
    run.frontStarted_ = true;
    // An explicit or image drive is selected by letter; otherwise the drive selection the program
    // saved is restored.
    if (drive) {
        if (int rc = detail::SelectDriveByLetter(front, drive); rc != 0)
            return rc;
    } else {
        front.Drives().RestoreDriveSelection();
    }
    // The bit rate comes from the user's section of the settings file and defaults to
    // kStandardBitRate; --lp overrides it.
    front.State().bitRate = ReadSettingInt(UserSection(run.userName_, kSuffixBitRate).c_str(),
                                           kBitRateKey, kStandardBitRate, run.settings_);
    if (lp)
        front.State().bitRate = kLongPlayBitRate;
    front.PlayList().InitStore(DataFolder());
    // No disc when the CD view refresh returns 0 or the play list has no tracks.
    if (front.View().RefreshCdView(true) == 0 || front.PlayList().TrackCount() == 0) {
        Note(ToTerminal(res::LoadString(res::IDS_NO_CD)));
        return kExitNoDisc;
    }

    plat::Dialog& controls = run.dialog_.Window().Controls();
    const CPlayList& list = front.PlayList();
    if (!tracksText.empty()) {
        std::vector<int> chosen;
        // The ticks below compare chosen with zero-based row indices.
        if (!ParseTrackList(tracksText, list.TrackCount(), &chosen))
            return Usage("send", "--tracks takes numbers and ranges from 1 to " +
                                     std::to_string(list.TrackCount()) + ", e.g. 1,3-5");
        for (int i = 0; i < list.TrackCount(); ++i) {
            const bool on = std::find(chosen.begin(), chosen.end(), i) != chosen.end();
            // The list control's check box and the play list's tick are set together, so both show
            // the same selection.
            controls.SetCheck(res::IDC_TRACK_LIST, i, on);
            front.PlayList().SetTicked(i, on);
        }
    }

    // Connects only after the ripping library, drive, bit rate and ticks are in place.
    if (int rc = run.Connect(); rc != 0)
        return rc;
    // Written to the title field in the program's code page, which the start and sent events
    // convert back to UTF-8.
    if (title)
        controls.SetDlgItemText(res::IDC_CD_TITLE, plat::Utf8ToAnsi(*title));
    const Medium target = o.card ? Medium::Card : Medium::Internal;
    // With --card and no card present, the run disconnects and exits before anything is sent.
    if (o.card && !run.session_->IsCardPresent()) {
        Note(ToTerminal(res::LoadString(res::IDS_NO_CARD)));
        run.Disconnect();
        return kExitNoCard;
    }
    Event(
        o.json, "start",
        ", \"title\": " + JsonString(plat::AnsiToUtf8(controls.GetDlgItemText(res::IDC_CD_TITLE))) +
            ", \"tracks\": " + std::to_string(list.TickedCount()) +
            ", \"target\": " + JsonString(o.card ? "card" : "internal"));

    // Clears the flag from any earlier run and catches SIGINT. The previous handler is kept so it
    // can be put back after the send.
    g_interrupted.store(false);
    struct sigaction action {};
    action.sa_handler = OnTransferInterrupt;
    struct sigaction previous {};
    sigaction(SIGINT, &action, &previous);
    auto poll = plat::CreateMessageWindow(
        [&](plat::HWND h, plat::UINT msg, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
            if (msg == plat::WM_TIMER && w == kInterruptTimer) {
                if (!g_interrupted.load())
                    return 0;
                // Presses the ripping dialog's cancel only when it is not already cancelling and
                // the button is enabled. The flag is never cleared here, so each later tick tries
                // again, for example once the send dialog takes over.
                if (CRippingDlg* dlg = front.RunningDialog();
                    dlg && !dlg->Cancelling() && dlg->IsWindowEnabled(plat::IDCANCEL))
                    dlg->InputClick(plat::IDCANCEL);
                if (CSendDlg* dlg = flows.RunningSendDlg())
                    dlg->RequestCancel();
                return 0;
            }
            return plat::DefWindowProc(h, msg, w, l);
        });
    plat::SetTimer(poll, kInterruptTimer, kInterruptPollMs);

    flows.OnSendCommand(target);
    // Waits until the send flow has finished and no session request is left outstanding.
    RunUntil([&] { return !flows.SendPending() && !run.session_->IsRequestOutstanding(); });
    plat::KillTimer(poll, kInterruptTimer);
    plat::DestroyWindow(poll);
    // Puts back the previous SIGINT handler, so Ctrl+C after the send behaves as before.
    sigaction(SIGINT, &previous, nullptr);
    progress.End();

    const SendOutcome outcome = flows.LastSendOutcome();
    int rc = ExitOfOutcome(outcome);
    // Unless the title was sent, a session failure decides the exit code over the outcome.
    if (run.failure_ && outcome != SendOutcome::Sent)
        rc = ExitOf(*run.failure_);
    if (outcome == SendOutcome::Sent) {
        Event(o.json, "sent",
              ", \"folder\": " + JsonString(flows.FolderName()) + ", \"title\": " +
                  JsonString(plat::AnsiToUtf8(controls.GetDlgItemText(res::IDC_CD_TITLE))));
        if (!o.json)
            std::printf("Sent \"%s\" to %s as %s\n",
                        ToTerminal(controls.GetDlgItemText(res::IDC_CD_TITLE)).c_str(),
                        o.card ? "the memory card" : "the internal memory",
                        flows.FolderName().c_str());
    } else {
        Event(o.json, "stopped", ", \"exit\": " + std::to_string(rc));
    }
    // Disconnects on every path after the send, whether or not it succeeded.
    run.Disconnect();
    return rc;
}

// --- sonabrix delete -------------------------------------------------------------------------

int RunDelete(const std::vector<std::string>& args) {
    CommonOptions o;
    std::vector<std::string> names;
    std::string why;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kDeleteHelp, stdout);
            return kExitOk;
        }
        if (ParseCommon(args, &i, &o, &why))
            continue;
        if (!why.empty())
            return Usage("delete", why);
        // Only an argument longer than one character that starts with '-' is refused as an option;
        // a lone "-" is taken as a name.
        if (a.size() > 1 && a[0] == '-')
            return Usage("delete", "unknown option \"" + a + "\"");
        names.push_back(a);
    }
    if (names.empty())
        return Usage("delete", "name at least one title or folder");
    DeviceRun run;
    if (int rc = run.Prepare(o, "delete"); rc != 0)
        return rc;
    if (!run.Make({}))
        return kExitNoAnswer;
    if (int rc = run.Connect(); rc != 0)
        return rc;
    const Medium medium = o.card ? Medium::Card : Medium::Internal;
    if (o.card && !run.session_->IsCardPresent()) {
        Note(ToTerminal(res::LoadString(res::IDS_NO_CARD)));
        run.Disconnect();
        return kExitNoCard;
    }
    const TitleCatalogue& titles = run.session_->Catalogue().Titles(medium);
    const CCdSlotTable& slots = run.session_->Catalogue().Slots();
    plat::Dialog& controls = run.dialog_.Window().Controls();
    const int list = o.card ? res::IDC_CARD_LIST : res::IDC_INTERNAL_LIST;
    // Row -1 clears the selection of every row before the named titles are selected.
    controls.SetItemState(list, -1, 0, plat::LVIS_SELECTED);
    for (const std::string& name : names) {
        const std::string ansi = plat::Utf8ToAnsi(name);
        int row = -1;
        // A name matches a folder case-insensitively or a title exactly, both in the code page;
        // the first matching row wins.
        for (int i = 0; i < titles.Count() && row < 0; ++i) {
            if (EqualsNoCase(titles.folders[i], ansi) ||
                slots.GetTitle(medium, titles.folders[i]) == ansi)
                row = i;
        }
        // Any unknown name stops the command before anything is deleted.
        if (row < 0) {
            Note("no title or folder \"" + name + "\" on the " +
                 (o.card ? "memory card" : "internal memory"));
            run.Disconnect();
            return kExitNoSuchTitle;
        }
        controls.SetItemState(list, row, plat::LVIS_SELECTED, plat::LVIS_SELECTED);
    }
    // Focuses the list whose rows were selected before the delete command runs.
    run.dialog_.Window().SetMode(true, o.card ? kModeFocusCard : kModeFocusInternal);
    TransferFlows& flows = *run.flows_;
    flows.OnDeleteCommand(medium);
    RunUntil([&] { return !flows.DeleteRunning() && !run.session_->IsRequestOutstanding(); });
    int rc = kExitOk;
    // A session failure comes first, then a failed delete. If nothing failed but no title was
    // deleted, the result counts as declined.
    if (run.failure_)
        rc = ExitOf(*run.failure_);
    else if (flows.DeleteFailed())
        rc = kExitFailed;
    else if (flows.DeletedCount() == 0)
        rc = kExitDeclined;
    else
        std::printf("Deleted %d title%s\n", flows.DeletedCount(),
                    flows.DeletedCount() == 1 ? "" : "s");
    run.Disconnect();
    return rc;
}

// --- sonabrix format-card --------------------------------------------------------------------

int RunFormatCard(const std::vector<std::string>& args) {
    CommonOptions o;
    std::string why;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kFormatCardHelp, stdout);
            return kExitOk;
        }
        // ParseCommon accepts --card, but format-card does not. With why empty, --card is reported
        // as an unknown option.
        if (ParseCommon(args, &i, &o, &why) && a != "--card")
            continue;
        return Usage("format-card", why.empty() ? "unknown option \"" + a + "\"" : why);
    }
    DeviceRun run;
    if (int rc = run.Prepare(o, "format-card"); rc != 0)
        return rc;
    if (!run.Make({}))
        return kExitNoAnswer;
    TransferFlows& flows = *run.flows_;
    // Not connected: the flow connects, formats once the card was checked and disconnects.
    const bool started = flows.OnFormatCommand();
    // The flow disconnects by itself, so the command waits only for the session to close.
    RunUntil([&] { return !run.session_->IsSessionOpen(); });
    int rc = kExitOk;
    // A declined question comes first, then the no-card box. A session failure gives kExitFailed
    // if the format-failed box was shown and its own code otherwise. Without a failure, a flow
    // that did not start or a format-failed box gives kExitFailed.
    if (run.ui_->Declined())
        rc = kExitDeclined;
    else if (run.ui_->Showed(res::IDS_NO_CARD))
        rc = kExitNoCard;
    else if (run.failure_)
        rc = run.ui_->Showed(res::IDS_FORMAT_FAILED) ? kExitFailed : ExitOf(*run.failure_);
    else if (!started || run.ui_->Showed(res::IDS_FORMAT_FAILED))
        rc = kExitFailed;
    if (rc == kExitOk)
        std::printf("The memory card was formatted\n");
    return rc;
}

}  // namespace sonabrix::cli
