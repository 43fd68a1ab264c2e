// install: the bootstrap on the install medium. It refuses systems the product does not run
// on, runs the run-time prerequisites check in "Runtime", then the product's setup program in
// "Sonabrix". It reads no arguments, has no window of its own and always exits with 0; only
// the unsupported-system message and the notice before the prerequisites are shown.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/mutex.h"
#include "platform/process.h"
#include "platform/ui_port.h"
#include "platform/version.h"
#include "platform/win_error.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kCaption =
    "安装Vantelo 语音Sonabrix ";  // the trailing blank is the caption's
constexpr const char* kUnsupported = "现在使用的OS无法安装Vantelo 语音Sonabrix";
constexpr const char* kNotice =
    "安装运行Vantelo 语音Sonabrix 所需要的模块。\n请按照画面的提示进行安装。";

// Boxes of a windowless program go to the terminal, in UTF-8.
class TerminalUi : public plat::UiPort {
  public:
    int MessageBox(plat::HWND, const std::string& text, const std::string& caption,
                   plat::UINT flags) override {
        std::fprintf(stderr, "[%s] %s\n", plat::AnsiToUtf8(caption).c_str(),
                     plat::AnsiToUtf8(text).c_str());
        return plat::DefaultMessageBoxAnswer(flags);
    }
};

void Show(const char* text, plat::UINT flags) {
    plat::MessageBox(nullptr, plat::Utf8ToAnsi(text), plat::Utf8ToAnsi(kCaption), flags);
}

// Workstation editions of NT 5.1 and later; not the 95 family, NT 4.0, 2000, servers, or a
// system whose version cannot be read.
bool SystemSupported() {
    plat::OSVERSIONINFOEXA v{};
    v.dwOSVersionInfoSize = sizeof v;
    if (!plat::GetVersionEx(&v))
        return false;
    if (v.dwPlatformId != plat::VER_PLATFORM_WIN32_NT)
        return false;
    if (v.wProductType != plat::VER_NT_WORKSTATION)
        return false;
    return v.dwMajorVersion > 5 || (v.dwMajorVersion == 5 && v.dwMinorVersion >= 1);
}

// Drive letter, ":" and the directory part with a separator at its end, then the name.
std::string BuildPath(char drive, std::string directory, const std::string& name) {
    std::string path;
    if (drive) {
        path += drive;
        path += ':';
    }
    if (!directory.empty() && directory.back() != '\\' && directory.back() != '/')
        directory += '\\';
    return path + directory + name;
}

int Run() {
    plat::NamedMutex mutex;
    if (plat::CreateNamedMutex("SonabrixCnInstallMutex", &mutex) != plat::ERROR_SUCCESS)
        return 0;  // failed, or another bootstrap runs
    if (!SystemSupported()) {
        Show(kUnsupported, plat::MB_OK | plat::MB_ICONQUESTION);
        return 0;
    }
    Show(kNotice, plat::MB_OK);

    const fs::path medium = plat::ModuleFileName().parent_path();
    const fs::path runtime = medium / "Runtime";
    if (::chdir(runtime.c_str()) != 0)
        return 0;
    // The prerequisites go to "\VCREDIST" on the drive of the Windows folder, which is C.
    std::vector<std::string> arguments;
    if (!plat::GetWindowsDirectory().empty())
        arguments.push_back("/T:" + BuildPath('C', "\\", "VCREDIST"));
    plat::DWORD exitCode = 0;
    plat::StartOptions inRuntime;
    inRuntime.workingDirectory = runtime;
    if (plat::RunProcess(runtime / "vcredist_x86_2005_sp1mfc.exe", arguments, inRuntime,
                         &exitCode) != plat::ERROR_SUCCESS ||
        exitCode != 0)
        return 0;

    const fs::path setup = medium / "Sonabrix";
    if (::chdir(setup.c_str()) != 0)
        return 0;
    plat::StartOptions inSetup;
    inSetup.workingDirectory = setup;
    plat::RunProcess(setup / "Setup.exe", {}, inSetup, &exitCode);
    return 0;
}

}  // namespace

int main() {
    plat::InstallUiPort(std::make_shared<TerminalUi>());
    return Run();
}
