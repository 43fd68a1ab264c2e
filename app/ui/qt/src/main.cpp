// Sonabrix_Cn: the main program with its Qt windows. The program itself (start-up checks, main
// dialog, device session) is the same as sonabrix-headless runs; this file only puts Qt under
// it.
#include <QApplication>
#include <QWidget>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/messages.h"
#include "qtui/front_end.h"
#include "res/dialogs.h"
#include "shell/headless.h"
#include "shell/quorin_dlg.h"

namespace {

// Printed for --help or -h.
constexpr const char* kUsage =
    "Usage: Sonabrix_Cn [/D0|/D1]\n"
    "\n"
    "Rips audio CDs and sends them to the electronic dictionary's internal memory or card.\n"
    "  /D0, /D1   the send pre-check mode\n"
    "The dictionary is reached at SONABRIX_DEVICE (default: the local socket of the\n"
    "dictionary's link). SIGINT and SIGTERM press the close button.\n";

// Written on the UI thread and read by the signal thread. It is null until the main dialog runs
// and again after it ends, and then a signal exits the process directly.
std::atomic<plat::HWND> g_main{nullptr};

}  // namespace

int main(int argc, char** argv) {
    std::string commandLine;
    // Every argument other than --help and -h is joined with single spaces into one command line.
    // A help flag anywhere prints the usage and exits 0 before anything starts.
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (!commandLine.empty())
            commandLine += ' ';
        commandLine += argv[i];
    }
    // Signals become the close button, handled on the UI thread like a click.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // The signals are blocked before QApplication and any thread start, so every thread inherits
    // the mask and the signals reach only the sigwait below.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sonabrix_Cn"));
    // The program ends when RunMainProgram returns, not when Qt sees its last window close.
    QApplication::setQuitOnLastWindowClosed(false);
    auto port = sonabrix::qtui::InstallQtFrontEnd();

    // Posting the close button's click lets the main dialog shut down as if the user had clicked
    // it. With no main window, or when the post fails, the process exits at once with 128 plus the
    // signal number, for example 130 for SIGINT.
    std::thread([signals] {
        for (;;) {
            int sig = 0;
            if (sigwait(&signals, &sig) != 0)
                continue;
            plat::HWND main = g_main.load();
            if (!main ||
                !plat::PostMessage(main, plat::WM_COMMAND,
                                   plat::MAKEWPARAM(sonabrix::res::IDC_CLOSE, plat::BN_CLICKED)))
                std::_Exit(128 + sig);
        }
    }).detach();

    sonabrix::AppEnvironment env;
    env.onRunning = [](sonabrix::CQuorinDlg& dialog) { g_main = dialog.GetSafeHwnd(); };
    // Restores, raises and activates the main window's view when the program is brought forward.
    // Nothing happens when the port has no view for that window.
    env.onBroughtForward = [port](sonabrix::CQuorinDlg& dialog) {
        if (QWidget* view = port->ViewFor(dialog.GetSafeHwnd())) {
            view->showNormal();
            view->raise();
            view->activateWindow();
        }
    };
    sonabrix::HeadlessOptions options;
    options.commandLine = commandLine;
    const int rc = sonabrix::RunMainProgram(options, std::move(env));
    // Cleared before returning so a late signal no longer posts to a window that is gone.
    g_main = nullptr;
    return rc;
}
