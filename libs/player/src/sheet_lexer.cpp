/*
 * Holds the low-level helpers that the sheet readers share: case-insensitive comparison, decimal
 * and mm:ss:ff parsing, mapping a sheet's file name to a path, and splitting text into tokens.
 * StartSheet is called first by a reader. It resets the output, makes sure an error record exists,
 * and tokenizes. Every token carries the line it started on, so the parsers can report errors by
 * line.
 */
#include "sheet_lexer.h"

#include <cctype>

namespace player::internal {

// Compares byte by byte with std::toupper. The cast to unsigned char keeps bytes from 0x80 up out
// of the negative range that toupper does not accept.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(a[i])) !=
            std::toupper(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool ParseNumber(std::string_view text, int64_t* value) {
    // Nine digits at most keep the result below 1,000,000,000, so it cannot overflow. Signs,
    // spaces and empty text are rejected, and on failure *value is left untouched.
    if (text.empty() || text.size() > 9) {
        return false;
    }
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + (c - '0');
    }
    *value = v;
    return true;
}

bool ParseMsf(std::string_view text, int64_t* sectors) {
    int64_t parts[3];
    for (int i = 0; i < 3; ++i) {
        size_t colon = text.find(':');
        // The first two parts end at a colon. The third takes the rest, so "1:2:3:4" fails because
        // "3:4" is not a number.
        std::string_view part = i < 2 ? text.substr(0, colon) : text;
        if ((i < 2 && colon == std::string_view::npos) || part.size() > 4 ||
            !ParseNumber(part, &parts[i])) {
            return false;
        }
        if (i < 2) {
            text.remove_prefix(colon + 1);
        }
    }
    // Minutes are limited only by the four-digit part size.
    if (parts[1] >= 60 || parts[2] >= 75) {
        return false;
    }
    *sectors = (parts[0] * 60 + parts[1]) * 75 + parts[2];
    return true;
}

namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v';
}

}  // namespace

bool StartSheet(std::string_view text, bool toc, DiscSheet* out, SheetError** error,
                SheetError* scratch, std::vector<Token>* tokens) {
    // After this, **error always points somewhere writable, so parsers can set it without checking
    // for null.
    if (*error == nullptr) {
        *error = scratch;
    }
    *out = DiscSheet{};
    // *out is reset even when tokenizing then fails.
    return Tokenize(text, toc, tokens, *error);
}

// name is taken by value so its backslashes can be rewritten in place. An absolute name replaces
// the folder, as std::filesystem's operator/ does.
std::filesystem::path SheetFilePath(const std::filesystem::path& folder, std::string name) {
    for (char& c : name) {
        if (c == '\\') {
            c = '/';
        }
    }
    return folder / std::filesystem::path(name);
}

bool Tokenize(std::string_view text, bool toc, std::vector<Token>* out, SheetError* error) {
    out->clear();
    int line = 1;
    size_t i = 0;
    // A UTF-8 byte-order mark is not part of the first word.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        i = 3;
    }
    while (i < text.size()) {
        char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
            continue;
        }
        if (IsSpace(c)) {
            ++i;
            continue;
        }
        // "//" starts a comment only in TOC files. In a CUE sheet it is part of a word.
        if (toc && c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') {
                ++i;
            }
            continue;
        }
        if (toc && (c == '{' || c == '}' || c == ',')) {
            out->push_back({Token::kPunct, std::string(1, c), line});
            ++i;
            continue;
        }
        if (c == '"') {
            Token t{Token::kString, {}, line};
            ++i;
            bool closed = false;
            // A string may not span lines. Reaching a newline or the end of the text before a
            // closing quote is an error.
            while (i < text.size() && text[i] != '\n') {
                char s = text[i];
                if (s == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (toc && s == '\\' && i + 1 < text.size()) {
                    char e = text[i + 1];
                    // Up to three octal digits form one byte: "\101" gives 65. Larger values such
                    // as "\777" keep only their low eight bits.
                    if (e >= '0' && e <= '7') {
                        int v = 0;
                        size_t n = 0;
                        while (n < 3 && i + 1 + n < text.size() && text[i + 1 + n] >= '0' &&
                               text[i + 1 + n] <= '7') {
                            v = v * 8 + (text[i + 1 + n] - '0');
                            ++n;
                        }
                        t.text.push_back(static_cast<char>(v & 0xFF));
                        i += 1 + n;
                        continue;
                    }
                    // A backslash just before a newline ends the scan, and the string is then
                    // reported unterminated.
                    if (e == '\n') {
                        break;
                    }
                    t.text.push_back(e);
                    i += 2;
                    continue;
                }
                t.text.push_back(s);
                ++i;
            }
            if (!closed) {
                error->line = line;
                error->message = "unterminated string";
                return false;
            }
            out->push_back(std::move(t));
            continue;
        }
        Token t{Token::kWord, {}, line};
        // A word also ends at a quote, so a"b" gives the word a and then the string b. In TOC
        // files the block punctuation splits words too.
        while (i < text.size() && !IsSpace(text[i]) && text[i] != '\n' && text[i] != '"' &&
               !(toc && (text[i] == '{' || text[i] == '}' || text[i] == ','))) {
            // Tab and the other spaces were consumed above, so any control byte reaching a word is
            // stray.
            if (static_cast<unsigned char>(text[i]) < 0x20) {
                error->line = line;
                error->message = "control character in the sheet";
                return false;
            }
            t.text.push_back(text[i]);
            ++i;
        }
        out->push_back(std::move(t));
    }
    return true;
}

}  // namespace player::internal
