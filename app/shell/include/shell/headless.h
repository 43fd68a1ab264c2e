// Runs the main program without a window system: message boxes go to the installed UI port
// (the terminal unless the caller installs another), dialogs are their control models.
#pragma once

#include <functional>
#include <string>

#include "shell/quorin_app.h"

namespace sonabrix {

// Exit code of a run that was to close once running but never got there.
inline constexpr int kExitNotStarted = 1;

struct HeadlessOptions {
    std::string commandLine;  // e.g. "/D1"
    // Close the program (as the close button does) once it runs.
    bool closeWhenRunning = false;
};

// The program's whole life: start-up checks, main dialog, shut-down. Returns the process
// exit code: 0, as the program always ends with 0; but with closeWhenRunning, 1 when it never
// reached its running state (a start-up check failed), so a script can tell.
int RunMainProgram(const HeadlessOptions& options, AppEnvironment env = {});

}  // namespace sonabrix
