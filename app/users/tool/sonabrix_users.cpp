// sonabrix-users: lists, adds and removes the user profiles of an installation.
//
// The main program only chooses and renames users; this is how they come and go. Names follow
// the program's rules, and nothing changes while the program runs (it holds the settings in
// memory and would not see the change).
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/app_paths.h"
#include "base/settings.h"
#include "platform/codepage.h"
#include "platform/mutex.h"
#include "platform/terminal.h"
#include "platform/win_error.h"
#include "res/strings.h"
#include "users/user_names.h"
#include "users/user_profiles.h"

namespace {

using namespace sonabrix;

constexpr const char* kUsage =
    "Usage: sonabrix-users list\n"
    "       sonabrix-users add NAME\n"
    "       sonabrix-users remove NAME\n"
    "\n"
    "Lists, adds or removes the user profiles of the Sonabrix installation that Setup.exe\n"
    "registered. A name has at most 16 bytes in the code page (8 Chinese characters), no\n"
    "leading or trailing blanks, none of \\ \" | * ? > < : / . and differs from every other\n"
    "user's name even in letter case; an installation holds at most 99 users.\n"
    "\n"
    "remove takes the user out of the settings file; the user's folder in the install folder\n"
    "and what it holds stay where they are. add and remove refuse while Sonabrix runs.\n"
    "\n"
    "Exit status: 0 done, 1 refused or failed, 2 wrong usage.\n";

// An ANSI text from outside (a file name) for a message.
std::string Shown(const std::string& ansi) {
    return plat::WithoutControls(plat::AnsiToUtf8(ansi));
}

// `message` is UTF-8: the tool's or the program's text, with any outside text in it already
// through plat::WithoutControls.
int Fail(const std::string& message) {
    std::fprintf(stderr, "sonabrix-users: %s\n",
                 plat::Utf8ToTerminal(message, plat::LineBreaks::kKeep).c_str());
    return 1;
}

int FailWithString(int id) {
    return Fail(res::StringUtf8(id));
}

// Prints `prefix` and the ANSI `name` on a line of standard output.
void Say(const char* prefix, const std::string& name) {
    std::printf("%s%s\n", prefix, plat::AnsiToTerminal(name).c_str());
}

bool ProgramRuns() {
    plat::NamedMutex mutex;
    return plat::OpenNamedMutex("SONABRIX_UNIQUE", &mutex) == plat::ERROR_SUCCESS;
}

// The settings file of the installation, or an explanation why there is none.
bool FindSettings(std::string* file, std::string* why) {
    std::string folder;
    if (!ReadInstallFolder(&folder)) {
        *why = "Sonabrix is not installed here (no install folder registered); run Setup.exe";
        return false;
    }
    SetInstallFolder(folder);
    *file = SettingsPath();
    if (!IsPlainFile(*file)) {
        *why = "the settings file " + Shown(*file) + " is missing; run Setup.exe again";
        return false;
    }
    return true;
}

int List(const std::string& file) {
    for (const std::string& user : ReadUserList(file))
        Say("", user);
    return 0;
}

int Add(const std::string& file, const std::string& utf8Name) {
    bool lossy = false;
    std::string name = plat::Utf8ToAnsi(utf8Name, &lossy);
    if (lossy)
        return Fail("the name has characters the code page cannot hold");
    if (name.empty())
        return FailWithString(res::IDS_ENTER_USER_NAME);
    if (HasControlCharacter(name))
        return Fail(kControlCharacterRefusal);
    std::vector<std::string> users = ReadUserList(file);
    std::string stripped = StripUserName(name);
    if (int message = CheckUserName(stripped, users))
        return FailWithString(message);
    if (users.size() >= kMaxUsers)
        return Fail("an installation holds at most 99 users");
    if (!WriteSetting(kUsersSection, stripped.c_str(), "1", file))
        return Fail("cannot write the settings file " + Shown(file));
    Say("added ", stripped);
    return 0;
}

int Remove(const std::string& file, const std::string& utf8Name) {
    std::string name = plat::Utf8ToAnsi(utf8Name);
    for (const std::string& user : ReadUserList(file)) {
        if (!SameUserName(user, name))
            continue;
        for (const char* suffix : {kSuffixContents, kSuffixSettings, kSuffixBitRate}) {
            if (!WriteSetting(UserSection(user, suffix).c_str(), nullptr, nullptr, file))
                return Fail("cannot write the settings file " + Shown(file));
        }
        if (!WriteSetting(kUsersSection, user.c_str(), nullptr, file))
            return Fail("cannot write the settings file " + Shown(file));
        Say("removed ", user);
        return 0;
    }
    return Fail("no user named " + plat::WithoutControls(utf8Name));
}

}  // namespace

int main(int argc, char** argv) {
    std::setlocale(LC_CTYPE, "");
    // Names arrive in the terminal's encoding.
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(plat::TerminalToUtf8(argv[i]));
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    bool list = args.size() == 1 && args[0] == "list";
    bool add = args.size() == 2 && args[0] == "add";
    bool remove = args.size() == 2 && args[0] == "remove";
    if (!list && !add && !remove) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string file;
    std::string why;
    if (!FindSettings(&file, &why))
        return Fail(why);
    if (list)
        return List(file);
    if (ProgramRuns())
        return Fail("Sonabrix is running; close it first");
    return add ? Add(file, args[1]) : Remove(file, args[1]);
}
