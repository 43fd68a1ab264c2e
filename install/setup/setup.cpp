// Setup.exe: installs Sonabrix from the install medium.
//
// It copies the program files next to it ("files/") into the install folder, registers the
// installation (the Timeout and Retry keys, and the App Paths entry whose "Path" names the
// install folder), creates the settings file with a first user, and prepares the media
// player's data folder. Run again, it replaces the program files and keeps users, settings
// and tuned registry values. With --install-dir it asks nothing.
//
// In a system installation (the package: Setup.exe sits in the program folder among the
// programs, with no "files/" beside it) the programs stay where they are; Setup registers a
// folder of the user's own as the install folder, for the settings file and the user folders.
#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "base/app_paths.h"
#include "base/settings.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/terminal.h"
#include "res/strings.h"
#include "users/user_names.h"
#include "users/user_profiles.h"

namespace {

namespace fs = std::filesystem;
using namespace sonabrix;

constexpr const char* kUsage =
    "Usage: Setup.exe [--install-dir DIR] [--user NAME] [--if-needed]\n"
    "\n"
    "Installs Sonabrix from this install medium into DIR (default: the folder of an earlier\n"
    "installation, else ~/.local/opt/sonabrix), registers it, and creates the settings file\n"
    "with a first user NAME (default: your login name, when it is a valid user name).\n"
    "Without --install-dir and on a terminal, Setup asks for both.\n"
    "\n"
    "Running Setup again replaces the program files and keeps the users and settings; a NAME\n"
    "given then is added when it is new. Setup refuses while Sonabrix runs.\n"
    "More users: sonabrix-users add NAME (in the install folder).\n"
    "\n"
    "Installed from the package (as sonabrix-setup), Setup leaves the programs where they\n"
    "are and makes DIR the folder of your settings and users. --if-needed does nothing\n"
    "when Sonabrix is already set up for you, and asks nothing otherwise.\n";

// The transport values of the Retry key with their defaults, in the order the program reads
// them.
const std::pair<const char*, plat::DWORD> kRetryDefaults[] = {
    {"pktIoTimeout", 1000},      {"pktRetry", 0xFF},  {"pktRetryDelay", 300},
    {"obexPacketTimeout", 3000}, {"obexRetry", 0xFF}, {"obexRetryDelay", 0},
    {"obexPktNumRetry", 3},
};

// `message` is UTF-8: Setup's or the program's text, with any outside text in it already
// through plat::WithoutControls.
int Fail(const std::string& message) {
    std::fprintf(stderr, "Setup: %s\n",
                 plat::Utf8ToTerminal(message, plat::LineBreaks::kKeep).c_str());
    return 1;
}

std::string LoginName() {
    if (const passwd* pw = ::getpwuid(::geteuid()); pw && pw->pw_name)
        return pw->pw_name;
    const char* user = std::getenv("USER");
    return user ? user : "";
}

fs::path DefaultInstallDir() {
    std::string registered;
    if (ReadInstallFolder(&registered) && IsHostPathText(registered))
        return HostPath(registered);
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/") / ".local" / "opt" / "sonabrix";
}

std::string Ask(const std::string& question, const std::string& fallback) {
    std::cout << question << " [" << plat::Utf8ToTerminal(fallback) << "]: " << std::flush;
    std::string answer;
    if (!std::getline(std::cin, answer))
        return fallback;
    answer = plat::TerminalToUtf8(answer);
    std::size_t b = answer.find_first_not_of(" \t");
    std::size_t e = answer.find_last_not_of(" \t");
    return b == std::string::npos ? fallback : answer.substr(b, e - b + 1);
}

// Where the program files come from: "files/" beside Setup on the install medium; Setup's own
// folder in a system installation, where the programs sit beside it.
struct ProgramFiles {
    fs::path folder;
    bool installed = false;  // a system installation: nothing to copy
};

ProgramFiles FindProgramFiles() {
    const fs::path here = plat::ModuleFileName().parent_path();
    std::error_code ec;
    if (fs::is_directory(here / "files", ec))
        return {here / "files", false};
    if (fs::is_regular_file(here / "sonabrix", ec) || fs::is_regular_file(here / "Sonabrix_Cn", ec))
        return {here, true};
    return {here / "files", false};
}

// The desktop program's menu entry and icon, from the medium's "desktop" folder, into the
// desktop's folders ($XDG_DATA_HOME/applications and the hicolor icon theme). The entry starts
// the program of this installation. True when there is nothing to do or all went in.
bool InstallDesktopEntry(const fs::path& desktop, const fs::path& installDir) {
    const fs::path entry = desktop / "sonabrix.desktop";
    const fs::path icon = desktop / "sonabrix.svg";
    std::error_code ec;
    if (!fs::is_regular_file(entry, ec) || !fs::exists(installDir / "Sonabrix_Cn", ec))
        return true;
    const fs::path share = plat::LocalAppDataFolder();
    const fs::path applications = share / "applications";
    const fs::path icons = share / "icons" / "hicolor" / "scalable" / "apps";
    fs::create_directories(applications, ec);
    fs::create_directories(icons, ec);
    std::ifstream in(entry);
    std::ofstream out(applications / "sonabrix.desktop", std::ios::trunc);
    for (std::string line; std::getline(in, line);) {
        // The program by its full path, quoted as the desktop entry format wants it.
        if (line.rfind("Exec=", 0) == 0) {
            // Inside the quotes ", `, $ and \ take a backslash, and the value's own escape
            // rule doubles every backslash again.
            std::string program;
            for (char c : (installDir / "Sonabrix_Cn").string()) {
                if (c == '\\')
                    program += "\\\\\\\\";
                else if (c == '"' || c == '`' || c == '$')
                    program += std::string("\\\\") + c;
                else
                    program += c;
            }
            line = "Exec=\"" + program + "\"";
        }
        out << line << "\n";
    }
    out.close();
    if (!out || !fs::is_regular_file(icon, ec))
        return static_cast<bool>(out);
    fs::copy_file(icon, icons / "sonabrix.svg", fs::copy_options::overwrite_existing, ec);
    return !ec;
}

// Whether the main program runs, asked through the installer probe next to the files.
// Returns false with *why set when the probe cannot be asked.
bool ProgramRuns(const fs::path& files, bool* runs, std::string* why) {
    // By its path next to the program files: a loader that wraps dlopen (a sanitizer) would
    // not search this program's run path.
    const fs::path probe = files / "libsetupaid.so";
    void* lib = ::dlopen(probe.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        *why = std::string("the installer probe libsetupaid.so is missing: ") + ::dlerror();
        return false;
    }
    using Check = uint32_t (*)(uint32_t, const uint32_t*, uint32_t);
    auto check = reinterpret_cast<Check>(::dlsym(lib, "dllQuorinStartedCheck"));
    uint32_t one = 1;
    uint32_t result = check ? check(1, &one, 0) : 2;
    ::dlclose(lib);
    if (result == 2) {
        *why = "the installer probe cannot tell whether Sonabrix runs";
        return false;
    }
    *runs = result == 3;
    return true;
}

// What is wrong with a user name beyond the program's own rules.
constexpr int kNameNotInCodePage = -1;
constexpr int kNameHasControls = -2;

// The user name in the code page, checked against the program's rules; 0 when fine, else
// the number of the message the program shows, or one of the two above.
int CheckName(const std::string& utf8, std::string* ansi, const std::vector<std::string>& others) {
    bool lossy = false;
    std::string name = plat::Utf8ToAnsi(utf8, &lossy);
    if (lossy)
        return kNameNotInCodePage;
    if (name.empty())
        return 174;
    if (HasControlCharacter(name))
        return kNameHasControls;
    *ansi = StripUserName(name);
    return CheckUserName(*ansi, others);
}

std::string NameRefusal(int message) {
    if (message == kNameNotInCodePage)
        return "the name has characters the code page cannot hold";
    if (message == kNameHasControls)
        return kControlCharacterRefusal;
    return res::StringUtf8(message);
}

bool Register(const fs::path& installDir) {
    plat::RegKey timeout;
    plat::RegKey retry;
    plat::RegKey appPaths;
    if (timeout.Create(plat::HKEY_LOCAL_MACHINE, kTimeoutKey) != plat::ERROR_SUCCESS ||
        retry.Create(plat::HKEY_LOCAL_MACHINE, kRetryKey) != plat::ERROR_SUCCESS ||
        appPaths.Create(plat::HKEY_LOCAL_MACHINE, kAppPathsKey) != plat::ERROR_SUCCESS)
        return false;
    for (const auto& [name, value] : kRetryDefaults) {
        plat::DWORD present = 0;
        if (retry.QueryDword(name, &present) != plat::ERROR_SUCCESS &&
            retry.SetDword(name, value) != plat::ERROR_SUCCESS)
            return false;
    }
    return appPaths.SetString(kAppPathsValue, PathText(installDir)) == plat::ERROR_SUCCESS;
}

int Install(fs::path installDir, std::string userUtf8, bool userGiven) {
    const ProgramFiles program = FindProgramFiles();
    const fs::path& files = program.folder;
    if (!fs::is_directory(files))
        return Fail("no program files next to Setup.exe (" + files.string() + ")");
    bool runs = false;
    std::string why;
    if (!ProgramRuns(files, &runs, &why))
        return Fail(why);
    if (runs)
        return Fail("Sonabrix is running; close it and run Setup again");

    std::error_code ec;
    installDir = fs::absolute(installDir, ec);
    fs::create_directories(installDir, ec);
    if (!fs::is_directory(installDir))
        return Fail("cannot create the install folder " + installDir.string());
    const std::string settings = PathText(installDir / kSettingsFileName);
    std::vector<std::string> users = ReadUserList(settings);

    // The user to add: a given name must follow the rules (one that exists already is
    // fine); the login name is only taken as the very first user, and only when valid.
    std::string user;
    if (userGiven) {
        int message = CheckName(userUtf8, &user, users);
        if (message == 175)
            user.clear();
        else if (message != 0)
            return Fail(NameRefusal(message) + " (" + plat::WithoutControls(userUtf8) + ")");
    } else if (users.empty() && CheckName(userUtf8, &user, users) != 0) {
        user.clear();
    } else if (!users.empty()) {
        user.clear();
    }

    if (plat::DWORD rc = program.installed ? plat::ERROR_SUCCESS : plat::CopyTree(files, installDir);
        rc != plat::ERROR_SUCCESS)
        return Fail("cannot copy the program files into " + installDir.string() + " (error " +
                    std::to_string(rc) + ")");
    if (!Register(installDir))
        return Fail("cannot write the registry under " + plat::PlatformRoot().string());
    if (!fs::exists(HostPath(settings))) {
        std::ofstream(HostPath(settings), std::ios::binary) << "[Users]\r\n";
        if (!fs::exists(HostPath(settings)))
            return Fail("cannot create the settings file " + HostPath(settings).string());
    }
    if (!user.empty() && !WriteSetting(kUsersSection, user.c_str(), "1", settings))
        return Fail("cannot write the settings file " + HostPath(settings).string());
    // The media player's data folder, which the program backs up at every start.
    fs::create_directories(plat::LocalAppDataFolder() / "Microsoft" / "Media Player", ec);
    // A system installation has its menu entry from the package.
    if (!program.installed &&
        !InstallDesktopEntry(plat::ModuleFileName().parent_path() / "desktop", installDir))
        std::fprintf(stderr, "Setup: the desktop menu entry could not be made\n");

    std::printf("Sonabrix is installed in %s\n", plat::Utf8ToTerminal(installDir.string()).c_str());
    users = ReadUserList(settings);
    if (users.empty()) {
        const std::string tool =
            program.installed ? std::string("sonabrix-users")
                              : plat::Utf8ToTerminal((installDir / "sonabrix-users").string());
        std::printf("No user yet: add one with %s add NAME\n", tool.c_str());
    } else {
        std::string list;
        for (const std::string& u : users)
            list += (list.empty() ? "" : ", ") + plat::AnsiToTerminal(u);
        std::printf("Users: %s\n", list.c_str());
    }
    return 0;
}

// Whether this user has an installation: the install folder registered and its settings file
// there.
bool IsSetUp() {
    std::string registered;
    if (!ReadInstallFolder(&registered))
        return false;
    std::error_code ec;
    return fs::is_regular_file(HostPath(JoinPath(registered, kSettingsFileName)), ec);
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    std::string dir;
    std::string user;
    bool userGiven = false;
    bool ifNeeded = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--if-needed") {
            ifNeeded = true;
            continue;
        }
        if ((a == "--install-dir" || a == "--user") && i + 1 < argc) {
            if (a == "--user") {
                user = plat::TerminalToUtf8(argv[++i]);  // typed in the terminal's encoding
                userGiven = true;
            } else {
                dir = argv[++i];
            }
            continue;
        }
        std::fputs(kUsage, stderr);
        return 2;
    }
    if (ifNeeded && IsSetUp())
        return 0;
    bool interactive = !ifNeeded && dir.empty() && ::isatty(STDIN_FILENO);
    fs::path installDir = dir.empty() ? DefaultInstallDir() : fs::path(dir);
    if (interactive)
        installDir = Ask("Install folder", installDir.string());
    if (!userGiven) {
        user = LoginName();
        std::string settings = PathText(installDir / kSettingsFileName);
        if (interactive && ReadUserList(settings).empty()) {
            user = Ask("First user", user);
            userGiven = true;
        }
    }
    return Install(installDir, user, userGiven);
}
