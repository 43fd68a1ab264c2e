// Messages of the codec tools: every refusal is one line, "tool: file: reason".
#ifndef MV2_TOOL_TEXT_H
#define MV2_TOOL_TEXT_H

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ripping/convert.h"

namespace mv2 {

// Exit statuses of both tools.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // the input cannot be converted, or the output written
inline constexpr int kExitUsage = 2;

// Why `result` failed, worded for the file it concerns (the input, or the output for
// kCannotWrite).
std::string Reason(const tavik::ConvertResult& result);

// Prints "tool: file: reason" on standard error and returns kExitFailed.
int Refuse(const char* tool, const std::filesystem::path& file, const std::string& reason);

// Prints "tool: problem" and the usage line on standard error and returns kExitUsage.
int UsageError(const char* tool, const std::string& problem, const char* usage);

// True when `out` names the file `in` is (the same file, also through a symbolic or a hard
// link, not only the same spelling): writing it would replace the input.
bool IsSameFile(const std::filesystem::path& in, const std::filesystem::path& out);

// Holds back Ctrl-C and termination requests while an output file is being put in place, so
// an interrupted run still leaves the output whole or absent (and no temporary file); a
// request that came meanwhile takes effect when this ends.
class SignalsHeld {
  public:
    SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
    ~SignalsHeld();

  private:
    sigset_t previous_;
};

struct CommandLine {
    bool longPlay = false;           // --lp
    std::vector<std::string> files;  // the two file operands
};

// Reads the arguments of a tool that takes two files: "--help" or "-h" prints `help`, "--lp"
// is taken when `takesLongPlay`, "--" ends the options. An output that is the input file is
// refused (exit status 1). Returns -1 to go on, or the exit status to end with (after help,
// or a usage error or refusal already reported).
int ParseCommandLine(int argc, char** argv, const char* tool, const char* usage, const char* help,
                     bool takesLongPlay, CommandLine* commandLine);

}  // namespace mv2

#endif  // MV2_TOOL_TEXT_H
