/*
 * Prepares text for output. ToTerminal passes code-page text to the platform's terminal
 * conversion. JsonString quotes a UTF-8 string as a JSON string literal, escaping one byte at a
 * time, so multi-byte UTF-8 sequences pass through unchanged.
 */
#include "cli/terminal_text.h"

#include <cstdio>

#include "platform/terminal.h"

namespace sonabrix::cli {

std::string ToTerminal(std::string_view ansi) {
    return plat::AnsiToTerminal(ansi);
}

std::string JsonString(std::string_view utf8) {
    std::string out = "\"";
    for (char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char esc[8];
                    std::snprintf(esc, sizeof esc, "\\u%04x", static_cast<unsigned char>(c));
                    out += esc;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace sonabrix::cli
