#include "cli/status.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/app_paths.h"
#include "base/oplog.h"
#include "base/settings.h"
#include "base/text_cut.h"
#include "cli/terminal_text.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/ui_port.h"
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
  --wait SECONDS   how long to wait for the dictionary to appear (default 10)
  --json           print the same facts as one JSON object (UTF-8)

The dictionary is looked for where the program looks: $SONABRIX_DEVICE, else the registry's
Endpoint value, else unix:$XDG_RUNTIME_DIR/sonabrix/dictionary.sock. Messages go to stderr in
the program's own words. The operation log is Quorinlog.txt beside this program.

Exit codes:
  0   the dictionary was read and disconnected
  2   the command line was wrong
  3   Sonabrix is not installed (registry keys, install folder or settings file missing)
  4   the user list is empty or too long, or NAME is not one of the users (or several users
      and no --user)
  5   no dictionary answered within the wait
  6   the dictionary is not ready to communicate
  7   the dictionary stopped answering (time-out)
  8   the dictionary answered with an error
  9   a request to the dictionary could not be made
)";

namespace {

constexpr int IDS_NOT_INSTALLED = 285;
constexpr int IDS_NOT_READY = 185;
constexpr plat::UINT_PTR kWaitTimer = 1;
// Past the wait, so that a poll due at the very end still gets its turn.
constexpr double kWaitGraceSeconds = 0.5;

// A program text (string table, message box) for the terminal: its line breaks stay.
std::string ProgramText(const std::string& ansi) {
    return plat::AnsiToTerminal(ansi, plat::LineBreaks::kKeep);
}

void Note(const std::string& terminalText) {
    std::fprintf(stderr, "sonabrix: %s\n", terminalText.c_str());
    std::fflush(stderr);
}

// Message boxes of the session go to stderr; the dialogs are answered as the options say.
class StatusUi final : public plat::UiPort {
  public:
    StatusUi(int userIndex, double waitSeconds) : userIndex_(userIndex), waitSeconds_(waitSeconds) {
        timerWindow_ = plat::CreateMessageWindow(
            [this](plat::HWND h, plat::UINT msg, plat::WPARAM w, plat::LPARAM l) -> plat::LRESULT {
                if (msg == plat::WM_TIMER && w == kWaitTimer) {
                    plat::KillTimer(h, kWaitTimer);
                    waitExpired_ = true;
                    // The wait dialog's close box, as a user would end the wait.
                    plat::PostMessage(firstDialog_, plat::WM_SYSCOMMAND, plat::SC_CLOSE, 0);
                    return 0;
                }
                return plat::DefWindowProc(h, msg, w, l);
            });
    }
    ~StatusUi() override { plat::DestroyWindow(timerWindow_); }

    int MessageBox(plat::HWND, const std::string& text, const std::string&,
                   plat::UINT flags) override {
        boxes_.push_back(text);
        Note(ProgramText(text));
        return plat::DefaultMessageBoxAnswer(flags);
    }

    void DialogOpened(plat::Dialog& dialog) override {
        switch (dialog.GetResourceId()) {
            case res::IDD_LOGIN:
                if (userIndex_ >= 0) {
                    dialog.InputClickRow(res::IDC_LOGIN_USERS, userIndex_);
                    dialog.InputClick(plat::IDOK);
                } else {
                    dialog.InputClick(plat::IDCANCEL);
                }
                break;
            case 155: {
                firstDialog_ = dialog.GetSafeHwnd();
                double ms = (waitSeconds_ + kWaitGraceSeconds) * 1000.0;
                plat::SetTimer(timerWindow_, kWaitTimer,
                               static_cast<plat::UINT>(std::min(ms, 2.0e9)));
                break;
            }
            default:
                break;
        }
    }

    void DialogClosed(plat::Dialog& dialog) override {
        if (dialog.GetResourceId() == 155)
            plat::KillTimer(timerWindow_, kWaitTimer);
    }

    bool WaitExpired() const { return waitExpired_; }
    bool Showed(int stringId) const {
        std::string text = res::LoadString(stringId);
        for (const std::string& b : boxes_) {
            if (b == text)
                return true;
        }
        return false;
    }

  private:
    int userIndex_;
    double waitSeconds_;
    plat::HWND timerWindow_ = nullptr;
    plat::HWND firstDialog_ = nullptr;
    bool waitExpired_ = false;
    std::vector<std::string> boxes_;
};

// Runs the thread's messages until `done`.
template <class Done>
void RunUntil(Done done) {
    while (!done()) {
        plat::MSG msg;
        if (plat::GetMessage(&msg, nullptr, 0, 0) <= 0)
            return;
        plat::TranslateAndDispatch(msg);
    }
}

std::string JoinUsers(const std::vector<std::string>& users) {
    std::string out;
    for (const std::string& u : users)
        out += (out.empty() ? "" : ", ") + ToTerminal(u);
    return out;
}

int NotInstalled(const std::string& detail) {
    Note(ProgramText(res::LoadString(IDS_NOT_INSTALLED)));
    Note(detail);
    return kExitNotInstalled;
}

// The terminal's text of the user name given on the command line, in the ANSI code page.
std::string UserArgument(const std::string& terminalText) {
    // The locale's text to UTF-8 is the identity for UTF-8 locales, which is what the
    // command line takes; other encodings are passed through iconv by the shell seldom enough
    // that names in them are taken as UTF-8 too.
    return plat::Utf8ToAnsi(terminalText);
}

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

std::string TotalText(std::uint64_t total) {
    bool gb = false;
    double value = DisplayAmount(total, &gb);
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%s", value, gb ? "GB" : "MB");
    return text;
}

const char* TypeName(int type) {
    return type == kModelTypeSt ? "ST" : type == kModelTypeSw ? "SW" : nullptr;
}

void AppendMediumText(std::string& out, const char* name, const MediumStatus& m) {
    out += name;
    if (!m.present) {
        out += "none\n";
        return;
    }
    if (m.capacityRead)
        out += ToTerminal(m.label) + "  (total " + TotalText(m.capacity.total) + ")";
    out += "\n";
    if (!m.titlesRead)
        out += "  (the titles could not be read)\n";
    else if (m.titles.empty())
        out += "  (no titles)\n";
    for (const auto& [folder, title] : m.titles)
        out += "  " + ToTerminal(folder) + "  " + ToTerminal(title) + "\n";
}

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

int RunStatus(const StatusOptions& options) {
    SetProgramFolder(PathText(plat::ModuleFileName().parent_path()));
    // The installation, as the program checks it at start-up.
    std::string installFolder;
    if (!RegistryKeyExists(kRetryKey) || !RegistryKeyExists(kTimeoutKey))
        return NotInstalled("(the registry keys of the installation are missing; run Setup)");
    if (!ReadInstallFolder(&installFolder))
        return NotInstalled(
            "(the App Paths entry naming the install folder is missing; run Setup)");
    SetInstallFolder(installFolder);
    const std::filesystem::path appData = plat::LocalAppDataFolder();
    SetDataFolder(appData.empty() ? std::string() : PathText(appData / "Sonabrix"));
    const std::string settings = SettingsPath();
    if (!IsPlainFile(settings))
        return NotInstalled("(no settings file " + ToTerminal(settings) + ")");

    // The user, checked here so that each reason gets its own words; the session then
    // chooses it the program's way.
    std::vector<std::string> users = ReadUserList(settings);
    if (users.empty() || users.size() > kMaxUsers) {
        Note("the settings file " + ToTerminal(settings) + " lists " +
             std::to_string(users.size()) + " users; it needs 1 to 99");
        return kExitUsers;
    }
    int userIndex = -1;
    if (!options.user.empty()) {
        std::string wanted = UserArgument(options.user);
        for (std::size_t i = 0; i < users.size() && userIndex < 0; ++i) {
            if (users[i] == wanted || EqualsNoCase(users[i], wanted))
                userIndex = static_cast<int>(i);
        }
        if (userIndex < 0) {
            Note("no user \"" + options.user + "\"; the users are: " + JoinUsers(users));
            return kExitUsers;
        }
    } else if (users.size() > 1) {
        Note("several users; choose one with --user NAME: " + JoinUsers(users));
        return kExitUsers;
    } else {
        userIndex = 0;
    }

    auto ui = std::make_shared<StatusUi>(userIndex, options.waitSeconds);
    plat::InstallUiPort(ui);
    res::InstallDialogTemplates();
    CQuorinLibLog log;
    UserProfiles profiles(log);
    SessionHostDialog dialog;
    if (!dialog.Create(nullptr, false)) {
        Note("cannot create the main window");
        return kExitNoAnswer;
    }

    std::optional<FailureKind> failure;
    bool userChosen = false;
    SessionFunctions functions;
    functions.chooseUser = [&](const std::function<void()>& chosenInDialog) {
        userChosen = profiles.ChooseUser(dialog.GetSafeHwnd(), chosenInDialog);
        return userChosen;
    };
    functions.currentUser = [&] { return profiles.CurrentUser(); };
    functions.failureProcedureRan = [&](FailureKind kind, bool) {
        if (!failure)
            failure = kind;
    };
    std::unique_ptr<SessionController> session =
        MakeSessionPart(dialog.Window(), log, std::move(functions));
    TransportSettings transport;
    OperationTimeouts timeouts;
    ReadTransportSettings(&transport, &timeouts);
    session->Configure(transport, timeouts);
    session->ResetIdle();
    dialog.Attach(session.get());

    auto finish = [&](int code) {
        dialog.Attach(nullptr);
        session.reset();
        dialog.DestroyWindow();
        plat::InstallUiPort(nullptr);
        return code;
    };

    session->OnConnectCommand();
    RunUntil([&] { return !session->IsRequestOutstanding(); });
    if (failure)
        return finish(ExitCodeOf(*failure));
    if (!userChosen) {
        Note("the user could not be chosen");
        return finish(kExitUsers);
    }
    if (ui->WaitExpired() && !session->IsSessionOpen()) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", options.waitSeconds);
        Note(std::string("no dictionary answered within ") + seconds + " s");
        return finish(kExitNoDictionary);
    }
    if (!session->IsConnected()) {
        if (!ui->Showed(IDS_NOT_READY))
            Note(ProgramText(res::LoadString(IDS_NOT_READY)));
        // An unusable connection is still taken down properly.
        RunUntil([&] { return !session->IsSessionOpen(); });
        return finish(kExitNotReady);
    }

    StatusReport report;
    report.model = session->Model();
    report.user = profiles.CurrentUser();
    report.internal = MediumOf(*session, Medium::Internal, true);
    report.card = MediumOf(*session, Medium::Card, session->IsCardPresent());
    std::string text = options.json ? FormatStatusJson(report) : FormatStatusText(report);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);

    if (!session->RequestDisconnect())
        session->CloseSession();
    RunUntil([&] { return !session->IsSessionOpen(); });
    if (failure)
        return finish(ExitCodeOf(*failure));
    return finish(kExitOk);
}

}  // namespace sonabrix::cli
