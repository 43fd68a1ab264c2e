/*
 * Runs the program once and wraps the caller's running hook: the wrapper records that the main
 * dialog reached its running message and, when `closeWhenRunning` is set, posts a Close click to
 * the dialog. A close that was asked for but never reached returns kExitNotStarted; any other run
 * returns 0.
 */
#include "shell/headless.h"

#include "platform/messages.h"
#include "res/dialogs.h"
#include "shell/quorin_dlg.h"

namespace sonabrix {

int RunMainProgram(const HeadlessOptions& options, AppEnvironment env) {
    auto running = env.onRunning;
    bool reachedRunning = false;
    env.onRunning = [running, close = options.closeWhenRunning,
                     &reachedRunning](CQuorinDlg& dialog) {
        reachedRunning = true;
        if (running)
            running(dialog);
        if (close) {
            dialog.PostMessage(plat::WM_COMMAND, plat::MAKEWPARAM(res::IDC_CLOSE, plat::BN_CLICKED),
                               0);
        }
    };
    CQuorinApp app(std::move(env));
    app.InitInstance(options.commandLine);
    return options.closeWhenRunning && !reachedRunning ? kExitNotStarted : 0;
}

}  // namespace sonabrix
