// The CD folder slots of the dictionary: for each medium, 100 slots standing for the folders
// CD001 to CD100 of its audio folder, each with a used flag and the CD title recorded for it.
// The catalogue read fills the tables from the device; sending and deleting change them.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/main_window.h"

namespace sonabrix {

class CCdSlotTable {
  public:
    static constexpr int kSlots = 100;

    // "CD" followed by a decimal number n, 1 <= n <= 100, gives slot n - 1; anything else -1.
    static int SlotOfFolder(std::string_view folder);
    // "CD%03d" of slot + 1 ("CD001" for slot 0); empty outside 0..99.
    static std::string FolderOfSlot(int slot);

    // The folder of the first slot (0 to 99) whose title equals `title` byte for byte. Only
    // titles are compared, so an unused slot (empty title) matches an empty title. "" when
    // none matches.
    std::string FindByTitle(Medium medium, std::string_view title) const;
    // The folder of the lowest unused slot; "" when all 100 are used.
    std::string FirstFreeFolder(Medium medium) const;
    // Marks the folder's slot used with `title`; folders that are not CD folders are ignored.
    void Add(Medium medium, std::string_view folder, std::string_view title);
    // Marks the folder's slot unused and empties its title.
    void Remove(Medium medium, std::string_view folder);
    // The title of the folder's slot ("" for a folder that is not a CD folder).
    std::string GetTitle(Medium medium, std::string_view folder) const;
    // The folders of all used slots, in slot order.
    std::vector<std::string> ListUsed(Medium medium) const;
    // Every slot of the medium unused.
    void Clear(Medium medium);

  private:
    struct Slot {
        std::uint32_t used = 0;
        std::string title;
    };
    using Table = std::array<Slot, kSlots>;

    Table& Of(Medium medium) { return tables_[medium == Medium::Internal ? 0 : 1]; }
    const Table& Of(Medium medium) const { return tables_[medium == Medium::Internal ? 0 : 1]; }

    std::array<Table, 2> tables_;
};

}  // namespace sonabrix
