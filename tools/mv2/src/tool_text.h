// Messages of the codec tools: every refusal is one line, "tool: file: reason".
#ifndef MV2_TOOL_TEXT_H
#define MV2_TOOL_TEXT_H

#include <filesystem>
#include <string>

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

}  // namespace mv2

#endif  // MV2_TOOL_TEXT_H
