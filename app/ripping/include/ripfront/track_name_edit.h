// The track-name editor of list 1000: an edit that counts bytes, not characters, against its
// limit (200), so a name never grows past what the store and the playlist hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace sonabrix {

class CTrackNameEdit {
  public:
    explicit CTrackNameEdit(std::size_t limit = 200, std::string text = {});

    const std::string& Text() const { return text_; }
    std::size_t Caret() const { return caret_; }
    // Places the caret at byte `pos` (moved back to a character start when it is inside one).
    void SetCaret(std::size_t pos);
    // A typed character (one byte, or a lead byte and its trail byte): inserted at the caret
    // when it fits whole; otherwise dropped and false (the caller beeps).
    bool TypeChar(std::string_view character);
    // Backspace always passes: removes the character before the caret.
    void Backspace();
    // Pasted text and an input method's result are cut (never splitting a two-byte character)
    // to the free room, then inserted. Returns the bytes inserted.
    std::size_t Paste(std::string_view text);
    std::size_t Compose(std::string_view text) { return Paste(text); }
    std::size_t FreeRoom() const { return text_.size() >= limit_ ? 0 : limit_ - text_.size(); }

  private:
    std::size_t limit_;
    std::string text_;
    std::size_t caret_;
};

}  // namespace sonabrix
