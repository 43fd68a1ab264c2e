/*
 * Implements the status command: it checks the installation, picks the user and checks the
 * endpoint, then drives the program's own session part to connect, print the dictionary's model,
 * user and both media, and disconnect. The session part runs through a hidden main window and this
 * thread's message loop. StatusUi takes the place of the user interface: it echoes message boxes
 * to stderr and answers the login dialog with the chosen row. It also owns two one-shot timers,
 * one that ends the wait and one that prints a notice. StatusRun owns the session, keeps the first
 * failure reported through the session's callbacks, and must run Open, Connect, Print and
 * Disconnect in that order, each step pumping messages until the session is idle or closed.
 */
#include "cli/status.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "base/app_paths.h"
#include "base/oplog.h"
#include "base/settings.h"
#include "base/text_cut.h"
#include "cli/terminal_text.h"
#include "pipeio/endpoint.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/ui_port.h"
#include "platform/unique_fd.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "session/session_host_dialog.h"
#include "session/session_part.h"
#include "users/user_names.h"
#include "users/user_profiles.h"

namespace sonabrix::cli {

const char kStatusHelp[] =
    R"(Usage: sonabrix status [--user NAME] [--wait SECONDS] [--json]

Connects to the dictionary as the program does, shows its model, the user, the CD titles in
its internal memory and on its memory card (folder and title) and their free space as the
program's labels show it, then disconnects.

  --user NAME      connect as this user (needed when the installation has several)
  --wait SECONDS   how long the whole command waits for the dictionary, to appear and to
                   answer (default 10); a line on stderr says what it waits for once it has
                   waited half of it (at least 2 s)
  --json           print the same facts as one JSON object (UTF-8)

The dictionary is looked for where the program looks: $SONABRIX_DEVICE, else the registry's
Endpoint value, else unix:$XDG_RUNTIME_DIR/sonabrix/dictionary.sock (forms: unix:PATH,
tcp:127.0.0.1:PORT, tty:/dev/NAME). Messages go to stderr in the program's own words, with a
line naming the dictionary's endpoint and the request that failed. The operation log is
Quorinlog.txt beside this program (in the install folder when this program's folder cannot be
written). Text from the dictionary and the settings file is shown with control characters
as '?'.

Exit codes:
  0   the dictionary was read and disconnected
  2   the command line was wrong
  3   Sonabrix is not installed (registry keys, install folder or settings file missing)
  4   the user list is empty or too long, or NAME is not one of the users (or several users
      and no --user)
  5   no dictionary answered within the wait, or the endpoint is not usable (malformed, or
      a socket folder others can reach)
  6   the dictionary is not ready to communicate (also: another program holds its link)
  7   the dictionary stopped answering (time-out, or silent past the wait)
  8   the dictionary answered with an error (also: a medium's titles could not be read)
  9   a request to the dictionary could not be made
)";

namespace {

// Timer ids on StatusUi's message window; its window procedure tells them apart by the WPARAM of
// WM_TIMER.
constexpr plat::UINT_PTR kWaitTimer = 1;
constexpr plat::UINT_PTR kNoticeTimer = 2;
// Past the wait, so that a poll due at the very end still gets its turn.
constexpr double kWaitGraceSeconds = 0.5;
// A command still waiting after this long, or half its wait if that is longer, says on
// stderr what it waits for.
constexpr double kNoticeAfterSeconds = 2.0;

// A program text (string table, message box) for the terminal: its line breaks stay.
std::string ProgramText(const std::string& ansi) {
    return plat::AnsiToTerminal(ansi, plat::LineBreaks::kKeep);
}

// Every diagnostic gets the "sonabrix: " prefix and is flushed at once, so it shows before the
// command goes back to waiting.
void Note(const std::string& terminalText) {
    std::fprintf(stderr, "sonabrix: %s\n", terminalText.c_str());
    std::fflush(stderr);
}

// %g gives the shortest form, so 10 prints as "10 s" and 0.25 as "0.25 s".
std::string Seconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%g s", seconds);
    return text;
}

// Message boxes of the session go to stderr; the dialogs are answered as the options say. The
// whole command waits at most the --wait seconds: then the wait dialog is closed as a user
// would close it, or, once the dictionary is there but silent, `onDeadline` runs.
class StatusUi final : public plat::UiPort {
  public:
    StatusUi(int userIndex, double waitSeconds, std::function<void()> onDeadline,
             std::function<std::string()> waitingFor)
        : userIndex_(userIndex),
          onDeadline_(std::move(onDeadline)),
          waitingFor_(std::move(waitingFor)) {
        // Each timer is one-shot: the procedure kills the timer that fired before acting, so the
        // deadline and the notice each run at most once.
        timerWindow_ = plat::CreateMessageWindow(
            [this](plat::HWND h, plat::UINT msg, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
                if (msg != plat::WM_TIMER)
                    return plat::DefWindowProc(h, msg, w, l);
                plat::KillTimer(h, w);
                if (w == kWaitTimer)
                    OnDeadline();
                else if (w == kNoticeTimer)
                    Note("waiting for " + waitingFor_());
                return 0;
            });
        // Both timers start here, so the wait counts from construction, before the session exists.
        // For --wait 10 the deadline is (10 + 0.5) * 1000 = 10500 ms. The 2e9 cap keeps the value
        // inside a UINT.
        const double ms = (waitSeconds + kWaitGraceSeconds) * 1000.0;
        plat::SetTimer(timerWindow_, kWaitTimer, static_cast<plat::UINT>(std::min(ms, 2.0e9)));
        // For --wait 10 the notice comes at max(2, 5) = 5 s, and for --wait 3 at max(2, 1.5) = 2
        // s. With --wait 1 the deadline at 1.5 s kills the notice timer, so no notice appears.
        const double noticeMs = std::max(kNoticeAfterSeconds, waitSeconds / 2) * 1000.0;
        plat::SetTimer(timerWindow_, kNoticeTimer,
                       static_cast<plat::UINT>(std::min(noticeMs, 2.0e9)));
    }
    // The timer window lives exactly as long as this object.
    ~StatusUi() override { plat::DestroyWindow(timerWindow_); }

    // Every box text is kept for Showed and echoed to stderr. Because no one can click, the answer
    // is the default for the box's flags.
    int MessageBox(plat::HWND, const std::string& text, const std::string&,
                   plat::UINT flags) override {
        boxes_.push_back(text);
        Note(ProgramText(text));
        return plat::DefaultMessageBoxAnswer(flags);
    }

    void DialogOpened(plat::Dialog& dialog) override {
        switch (dialog.GetResourceId()) {
            case res::IDD_LOGIN:
                // With a row chosen, that row is clicked and OK pressed; with -1, meaning no user
                // was chosen, the dialog is cancelled.
                if (userIndex_ >= 0) {
                    dialog.InputClickRow(res::IDC_LOGIN_USERS, userIndex_);
                    dialog.InputClick(plat::IDOK);
                } else {
                    dialog.InputClick(plat::IDCANCEL);
                }
                break;
            case res::IDD_FIRST:
                // Remembered so a later deadline can close the wait dialog. If the deadline
                // already passed, the close is posted right away instead.
                firstDialog_ = dialog.GetSafeHwnd();
                if (waitExpired_)  // the wait was over before the dialog came
                    plat::PostMessage(firstDialog_, plat::WM_SYSCOMMAND, plat::SC_CLOSE, 0);
                break;
            default:
                break;
        }
    }

    // Cleared so that OnDeadline never posts a close to a dialog that is already gone.
    void DialogClosed(plat::Dialog& dialog) override {
        if (dialog.GetResourceId() == res::IDD_FIRST)
            firstDialog_ = nullptr;
    }

    // The command is done waiting: no more notices or deadlines.
    void StopWaiting() {
        plat::KillTimer(timerWindow_, kWaitTimer);
        plat::KillTimer(timerWindow_, kNoticeTimer);
    }

    bool WaitExpired() const { return waitExpired_; }
    // Only a box whose whole text equals the loaded string counts; a box that merely contains it
    // does not.
    bool Showed(int stringId) const {
        std::string text = res::LoadString(stringId);
        for (const std::string& b : boxes_) {
            if (b == text)
                return true;
        }
        return false;
    }

  private:
    // The notice is killed so it cannot follow the deadline. waitExpired_ is set so that a wait
    // dialog opening later closes itself. With the wait dialog up, it is closed as a user would
    // close it; otherwise StatusRun's callback decides what to do.
    void OnDeadline() {
        plat::KillTimer(timerWindow_, kNoticeTimer);
        waitExpired_ = true;
        if (firstDialog_) {
            // The wait dialog's close box, as a user would end the wait.
            plat::PostMessage(firstDialog_, plat::WM_SYSCOMMAND, plat::SC_CLOSE, 0);
        } else if (onDeadline_) {
            onDeadline_();
        }
    }

    // The user's row in the login dialog, or -1 when none was chosen.
    int userIndex_;
    std::function<void()> onDeadline_;
    std::function<std::string()> waitingFor_;
    plat::HWND timerWindow_ = nullptr;
    plat::HWND firstDialog_ = nullptr;
    bool waitExpired_ = false;
    // Texts of every message box shown, in order, searched by Showed.
    std::vector<std::string> boxes_;
};

// Runs the thread's messages until `done`.
template <class Done>
void RunUntil(Done done) {
    // done is checked before each message, so a condition that is already true dispatches nothing.
    // GetMessage returning 0 or a negative value ends the loop even while done is still false.
    while (!done()) {
        plat::MSG msg;
        if (plat::GetMessage(&msg, nullptr, 0, 0) <= 0)
            return;
        plat::TranslateAndDispatch(msg);
    }
}

std::string JoinUsers(const std::vector<std::string>& users) {
    std::string out;
    // For the users "A" and "b" this gives "A, b"; each name passes through ToTerminal.
    for (const std::string& u : users)
        out += (out.empty() ? "" : ", ") + ToTerminal(u);
    return out;
}

int NotInstalled(const std::string& detail) {
    Note(ProgramText(res::LoadString(res::IDS_NOT_INSTALLED)));
    Note(detail);
    return kExitNotInstalled;
}

// The user name given on the command line (in the terminal's encoding) in the ANSI code page.
std::string UserArgument(const std::string& terminalText) {
    return plat::TerminalToAnsi(terminalText);
}

// An absent medium carries only present=false. For a present medium, the capacity and the
// catalogue are checked separately and the label is built only when the capacity was read. Titles
// are copied as folder/title pairs up to the catalogue's Count().
MediumStatus MediumOf(const SessionController& session, Medium medium, bool present) {
    MediumStatus m;
    m.present = present;
    if (!present)
        return m;
    m.capacityRead = session.CapacityOf(medium, &m.capacity);
    m.titlesRead = session.IsCatalogueRead(medium);
    if (m.capacityRead)
        m.label = FormatOneDecimal(res::LoadString(m.capacity.FormatId()), m.capacity.value);
    const TitleCatalogue& titles = session.Catalogue().Titles(medium);
    for (int i = 0; i < titles.Count(); ++i)
        m.titles.emplace_back(titles.folders[i], titles.titles[i]);
    return m;
}

// DisplayAmount chooses the unit through gb; the value is printed with one decimal followed by
// "GB" or "MB" with no space.
std::string TotalText(std::uint64_t total) {
    bool gb = false;
    double value = DisplayAmount(total, &gb);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%s", value, gb ? "GB" : "MB");
    return text;
}

// Any other type gives null, so the text form leaves the type out and the JSON form writes null.
const char* TypeName(int type) {
    return type == kModelTypeSt ? "ST" : type == kModelTypeSw ? "SW" : nullptr;
}

void AppendMediumText(std::string& out, const char* name, const MediumStatus& m) {
    out += name;
    if (!m.present) {
        out += "none\n";
        return;
    }
    // The label and total appear only when the capacity was read; otherwise the name line ends
    // bare.
    if (m.capacityRead)
        out += ToTerminal(m.label) + "  (total " + TotalText(m.capacity.total) + ")";
    out += "\n";
    // Titles that were collected are still listed after the "could not be read" note; "(no
    // titles)" appears only for a catalogue that was read and is empty.
    if (!m.titlesRead)
        out += "  (the titles could not be read)\n";
    else if (m.titles.empty())
        out += "  (no titles)\n";
    for (const auto& [folder, title] : m.titles)
        out += "  " + ToTerminal(folder) + "  " + ToTerminal(title) + "\n";
}

// Writes one member of the top-level object with no trailing comma or newline; FormatStatusJson
// adds the separators. The capacity fields appear only when read, titlesRead appears only when
// false, and a present medium always gets a titles array.
void AppendMediumJson(std::string& out, const char* name, const MediumStatus& m) {
    out += "  ";
    out += JsonString(name);
    out += ": {\"present\": ";
    out += m.present ? "true" : "false";
    if (m.present) {
        if (m.capacityRead) {
            char numbers[160];
            std::snprintf(numbers, sizeof numbers,
                          ", \"totalBytes\": %llu, \"freeBytes\": %llu, \"free\": %.1f, "
                          "\"unit\": \"%s\", \"gaugeUsed\": %d",
                          static_cast<unsigned long long>(m.capacity.total),
                          static_cast<unsigned long long>(m.capacity.free), m.capacity.value,
                          m.capacity.gigabytes ? "GB" : "MB", m.capacity.usedWidth);
            out += numbers;
            // The label and the titles are held in the ANSI code page and are converted to UTF-8
            // for JSON.
            out += ", \"label\": " + JsonString(plat::AnsiToUtf8(m.label));
        }
        if (!m.titlesRead)
            out += ", \"titlesRead\": false";
        out += ", \"titles\": [";
        bool first = true;
        for (const auto& [folder, title] : m.titles) {
            out += first ? "" : ", ";
            first = false;
            out += "{\"folder\": " + JsonString(plat::AnsiToUtf8(folder)) +
                   ", \"title\": " + JsonString(plat::AnsiToUtf8(title)) + "}";
        }
        out += "]";
    }
    out += "}";
}

// Timeout gives kExitTimeout, Disconnect gives kExitNg and ObexError gives kExitNoAnswer. The
// return after the switch covers a value outside the enumerators.
int ExitCodeOf(FailureKind kind) {
    switch (kind) {
        case FailureKind::Timeout:
            return kExitTimeout;
        case FailureKind::Disconnect:
            return kExitNg;
        case FailureKind::ObexError:
            return kExitNoAnswer;
    }
    return kExitNoAnswer;
}

}  // namespace

// Arguments are handled left to right, and a repeated option overwrites the earlier value. --help
// returns at once and ignores what follows, but an invalid argument before it fails first.
bool ParseStatusArgs(const std::vector<std::string>& args, StatusOptions* options, bool* help,
                     std::string* why) {
    *help = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            *help = true;
            return true;
        }
        if (a == "--json") {
            options->json = true;
            continue;
        }
        if (a == "--user" || a == "--wait") {
            if (i + 1 >= args.size()) {
                *why = a + " needs a value";
                return false;
            }
            // The next argument is taken as the value whatever it looks like, so "--user --json"
            // takes "--json" as the name.
            const std::string& value = args[++i];
            if (a == "--user") {
                if (value.empty()) {
                    *why = "--user needs a name";
                    return false;
                }
                options->user = value;
                continue;
            }
            char* end = nullptr;
            // errno is cleared so that a range error from strtod can be seen. end must reach the
            // terminator, so "10s" is refused. isfinite rejects "inf" and "nan", and the range
            // accepted is (0, 86400].
            errno = 0;
            double seconds = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || errno != 0 || !std::isfinite(seconds) ||
                seconds <= 0 || seconds > 86400) {
                *why = "--wait takes a number of seconds (more than 0, at most 86400)";
                return false;
            }
            options->waitSeconds = seconds;
            continue;
        }
        *why = "unknown option \"" + a + "\"";
        return false;
    }
    return true;
}

// With the model ON and type ST, the detail reads like " (second number 3, ON, type ST)"; with an
// unknown type the type part is left out.
std::string FormatStatusText(const StatusReport& r) {
    std::string out = "Model:  " + r.model.Name();
    char detail[96];
    const char* type = TypeName(r.model.modelType);
    std::snprintf(detail, sizeof detail, " (second number %d, %s%s%s)\n", r.model.secondNumber,
                  r.model.onOff ? "ON" : "OFF", type ? ", type " : "", type ? type : "");
    out += detail;
    out += "User:   " + ToTerminal(r.user) + "\n";
    AppendMediumText(out, "Internal memory  ", r.internal);
    AppendMediumText(out, "Memory card      ", r.card);
    return out;
}

// generation is computed here from the model number and type; the report does not store it.
std::string FormatStatusJson(const StatusReport& r) {
    std::string out = "{\n  \"model\": {\"name\": " + JsonString(r.model.Name());
    char numbers[160];
    std::snprintf(numbers, sizeof numbers,
                  ", \"number\": %d, \"secondNumber\": %d, \"on\": %s, \"generation\": %d",
                  r.model.modelNumber, r.model.secondNumber, r.model.onOff ? "true" : "false",
                  ModelGeneration(r.model.modelNumber, r.model.modelType));
    out += numbers;
    const char* type = TypeName(r.model.modelType);
    out += ", \"type\": ";
    out += type ? JsonString(type) : "null";
    out += "},\n  \"user\": " + JsonString(plat::AnsiToUtf8(r.user)) + ",\n";
    AppendMediumJson(out, "internal", r.internal);
    out += ",\n";
    AppendMediumJson(out, "card", r.card);
    out += "\n}\n";
    return out;
}

namespace {

// The installation, as the program checks it at start-up; the settings file's path.
int CheckInstallation(std::string* settings) {
    // The program folder is set first, from this executable's own location. The checks then follow
    // the program's order of registry keys, install folder and settings file, and each missing
    // piece gets its own detail line.
    SetProgramFolder(PathText(plat::ModuleFileName().parent_path()));
    std::string installFolder;
    if (!RegistryKeyExists(kRetryKey) || !RegistryKeyExists(kTimeoutKey))
        return NotInstalled("(the registry keys of the installation are missing; run Setup)");
    if (!ReadInstallFolder(&installFolder))
        return NotInstalled(
            "(the App Paths entry naming the install folder is missing; run Setup)");
    SetInstallFolder(installFolder);
    const std::filesystem::path appData = plat::LocalAppDataFolder();
    // A missing local application data folder sets an empty data folder, not the relative path
    // "Sonabrix" that joining onto an empty path would give.
    SetDataFolder(appData.empty() ? std::string() : PathText(appData / "Sonabrix"));
    *settings = SettingsPath();
    if (!IsPlainFile(*settings))
        return NotInstalled("(no settings file " + ToTerminal(*settings) + ")");
    return kExitOk;
}

// The user, checked here so that each reason gets its own words; the session then chooses
// it the program's way. *userIndex is the user's row in the login dialog.
int FindUser(const std::string& settings, const StatusOptions& options, int* userIndex) {
    // The count is checked before any name, so an empty or oversized list is refused even when
    // --user is given.
    std::vector<std::string> users = ReadUserList(settings);
    if (users.empty() || users.size() > kMaxUsers) {
        Note("the settings file " + ToTerminal(settings) + " lists " +
             std::to_string(users.size()) + " users; it needs 1 to 99");
        return kExitUsers;
    }
    *userIndex = -1;
    if (!options.user.empty()) {
        const std::string wanted = UserArgument(options.user);
        // The first listed user that matches exactly or without case wins, and the loop stops
        // there. With "Ann" and "ANN" listed, --user ann picks "Ann".
        for (std::size_t i = 0; i < users.size() && *userIndex < 0; ++i) {
            if (users[i] == wanted || EqualsNoCase(users[i], wanted))
                *userIndex = static_cast<int>(i);
        }
        if (*userIndex < 0) {
            Note("no user \"" + ToTerminal(wanted) + "\"; the users are: " + JoinUsers(users));
            return kExitUsers;
        }
    } else if (users.size() > 1) {
        Note("several users; choose one with --user NAME: " + JoinUsers(users));
        return kExitUsers;
    } else {
        *userIndex = 0;
    }
    return kExitOk;
}

// Where the dictionary is looked for, refused at once when it cannot be used.
int CheckEndpoint(std::string* text) {
    *text = pipeio::ConfiguredEndpointText();
    std::string why;
    const std::optional<pipeio::Endpoint> endpoint = pipeio::ParseEndpoint(*text, &why);
    if (!endpoint) {
        // WithoutControls keeps raw configuration text from putting control characters on the
        // terminal.
        Note("the dictionary's endpoint \"" + plat::WithoutControls(*text) +
             "\" is not usable: " + why);
        Note(
            "the forms are unix:PATH, tcp:127.0.0.1:PORT and tty:/dev/NAME (set by "
            "SONABRIX_DEVICE, else the registry's Endpoint value)");
        return kExitNoDictionary;
    }
    // An endpoint that parses can still be refused by the check of its folder.
    if (!pipeio::CheckEndpointFolder(*endpoint, &why)) {
        Note("the dictionary's endpoint " + *text + " is not usable: " + why);
        return kExitNoDictionary;
    }
    return kExitOk;
}

// True when another program holds the link at `text`: the dictionary (or emulator) takes one
// PC at a time and closes the link of a second at once; a serial line is opened exclusively.
bool LinkHeldByAnother(const std::string& text) {
    // Probes with a fresh connection. A failed connect counts only when errno is EBUSY. A
    // connection that turns readable within 300 ms and then reads end-of-file (recv returns 0) was
    // closed at once by the peer, so the link is held elsewhere. Silence or data counts as not
    // held.
    const std::optional<pipeio::Endpoint> endpoint = pipeio::ParseEndpoint(text);
    if (!endpoint)
        return false;
    plat::UniqueFd fd(pipeio::ConnectEndpoint(*endpoint));
    if (!fd)
        return errno == EBUSY;
    pollfd p{fd.Get(), POLLIN, 0};
    if (::poll(&p, 1, 300) <= 0)
        return false;
    char byte;
    return ::recv(fd.Get(), &byte, 1, MSG_DONTWAIT) == 0;
}

// What the session waits for in `state`, for people.
std::string RequestText(SessionState state) {
    // STATE_IDLE, and any state not listed, falls through to the connect text after the switch.
    switch (state) {
        case STATE_SETPATH:
        case STATE_REFRESH_SETPATH:
            return "the change into a medium's SOUND folder (SetPath)";
        case STATE_DICINFO:
        case STATE_SDINFO:
            return "the title catalogue (Get sound.inf)";
        case STATE_SDMODEL:
        case STATE_DICMODEL:
            return "the model record (Get _Model)";
        case STATE_GETLIST:
        case STATE_REFRESH_NEXT:
            return "the folder listing (Get _List)";
        case STATE_SDCHECK:
            return "the memory card check";
        case STATE_DICUSERID:
        case STATE_SDUSERID:
            return "the user id (Put _UserId)";
        case STATE_DICCAPA:
        case STATE_SDCAPA:
        case STATE_DICCAPA_ONLYFOR_REMOVE_COMMONDIR:
        case STATE_STARTSEND:
            return "the free space (Get _Cap)";
        case STATE_DISCONNECT:
        case STATE_DISCONNECT_CLOSE:
            return "the disconnection (Disconnect)";
        case STATE_IDLE:
            break;
    }
    return "the connection and the model record (Connect, Get _Model)";
}

// One run of the device session for the command, with the program's main window and the
// session part as the program has them.
class StatusRun {
  public:
    // log_ is declared before profiles_, so it is already built when profiles_ takes it. The
    // StatusUi callbacks can fire before session_ exists, which is why OnDeadline and WaitingFor
    // check session_.
    StatusRun(const StatusOptions& options, int userIndex, std::string endpoint)
        : options_(options), endpoint_(std::move(endpoint)), profiles_(log_) {
        ui_ = std::make_shared<StatusUi>(
            userIndex, options.waitSeconds, [this] { OnDeadline(); },
            [this] { return WaitingFor(); });
    }
    // The window is detached from the session before the session is freed, the window is destroyed
    // next, and the UI port is removed last.
    ~StatusRun() {
        dialog_.Attach(nullptr);
        session_.reset();
        dialog_.DestroyWindow();
        plat::InstallUiPort(nullptr);
    }
    StatusRun(const StatusRun&) = delete;
    StatusRun& operator=(const StatusRun&) = delete;

    // Stops at the first step that fails; Print runs only after a full connection, and Disconnect
    // gives the final exit code.
    int Run() {
        if (!Open())
            return kExitNoAnswer;
        const int connected = Connect();
        if (connected != kExitOk)
            return connected;
        Print();
        return Disconnect();
    }

  private:
    // The UI port, the main window and the session part.
    bool Open() {
        // Installed before the window is created, so that every dialog and box from here on
        // reaches StatusUi.
        plat::InstallUiPort(ui_);
        res::InstallDialogTemplates();
        if (!dialog_.Create(nullptr, false)) {
            Note("cannot create the main window");
            return false;
        }
        SessionFunctions functions;
        functions.chooseUser = [this](const std::function<void()>& chosenInDialog) {
            // The result is kept so that Connect can tell that the user was not chosen.
            userChosen_ = profiles_.ChooseUser(dialog_.GetSafeHwnd(), chosenInDialog);
            return userChosen_;
        };
        functions.currentUser = [this] { return profiles_.CurrentUser(); };
        // Only the first failure is kept, together with the request the session was making at that
        // moment, for Failed's message.
        functions.failureProcedureRan = [this](FailureKind kind, bool) {
            if (!failure_) {
                failure_ = kind;
                failedRequest_ = RequestText(session_->State());
            }
        };
        session_ = MakeSessionPart(dialog_.Window(), log_, std::move(functions));
        TransportSettings transport;
        OperationTimeouts timeouts;
        ReadTransportSettings(&transport, &timeouts);
        session_->Configure(transport, timeouts);
        session_->ResetIdle();
        dialog_.Attach(session_.get());
        return true;
    }

    // Connects and reads what the dictionary holds, as the Connect command does.
    int Connect() {
        // The checks run in a fixed order: a deadline cut beats a recorded failure, which beats
        // the user choice, then the expired wait, then the connection state.
        session_->OnConnectCommand();
        RunUntil([&] { return !session_->IsRequestOutstanding(); });
        if (deadlineCut_)
            return TimedOut();
        if (failure_)
            return Failed(*failure_);
        if (!userChosen_) {
            Note("the user could not be chosen");
            return kExitUsers;
        }
        // The wait ran out with no session open, so no dictionary ever answered at the endpoint.
        if (ui_->WaitExpired() && !session_->IsSessionOpen()) {
            Note("no dictionary answered within " + Seconds(options_.waitSeconds) + " at " +
                 endpoint_);
            return kExitNoDictionary;
        }
        // A session that is open but not connected is probed for a held link and still closed
        // before returning.
        if (!session_->IsConnected()) {
            // The not-ready text is printed only if the session has not already shown it as a
            // message box.
            if (!ui_->Showed(res::IDS_NOT_READY))
                Note(ProgramText(res::LoadString(res::IDS_NOT_READY)));
            Note(LinkHeldByAnother(endpoint_)
                     ? "another program holds the dictionary's link at " + endpoint_
                     : "(the dictionary at " + endpoint_ + " did not take the connection)");
            // An unusable connection is still taken down properly.
            RunUntil([&] { return !session_->IsSessionOpen(); });
            return kExitNotReady;
        }
        return kExitOk;
    }

    // Internal memory is always reported as present; the card only when the session reports it.
    // The report is printed before the unread check, so the lists appear even when the command
    // then fails.
    void Print() {
        StatusReport report;
        report.model = session_->Model();
        report.user = profiles_.CurrentUser();
        report.internal = MediumOf(*session_, Medium::Internal, true);
        report.card = MediumOf(*session_, Medium::Card, session_->IsCardPresent());
        std::string text = options_.json ? FormatStatusJson(report) : FormatStatusText(report);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
        for (Medium m : {Medium::Internal, Medium::Card}) {
            const MediumStatus& status = m == Medium::Internal ? report.internal : report.card;
            // If both media are unread, the memory card's name is kept, since it is checked last.
            if (status.present && !status.titlesRead)
                unreadMedium_ = m == Medium::Internal ? "internal memory" : "memory card";
        }
    }

    int Disconnect() {
        // When no disconnect request can be made, the session is closed directly. Either way the
        // loop waits for it to close.
        if (!session_->RequestDisconnect())
            session_->CloseSession();
        RunUntil([&] { return !session_->IsSessionOpen(); });
        // The timers are stopped only after the session has closed, so a dictionary that goes
        // silent during disconnection still meets the deadline.
        ui_->StopWaiting();
        if (deadlineCut_)
            return TimedOut();
        if (failure_)
            return Failed(*failure_);
        if (!unreadMedium_.empty()) {
            // The lists shown are not what the dictionary holds: say so, and fail.
            Note("the titles of the " + unreadMedium_ + " could not be read: the dictionary at " +
                 endpoint_ +
                 " answered the request for its title catalogue (Get sound.inf) "
                 "with an error");
            return kExitNg;
        }
        return kExitOk;
    }

    // The whole wait is over while the dictionary is there but silent: let it go.
    void OnDeadline() {
        // Does nothing before the session exists or after it has closed, leaving the expired wait
        // for Connect to report.
        if (!session_ || !session_->IsSessionOpen())
            return;
        // What was awaited is recorded before ReleaseDevice can change the state. deadlineCut_
        // makes Connect or Disconnect report a time-out.
        deadlineWaitingFor_ = WaitingFor();
        deadlineCut_ = true;
        session_->ReleaseDevice();
    }

    int TimedOut() {
        // deadlineWaitingFor_ is always set here, since deadlineCut_ is set only after it in
        // OnDeadline.
        Note("the dictionary at " + endpoint_ + " did not answer within " +
             Seconds(options_.waitSeconds) + " (waiting for " + deadlineWaitingFor_ + ")");
        return kExitTimeout;
    }

    int Failed(FailureKind kind) {
        Note("(the dictionary at " + endpoint_ + "; the request: " + failedRequest_ + ")");
        return ExitCodeOf(kind);
    }

    std::string WaitingFor() const {
        // Before a session opens, the command is still waiting for the dictionary to appear, so
        // the text names the wait and how to change it.
        if (!session_ || !session_->IsSessionOpen())
            return "the dictionary at " + endpoint_ + " (up to " + Seconds(options_.waitSeconds) +
                   "; --wait changes it)";
        return RequestText(session_->State()) + " from the dictionary at " + endpoint_;
    }

    // Refers to the caller's options, which must outlive this run.
    const StatusOptions& options_;
    std::string endpoint_;
    std::shared_ptr<StatusUi> ui_;
    CQuorinLibLog log_;
    UserProfiles profiles_;
    SessionHostDialog dialog_;
    std::unique_ptr<SessionController> session_;
    // The first failure the session reported, if any; later ones are ignored.
    std::optional<FailureKind> failure_;
    std::string failedRequest_;
    std::string deadlineWaitingFor_;
    // Empty unless a present medium's catalogue could not be read; a non-empty value turns a clean
    // disconnect into kExitNg.
    std::string unreadMedium_;
    bool userChosen_ = false;
    bool deadlineCut_ = false;
};

}  // namespace

// Each check returns its own exit code before any connection is tried, and the endpoint text
// handed to StatusRun is the same text that was checked.
int RunStatus(const StatusOptions& options) {
    std::string settings;
    if (int code = CheckInstallation(&settings); code != kExitOk)
        return code;
    int userIndex = -1;
    if (int code = FindUser(settings, options, &userIndex); code != kExitOk)
        return code;
    std::string endpoint;
    if (int code = CheckEndpoint(&endpoint); code != kExitOk)
        return code;
    StatusRun run(options, userIndex, std::move(endpoint));
    return run.Run();
}

}  // namespace sonabrix::cli
