// Text of the command line: program texts (ANSI) turned into what the terminal shows, and
// JSON strings.
#pragma once

#include <string>
#include <string_view>

namespace sonabrix::cli {

// `ansi` as the terminal shows it (plat::AnsiToTerminal): in the terminal's encoding, with
// control characters and characters the encoding lacks as '?'. The caller has set the locale
// (setlocale(LC_CTYPE, "")).
std::string ToTerminal(std::string_view ansi);

// The UTF-8 text as a JSON string literal, quotes included: '"', '\\' and control characters
// escaped.
std::string JsonString(std::string_view utf8);

}  // namespace sonabrix::cli
