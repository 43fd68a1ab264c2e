// What the CD commands share: messages to stderr, the installation when there is one, the
// command line's small parsers, and the ripping front end without a window.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/oplog.h"
#include "base/parts.h"
#include "base/player_env.h"
#include "platform/ui_port.h"
#include "ripfront/rip_front_end.h"
#include "ripfront/rip_host_window.h"

namespace sonabrix::cli::detail {

void Note(const std::string& terminalText);

// Boxes go to stderr in the program's words; every question takes its default.
class CliUi final : public plat::UiPort {
  public:
    int MessageBox(plat::HWND owner, const std::string& text, const std::string& caption,
                   plat::UINT flags) override;
};

// The installation when there is one: the settings keep the drive, the bit rates and users.
struct Installation {
    bool installed = false;
    std::string settings;
    std::vector<std::string> users;
};
// Also sets the program's folders (data folder always; install folder when installed).
Installation FindInstallation();

bool NeedsValue(const std::vector<std::string>& args, std::size_t i, std::string* why);
// Prints the reason and returns the usage exit code.
int Usage(const char* command, const std::string& why);
// "E", "e" or "E:" -> 'E'; 0 for anything else.
char DriveLetterArg(const std::string& text);

// The ripping front end on tavik_cn with a window-less main window. Its destruction stops the
// library, handles what is still queued and removes the work folder.
struct Front {
    CQuorinLibLog log;
    RipHostWindow window;
    std::unique_ptr<RipFrontEnd> front;

    explicit Front(RipFrontEnd::Hooks hooks);
    ~Front();
    void RemoveWorkFolder();
};

// The media player's settings and data around a command that starts the ripping library, whose
// start empties the player's data folder and rewrites its preferences. Begin() first offers
// to restore a backup that a killed run left behind (as the program's start does), then makes
// this run's backup; the destructor puts it back. Declare it before `Front`, so that the
// library has stopped when the settings go back.
class PlayerGuard {
  public:
    PlayerGuard();
    ~PlayerGuard();
    PlayerGuard(const PlayerGuard&) = delete;
    PlayerGuard& operator=(const PlayerGuard&) = delete;
    // `yes` answers the question about a leftover backup. 0, or kExitPlayerBackup when the
    // player's data could not be made safe (the reason is on stderr).
    int Begin(bool yes);

  private:
    SystemPlayerEnvironment player_;
    std::unique_ptr<PlayerBackup> backup_;
    std::string folder_;
};

// Asks a yes/no question on the terminal: `yes` answers it at once; without a terminal on
// standard input it is declined, and the note says how to answer it.
bool AskYesNo(const std::string& terminalText, bool yes);

struct DiscOptions {
    char drive = 0;
    std::string user;  // terminal text
    bool json = false;
    bool yes = false;  // questions answered Yes
};

// The options the disc commands share: --drive LETTER, --user NAME, --json and --yes (-y).
// True when args[*i] is one of them (*i then stands on its last word); false otherwise, with
// *why set when it is one of them but wrong.
bool ParseDiscOption(const std::vector<std::string>& args, std::size_t* i, DiscOptions* o,
                     std::string* why);

// Selects the library's drive with that letter: 0, or kExitNoSuchDrive (said on stderr).
int SelectDriveByLetter(RipFrontEnd& front, char drive);

// Starts the library, selects the drive and the bit rate (--lp: long play), reads the disc.
// 0 or an exit code.
int OpenDisc(Front& f, const Installation& inst, const DiscOptions& o, bool lp);

}  // namespace sonabrix::cli::detail
