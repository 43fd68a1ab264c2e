/*
 * Edits a track name held as bytes under a byte limit. Any byte that IsCutLeadByte accepts is the
 * first byte of a two-byte character. The constructor cuts the starting text to the limit and puts
 * the caret at its end. SetCaret, TypeChar and Backspace then move and delete by whole characters,
 * and TypeChar and Paste insert only what FreeRoom allows.
 */
#include "ripfront/track_name_edit.h"

#include "base/text_cut.h"

namespace sonabrix {

CTrackNameEdit::CTrackNameEdit(std::size_t limit, std::string text)
    : limit_(limit), text_(ByteCut(text, limit)), caret_(text_.size()) {}

// Walks from the start by character widths and stops at the last boundary at or before pos. For
// example, with a two-byte character at bytes 0–1, pos 1 leaves the caret at 0.
void CTrackNameEdit::SetCaret(std::size_t pos) {
    std::size_t at = 0;
    while (at < text_.size()) {
        std::size_t width = IsCutLeadByte(static_cast<unsigned char>(text_[at])) ? 2 : 1;
        if (at + width > pos)
            break;
        at += width;
    }
    caret_ = std::min(at, text_.size());
}

bool CTrackNameEdit::TypeChar(std::string_view character) {
    if (character.empty())
        return false;
    const bool lead = IsCutLeadByte(static_cast<unsigned char>(character[0]));
    const std::size_t width = lead ? 2 : 1;
    // A lead byte needs room for its trail byte too, or half a character would be stored.
    if (character.size() < width || FreeRoom() < width)
        return false;
    text_.insert(caret_, character.substr(0, width));
    caret_ += width;
    return true;
}

void CTrackNameEdit::Backspace() {
    if (caret_ == 0)
        return;
    // Lead bytes can only be recognised from the start of the text. The walk therefore begins at 0
    // and remembers where the character before the caret starts.
    std::size_t start = 0, at = 0;
    while (at < caret_) {
        start = at;
        at += IsCutLeadByte(static_cast<unsigned char>(text_[at])) ? 2 : 1;
    }
    text_.erase(start, caret_ - start);
    caret_ = start;
}

std::size_t CTrackNameEdit::Paste(std::string_view text) {
    const std::string piece = ByteCut(text, FreeRoom());
    text_.insert(caret_, piece);
    caret_ += piece.size();
    return piece.size();
}

}  // namespace sonabrix
