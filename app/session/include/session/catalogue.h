// What the dictionary holds, as the session read it: the title catalogue of each medium
// (from its content information file "sound.inf"), the CD folder slots, and the contents
// prepared on the PC for sending.
//
// "sound.inf" is a sequence of 180-byte records without header: 48 bytes folder name (content
// id), 132 bytes title, both zero-padded 8-bit text (the title in the PC's ANSI code page).
// The dictionary writes it; this program only reads it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/main_window.h"
#include "session/cd_slot_table.h"

namespace sonabrix {

inline constexpr int kCatalogueEntries = 256;  // entries per medium
inline constexpr std::size_t kContentRecordSize = 180;
inline constexpr std::size_t kTitleListCut = 36;  // bytes of a title as the lists show it

// The titles of one medium in the order of its "sound.inf".
struct TitleCatalogue {
    std::vector<std::string> folders;
    std::vector<std::string> titles;

    int Count() const { return static_cast<int>(folders.size()); }
    void Clear();
    // Index of the entry with that folder name, -1 when none.
    int IndexOf(std::string_view folder) const;
    // Appends an entry; false (nothing stored) when the catalogue is full.
    bool Append(std::string_view folder, std::string_view title);
    // Sets the title of the folder's entry, appending the entry when it is absent.
    bool SetTitle(std::string_view folder, std::string_view title);
    // Removes the folder's entry (the later entries move up).
    void Remove(std::string_view folder);
};

// A content prepared on the PC for sending (at most one, the CD being sent).
struct PcContent {
    std::string cdTitle;
    std::string contentName;  // "CD001".."CD099"
    bool sentToCard = false;
};

class DeviceCatalogue {
  public:
    TitleCatalogue& Titles(Medium medium) { return medium == Medium::Internal ? internal_ : card_; }
    const TitleCatalogue& Titles(Medium medium) const {
        return medium == Medium::Internal ? internal_ : card_;
    }
    CCdSlotTable& Slots() { return slots_; }
    const CCdSlotTable& Slots() const { return slots_; }
    std::vector<PcContent>& PcContents() { return pcContents_; }
    const std::vector<PcContent>& PcContents() const { return pcContents_; }

    // Empties the catalogue and the slot table of the medium.
    void Clear(Medium medium);

    // Fills the medium's catalogue and slot table from a received "sound.inf" (read from its
    // start; the stream stays open). Records are read by their length: of each, the folder
    // name is its first 31 bytes and the title the 128 bytes from offset 48, each up to its
    // first zero byte (any other byte, a newline too, is text). True at the end of the file;
    // false when a record has a folder name but no title (what was read before stays).
    // Records beyond kCatalogueEntries are checked but not kept.
    bool ParseContentInfo(Medium medium, std::FILE* file);

    // The rows the title list of the medium shows: n = the number of used slots; row i is the
    // slot table's title for the catalogue's folder name i, display-cut to 36 bytes.
    std::vector<std::string> TitleRows(Medium medium) const;
    // Refills list 1001 (internal memory) or 1002 (card) with TitleRows.
    void RebuildTitleList(Medium medium, MainWindow& window) const;

  private:
    TitleCatalogue internal_;
    TitleCatalogue card_;
    CCdSlotTable slots_;
    std::vector<PcContent> pcContents_;
};

// Sets the *sent to the card* mark of the PC contents whose CD title equals (ignoring case)
// the value of a "SendToSd..." key of the user's "Settings" section. Nothing happens when the
// settings file does not exist.
void MarkSentToCard(std::vector<PcContent>& contents, const std::string& user,
                    const std::string& settingsFile);

}  // namespace sonabrix
