// sonabrix: the command line of Sonabrix (see --help).
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/rip_commands.h"
#include "cli/status.h"
#include "cli/transfer_commands.h"

namespace {

constexpr const char kHelp[] =
    R"(Usage: sonabrix COMMAND [OPTIONS]

The command line of Sonabrix: what the program does with the electronic dictionary, from a
terminal. It uses the installation that Setup made (the same users, settings and log).

Commands:
  status    show the dictionary's model, its CD titles and free space
  drives    list the CD drives and disc images, choose the drive, insert or eject an image
  cd        show the disc in the drive; store its title and track names
  rip       rip and encode tracks into a folder of .mv2 files with their playlist
  send      send the CD (a drive, a disc image or audio files) to the dictionary
  delete    delete CD titles from the dictionary
  format-card  format the dictionary's memory card
  help      show this text; "sonabrix COMMAND --help" shows a command's options

Exit codes: 0 success, 2 a wrong command line; see each command's help for the others.
)";

}  // namespace

// Takes the first argument as the command and passes the rest on. With no arguments the help goes
// to stderr and the exit code is the usage one.
int main(int argc, char** argv) {
    // Sets the locale that ToTerminal requires before any command prints text.
    std::setlocale(LC_CTYPE, "");
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::fputs(kHelp, stderr);
        return sonabrix::cli::kExitUsage;
    }
    // Copied, not referenced, because the erase below would invalidate a reference to the front
    // element.
    const std::string command = args.front();
    args.erase(args.begin());
    // The help forms count only as the command itself; "sonabrix status --help" is handled by that
    // command.
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kHelp, stdout);
        return 0;
    }
    // status is parsed here into StatusOptions. The other commands take their raw arguments and
    // parse them themselves.
    if (command == "status") {
        sonabrix::cli::StatusOptions options;
        bool help = false;
        std::string why;
        if (!sonabrix::cli::ParseStatusArgs(args, &options, &help, &why)) {
            std::fprintf(stderr, "sonabrix status: %s (see sonabrix status --help)\n", why.c_str());
            return sonabrix::cli::kExitUsage;
        }
        if (help) {
            std::fputs(sonabrix::cli::kStatusHelp, stdout);
            return 0;
        }
        return sonabrix::cli::RunStatus(options);
    }
    if (command == "drives")
        return sonabrix::cli::RunDrives(args);
    if (command == "cd")
        return sonabrix::cli::RunCd(args);
    if (command == "rip")
        return sonabrix::cli::RunRip(args);
    if (command == "send")
        return sonabrix::cli::RunSend(args);
    if (command == "delete")
        return sonabrix::cli::RunDelete(args);
    if (command == "format-card")
        return sonabrix::cli::RunFormatCard(args);
    // Unknown commands end with the usage exit code, the same as a wrong command line.
    std::fprintf(stderr, "sonabrix: unknown command \"%s\" (see sonabrix --help)\n",
                 command.c_str());
    return sonabrix::cli::kExitUsage;
}
