// Text of the command line: program texts (ANSI) turned into what the terminal shows, and
// JSON strings.
#pragma once

#include <string>
#include <string_view>

namespace sonabrix::cli {

// `ansi` in the terminal's encoding (the locale's character set; UTF-8 when that is UTF-8 or
// the plain C locale, whose terminals nowadays show UTF-8). Characters the encoding lacks
// become '?'. The caller has set the locale (setlocale(LC_CTYPE, "")).
std::string ToTerminal(std::string_view ansi);

// The UTF-8 text as a JSON string literal, quotes included: '"', '\\' and control characters
// escaped.
std::string JsonString(std::string_view utf8);

}  // namespace sonabrix::cli
