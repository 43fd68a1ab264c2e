// Text to and from the terminal. What the programs print from a device, a disc or a file goes
// through the first pair, so that a title holding escape sequences cannot retitle, recolour or
// move the user's terminal; what the user types (arguments, answers) goes through the second,
// so a name typed in a GB18030 or other non-UTF-8 locale is the same name.
//
// The caller has set the locale (setlocale(LC_CTYPE, "")). A locale whose character set is
// UTF-8 or the plain C locale (whose terminals nowadays show UTF-8) takes UTF-8 as it is.
#pragma once

#include <string>
#include <string_view>

namespace plat {

// Whether line breaks (LF) pass: the program's own texts (message boxes) have them, a title or
// a name never does.
enum class LineBreaks { kReplace, kKeep };

// UTF-8 text as the terminal shows it: control characters (C0, DEL and C1) become '?', and the
// rest is put into the locale's character set, where a character it lacks becomes '?'.
std::string Utf8ToTerminal(std::string_view utf8, LineBreaks lineBreaks = LineBreaks::kReplace);

// The same for text in the ANSI code page (device titles, user names, program texts).
std::string AnsiToTerminal(std::string_view ansi, LineBreaks lineBreaks = LineBreaks::kReplace);

// Text typed on the terminal, in the locale's character set, as UTF-8. Text that is not valid
// in that character set is taken as UTF-8 already, unchanged.
std::string TerminalToUtf8(std::string_view text);

// Text typed on the terminal in the ANSI code page (through TerminalToUtf8).
std::string TerminalToAnsi(std::string_view text);

// The control characters of `utf8` (C0, DEL and C1) replaced by '?'; nothing else changes.
std::string WithoutControls(std::string_view utf8, LineBreaks lineBreaks = LineBreaks::kReplace);

}  // namespace plat
