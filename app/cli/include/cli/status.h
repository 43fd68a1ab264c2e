// `sonabrix status`: connect to the dictionary through the device session, show the model,
// the user, the titles on internal memory and card and their free space, disconnect.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "session/capacity.h"
#include "session/model_info.h"

namespace sonabrix::cli {

// Exit codes of the command line (documented in the help).
enum ExitCode {
    kExitOk = 0,
    kExitUsage = 2,         // the command line was wrong
    kExitNotInstalled = 3,  // no installation (registry keys, App Paths, settings file)
    kExitUsers = 4,         // the user list is unusable, or the user was not found
    kExitNoDictionary = 5,  // no dictionary answered within the wait
    kExitNotReady = 6,      // the dictionary is not ready to communicate
    kExitTimeout = 7,       // the dictionary stopped answering
    kExitNg = 8,            // the dictionary answered with an error
    kExitNoAnswer = 9,      // a request could not be made
};

struct StatusOptions {
    std::string user;  // in the terminal's encoding; empty: the only user
    double waitSeconds = 10;
    bool json = false;
};

// Parses the arguments after "status". False with a reason in `why` when they are wrong;
// `*help` is set for --help.
bool ParseStatusArgs(const std::vector<std::string>& args, StatusOptions* options, bool* help,
                     std::string* why);

// One medium as the main window shows it. Texts are ANSI.
struct MediumStatus {
    bool present = false;
    bool capacityRead = false;
    bool titlesRead = true;  // false: the catalogue could not be read, `titles` is unknown
    CapacityView capacity;
    std::string label;                                        // the capacity label's text
    std::vector<std::pair<std::string, std::string>> titles;  // folder name, title
};

struct StatusReport {
    ModelInfo model;
    std::string user;  // ANSI
    MediumStatus internal;
    MediumStatus card;
};

// The report for people (terminal encoding) and as JSON (UTF-8), each ending in a newline.
std::string FormatStatusText(const StatusReport& report);
std::string FormatStatusJson(const StatusReport& report);

// Runs the command; an exit code.
int RunStatus(const StatusOptions& options);

extern const char kStatusHelp[];

}  // namespace sonabrix::cli
