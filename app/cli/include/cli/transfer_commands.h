// `sonabrix send`, `sonabrix delete` and `sonabrix format-card`: the program's send, delete and
// format flows on the dictionary, with their questions asked on the terminal.
#pragma once

#include <string>
#include <vector>

namespace sonabrix::cli {

// Exit codes of these commands beyond the common ones (status.h) and the ripping ones
// (rip_commands.h).
enum TransferExitCode {
    kExitDeclined = 20,        // a question was answered No (or could not be asked)
    kExitNoRoom = 21,          // the CD does not fit into the free space
    kExitTooManyTitles = 22,   // the medium holds 100 CD titles
    kExitCdChanged = 23,       // the CD changed before the transfer
    kExitStopped = 24,         // the transfer was cancelled or stopped
    kExitVerifyFailed = 25,    // the dictionary's folder lacks a file that was sent
    kExitRefused = 26,         // the title is empty or too long, or the model takes no CDs
    kExitNoSuchTitle = 27,     // delete: no such title or folder on the medium
    kExitNoCard = 28,          // no memory card in the dictionary
    kExitFailed = 29,          // deleting or formatting failed
};

extern const char kSendHelp[];
extern const char kDeleteHelp[];
extern const char kFormatCardHelp[];

int RunSend(const std::vector<std::string>& args);
int RunDelete(const std::vector<std::string>& args);
int RunFormatCard(const std::vector<std::string>& args);

}  // namespace sonabrix::cli
