// sonabrix-headless: the main program without a window system. Message boxes go to stderr
// and get the answer of nobody choosing; the program runs until it is closed (SIGINT or
// SIGTERM end it as the end of the user's session does) or, with --until-running, until it
// has started.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/app_paths.h"
#include "base/terminal_ui.h"
#include "platform/messages.h"
#include "platform/terminal.h"
#include "res/dialogs.h"
#include "shell/headless.h"
#include "shell/quorin_dlg.h"
#include "users/user_profiles.h"

namespace {

constexpr const char* kUsage =
    "Usage: sonabrix-headless [--until-running] [--yes] [/D0|/D1]\n"
    "\n"
    "Runs the Sonabrix main program without windows: the start-up checks, the media player\n"
    "backup, the settings and the device session, until SIGINT or SIGTERM ends it: the\n"
    "dictionary is let go at once, nothing is asked, and the media player's settings are\n"
    "restored. Message boxes are printed to stderr. Prints \"running\" once started.\n"
    "  --until-running  close again as soon as the program has started; exit status 1 when\n"
    "                   it did not start (a start-up check failed)\n"
    "  --yes            answer yes to every question (the restore of a media player backup\n"
    "                   left by a run that did not end is offered at start)\n"
    "  /D0, /D1         the send pre-check mode, as for Sonabrix_Cn\n";

std::atomic<plat::HWND> g_main{nullptr};
// A window of the UI thread that ends the program for a signal (its wParam).
std::atomic<plat::HWND> g_ender{nullptr};
constexpr plat::UINT kEndForSignal = plat::WM_APP + 1;

// The terminal port, also keeping which dialogs are open: a signal closes them first (their
// close box), as a user must before the main window's close button can be pressed.
class TrackingUi final : public plat::UiPort {
  public:
    explicit TrackingUi(bool answerYes) : answerYes_(answerYes) {}
    int MessageBox(plat::HWND owner, const std::string& text, const std::string& caption,
                   plat::UINT flags) override {
        const int answer = terminal_->MessageBox(owner, text, caption, flags);
        const auto answers = plat::MessageBoxAnswers(flags);
        if (answerYes_ && std::find(answers.begin(), answers.end(), plat::IDYES) != answers.end())
            return plat::IDYES;
        return answer;
    }
    void DialogOpened(plat::Dialog& dialog) override {
        std::lock_guard lock(m_);
        open_.push_back(dialog.GetSafeHwnd());
    }
    void DialogClosed(plat::Dialog& dialog) override {
        std::lock_guard lock(m_);
        std::erase(open_, dialog.GetSafeHwnd());
    }
    // Posts the close box to every open dialog but the main window.
    void CloseDialogs(plat::HWND main) {
        std::lock_guard lock(m_);
        for (plat::HWND h : open_) {
            if (h != main)
                plat::PostMessage(h, plat::WM_SYSCOMMAND, plat::SC_CLOSE, 0);
        }
    }

  private:
    const bool answerYes_;
    std::shared_ptr<plat::UiPort> terminal_ = sonabrix::MakeTerminalUi();
    std::mutex m_;
    std::vector<plat::HWND> open_;
};

}  // namespace

int main(int argc, char** argv) {
    sonabrix::HeadlessOptions options;
    bool answerYes = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--until-running") {
            options.closeWhenRunning = true;
            continue;
        }
        if (a == "--yes") {
            answerYes = true;
            continue;
        }
        options.commandLine += (options.commandLine.empty() ? "" : " ") + a;
    }
    auto ui = std::make_shared<TrackingUi>(answerYes);
    plat::InstallUiPort(ui);

    // Signals become the close button, handled on the UI thread like a click.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals, ui] {
        for (;;) {
            int sig = 0;
            if (sigwait(&signals, &sig) != 0)
                continue;
            // Before the program runs there is nothing to restore yet.
            plat::HWND ender = g_ender.load();
            if (!ender ||
                !plat::PostMessage(ender, kEndForSignal, static_cast<plat::WPARAM>(sig), 0))
                std::_Exit(128 + sig);
        }
    }).detach();

    sonabrix::AppEnvironment env;
    env.onRunning = [ui, close = options.closeWhenRunning](sonabrix::CQuorinDlg& dialog) {
        g_main = dialog.GetSafeHwnd();
        // A signal is the desktop ending the program: as at the end of the user's session,
        // the device is released at once, nothing is asked, and the shut-down restores what
        // the start-up changed. The open dialogs close first (their close box).
        g_ender =
            plat::CreateMessageWindow([ui, &dialog](plat::HWND h, plat::UINT msg, plat::WPARAM w,
                                                    plat::LPARAM l) -> plat::LRESULT {
                if (msg != kEndForSignal)
                    return plat::DefWindowProc(h, msg, w, l);
                ui->CloseDialogs(dialog.GetSafeHwnd());
                dialog.EndForDesktop();
                return 0;
            });
        std::printf("running: install folder %s, data folder %s, user %s\n",
                    plat::AnsiToTerminal(sonabrix::InstallFolder()).c_str(),
                    plat::AnsiToTerminal(sonabrix::DataFolder()).c_str(),
                    plat::AnsiToTerminal(dialog.Users().CurrentUser()).c_str());
        std::fflush(stdout);
        // The device session may be waiting for the dictionary in its dialog: that closes
        // first, before the close button.
        if (close)
            ui->CloseDialogs(dialog.GetSafeHwnd());
    };
    env.onBroughtForward = [](sonabrix::CQuorinDlg&) {
        std::printf("brought to the front\n");
        std::fflush(stdout);
    };
    int rc = sonabrix::RunMainProgram(options, std::move(env));
    g_main = nullptr;
    if (plat::HWND ender = g_ender.exchange(nullptr))
        plat::DestroyWindow(ender);
    return rc;
}
