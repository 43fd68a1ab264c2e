/*
 * Starts the program. CQuorinApp allows one instance, refuses to run while a family program holds
 * its mutex or when the media player is too old, unsuitable or running, then runs the main dialog
 * modally. A second start reaches the first through InstanceBeacon, whose thread calls
 * BringMainWindowForward. That method reads `main_` under `mainMutex_`, which InitInstance sets
 * and clears around DoModal. The constructor fills in any environment hooks the caller left empty.
 */
#include "shell/quorin_app.h"

#include "base/app_paths.h"
#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/ui_port.h"
#include "platform/win_error.h"
#include "res/dialogs.h"
#include "res/strings.h"
#include "shell/quorin_dlg.h"

namespace sonabrix {
namespace {

constexpr const char* kUniqueMutex = "SONABRIX_UNIQUE";
constexpr const char* kFamilyMutexes[] = {"QUORIN_CN_UNIQUE", "QUORIN_TEXTLOADER_CN_UNIQUE"};

}  // namespace

// Scans for every "/D" or "/d" followed by '0' or '1', and the last match wins. For example, "/d1
// /D0" gives 0, while "/Dx" or a trailing "/D" leaves `current` unchanged.
int ParseSendCheckMode(const std::string& commandLine, int current) {
    for (std::size_t i = 0; i < commandLine.size(); ++i) {
        if (commandLine[i] != '/' || i + 1 >= commandLine.size())
            continue;
        char c = commandLine[i + 1];
        if ((c == 'D' || c == 'd') && i + 2 < commandLine.size()) {
            if (commandLine[i + 2] == '0')
                current = 0;
            else if (commandLine[i + 2] == '1')
                current = 1;
        }
    }
    return current;
}

CQuorinApp::CQuorinApp(AppEnvironment env) : env_(std::move(env)) {
    if (!env_.player)
        env_.player = std::make_shared<SystemPlayerEnvironment>();
    if (!env_.terminateProcess)
        env_.terminateProcess = [](plat::DWORD code) { plat::TerminateCurrentProcess(code); };
    if (env_.moduleFile.empty())
        env_.moduleFile = plat::ModuleFileName();
    // For example, a module "dir/app.exe" gives "app", which WinHelp and the family box use.
    appName_ = env_.moduleFile.stem().string();
}

CQuorinApp::~CQuorinApp() {
    // Stopped here because the beacon thread calls back into this object.
    beacon_.Stop();
}

bool CQuorinApp::BringMainWindowForward() {
    std::lock_guard lk(mainMutex_);
    // The answer is false while no dialog is published, or while its caption is not yet the
    // program title.
    if (!main_ || main_->CaptionForFind() != res::LoadString(res::IDS_APP_TITLE))
        return false;
    return main_->PostBringToFront();
}

bool CQuorinApp::InitInstance(const std::string& commandLine) {
    // 1. One instance: a second start brings the first one's window forward and ends quietly.
    if (plat::CreateNamedMutex(kUniqueMutex, &unique_) == plat::ERROR_ALREADY_EXISTS) {
        InstanceBeacon::BringForward(kUniqueMutex);
        return false;
    }
    // The result is not checked; without the beacon the program still runs, and only a second
    // start cannot reach it.
    beacon_.Listen(kUniqueMutex, [this] { return BringMainWindowForward(); });

    // 2. Help: the framework's help path with "chm" for its last three characters.
    std::filesystem::path help = env_.moduleFile;
    helpFile_ = help.replace_extension(".chm").string();
    plat::SetProgramHelpFile(helpFile_);

    // 3, 4. Other programs of the product family exclude this one.
    for (const char* name : kFamilyMutexes) {
        plat::NamedMutex other;
        if (plat::OpenNamedMutex(name, &other) == plat::ERROR_SUCCESS) {
            plat::MessageBox(nullptr, res::LoadString(res::IDS_OTHER_PROGRAM_RUNNING),
                             plat::Utf8ToAnsi(appName_), plat::MB_OK);
            return false;
        }
    }

    // 5-7. The media player: installed in a suitable version, and not running.
    const std::string caption = res::LoadString(res::IDS_APP_TITLE);
    const PlayerEnvironment& player = *env_.player;
    // Ends the process through the hook; the false return matters only when an injected hook comes
    // back.
    auto refuse = [&](int textId) {
        plat::MessageBox(nullptr, res::LoadString(textId), caption,
                         plat::MB_OK | plat::MB_ICONWARNING);
        env_.terminateProcess(0);
        return false;
    };
    const int playerMajor = player.PlayerMajorVersion();
    // Any major version below 10 is refused before the running check.
    if (playerMajor < 10)
        return refuse(res::IDS_PLAYER_VERSION_NEEDED);
    if (player.IsPlayerRunning())
        return refuse(res::IDS_PLAYER_RUNNING);
    if (!PlayerSuitsWindows(player.WindowsClass(), playerMajor))
        return refuse(res::IDS_PLAYER_VERSION_NEEDED);

    // 8, 9. Command line and program folder.
    sendCheckMode_ = ParseSendCheckMode(commandLine, 0);
    SetSendCheckMode(sendCheckMode_);
    SetProgramFolder(PathText(env_.moduleFile.parent_path()));

    // 10. The main dialog, until it closes.
    res::InstallDialogTemplates();
    CQuorinDlg dialog(player, env_.parts, env_.terminateProcess);
    if (env_.onRunning)
        dialog.SetRunningHook(env_.onRunning);
    if (env_.onBroughtForward)
        dialog.SetBroughtForwardHook(env_.onBroughtForward);
    {
        std::lock_guard lk(mainMutex_);
        // Published under the lock because the beacon thread reads it; it is cleared before
        // `dialog` goes out of scope.
        main_ = &dialog;
    }
    dialogResult_ = static_cast<long>(dialog.DoModal(nullptr));
    {
        std::lock_guard lk(mainMutex_);
        main_ = nullptr;
    }
    return false;
}

void CQuorinApp::WinHelp(plat::DWORD_PTR, plat::UINT) {
    plat::HtmlHelp(nullptr, appName_ + ".chm", plat::HH_DISPLAY_TOPIC, 0);
}

}  // namespace sonabrix
