// Splitting sheet lines into words: bare words, quoted strings and, for TOC files, the
// punctuation of its blocks.
#ifndef PLAYER_SHEET_LEXER_H
#define PLAYER_SHEET_LEXER_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "player/disc_image.h"

namespace player::internal {

struct Token {
    enum Kind { kWord, kString, kPunct } kind = kWord;
    std::string text;
    int line = 0;
};

// Splits `text` into tokens. CUE sheets: words and "strings" (no escapes), no punctuation.
// TOC files: also '{', '}', ',' and "//" comments; strings take C escapes (\" \\ \nnn).
// Returns false with *error naming the line of an unterminated string or a stray character.
bool Tokenize(std::string_view text, bool toc, std::vector<Token>* out, SheetError* error);

// Starts reading a sheet: clears *out, points *error at `scratch` when the caller gave none,
// and splits the text into *tokens. False (with **error set) when the text cannot be split.
bool StartSheet(std::string_view text, bool toc, DiscSheet* out, SheetError** error,
                SheetError* scratch, std::vector<Token>* tokens);

// A file named by a sheet: relative to the sheet's folder; Windows' backslashes separate.
std::filesystem::path SheetFilePath(const std::filesystem::path& folder, std::string name);

// "mm:ss:ff" as sectors (ff < 75, ss < 60, mm up to 9999). False for anything else.
bool ParseMsf(std::string_view text, int64_t* sectors);
// A decimal number of at most 9 digits.
bool ParseNumber(std::string_view text, int64_t* value);

bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace player::internal

#endif  // PLAYER_SHEET_LEXER_H
