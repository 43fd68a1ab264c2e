/*
 * Maps folder names of the form "CD" plus digits to slot indexes and keeps a used mark and a title
 * for each slot of each medium. SlotOfFolder and FolderOfSlot convert between the two forms. The
 * lookups scan slots upward, so the lowest matching slot wins.
 */
#include "session/cd_slot_table.h"

#include <cstdio>

namespace sonabrix {

int CCdSlotTable::SlotOfFolder(std::string_view folder) {
    // The "CD" prefix is case-sensitive, and at least one digit must follow.
    if (folder.size() < 3 || folder[0] != 'C' || folder[1] != 'D')
        return -1;
    int n = 0;
    for (char c : folder.substr(2)) {
        if (c < '0' || c > '9')
            return -1;
        n = n * 10 + (c - '0');
        // Stopping once the number passes kSlots keeps long digit strings from overflowing. "CD5"
        // and "CD0005" both give slot 4; "CD000" gives -1.
        if (n > kSlots)
            return -1;
    }
    return n >= 1 ? n - 1 : -1;
}

std::string CCdSlotTable::FolderOfSlot(int slot) {
    if (slot < 0 || slot >= kSlots)
        return {};
    char name[8];
    // Slot 0 gives "CD001": numbers are padded to three digits.
    std::snprintf(name, sizeof name, "%s%03d", "CD", slot + 1);
    return name;
}

std::string CCdSlotTable::FindByTitle(Medium medium, std::string_view title) const {
    const Table& t = Of(medium);
    for (int i = 0; i < kSlots; ++i) {
        // Exact, case-sensitive title match.
        if (t[i].title == title)
            return FolderOfSlot(i);
    }
    return {};
}

std::string CCdSlotTable::FirstFreeFolder(Medium medium) const {
    const Table& t = Of(medium);
    for (int i = 0; i < kSlots; ++i) {
        if (t[i].used == 0)
            return FolderOfSlot(i);
    }
    return {};
}

void CCdSlotTable::Add(Medium medium, std::string_view folder, std::string_view title) {
    int slot = SlotOfFolder(folder);
    // Folder names not of the slot form are ignored.
    if (slot < 0)
        return;
    Slot& s = Of(medium)[slot];
    s.used = 1;
    s.title = std::string(title);
}

void CCdSlotTable::Remove(Medium medium, std::string_view folder) {
    int slot = SlotOfFolder(folder);
    if (slot < 0)
        return;
    // A default Slot clears both the used mark and the title.
    Of(medium)[slot] = Slot{};
}

std::string CCdSlotTable::GetTitle(Medium medium, std::string_view folder) const {
    int slot = SlotOfFolder(folder);
    return slot < 0 ? std::string() : Of(medium)[slot].title;
}

std::vector<std::string> CCdSlotTable::ListUsed(Medium medium) const {
    std::vector<std::string> out;
    const Table& t = Of(medium);
    for (int i = 0; i < kSlots; ++i) {
        if (t[i].used != 0)
            out.push_back(FolderOfSlot(i));
    }
    return out;
}

void CCdSlotTable::Clear(Medium medium) {
    Of(medium).fill(Slot{});
}

}  // namespace sonabrix
