// The application object: the checks that decide whether the program may run at all, then the
// main dialog, run modally until it closes.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/player_env.h"
#include "platform/mutex.h"
#include "shell/instance_beacon.h"
#include "shell/parts_factory.h"

namespace sonabrix {

class CQuorinDlg;

// What the start-up reaches outside the program. Every empty member takes the real one.
struct AppEnvironment {
    std::shared_ptr<const PlayerEnvironment> player;    // SystemPlayerEnvironment
    std::function<void(plat::DWORD)> terminateProcess;  // ends the process at once
    std::filesystem::path moduleFile;                   // the running executable
    PartsFactory parts;                                 // DefaultParts
    // Called on the UI thread once the main dialog runs (its Connect command was handled).
    std::function<void(CQuorinDlg&)> onRunning;
    // Called on the UI thread when another start asked the window to come to the front.
    std::function<void(CQuorinDlg&)> onBroughtForward;
};

// `sendCheckMode` from the command line: at every '/' followed by 'D' or 'd', the next
// character '0' or '1' sets the mode; anything else leaves it. Starts from `current`.
int ParseSendCheckMode(const std::string& commandLine, int current = 0);

class CQuorinApp {
  public:
    explicit CQuorinApp(AppEnvironment env = {});
    ~CQuorinApp();
    CQuorinApp(const CQuorinApp&) = delete;
    CQuorinApp& operator=(const CQuorinApp&) = delete;

    // The process-level checks, then the main dialog until it closes. Always false (the
    // process ends afterwards). `commandLine` is the text after the program name.
    bool InitInstance(const std::string& commandLine);

    // Opens the help file named after the executable with the extension "chm", without a
    // folder and without an owner; the arguments are ignored.
    void WinHelp(plat::DWORD_PTR data, plat::UINT command);

    int SendCheckMode() const { return sendCheckMode_; }
    // The help file: the executable's path with "chm" for its extension.
    const std::string& HelpFilePath() const { return helpFile_; }
    // The main dialog's result; -1 when no dialog ran.
    long DialogResult() const { return dialogResult_; }

  private:
    bool BringMainWindowForward();

    AppEnvironment env_;
    std::string appName_;  // the executable's base name, the caption of early boxes
    plat::NamedMutex unique_;
    InstanceBeacon beacon_;
    int sendCheckMode_ = 0;
    std::string helpFile_;
    long dialogResult_ = -1;
    std::mutex mainMutex_;
    CQuorinDlg* main_ = nullptr;
};

}  // namespace sonabrix
