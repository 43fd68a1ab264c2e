// The content information file "sound.inf" that the dictionary keeps in the audio folder of
// each medium: one fixed 180-byte record per CD title, no header. Bytes 0-47 hold the folder
// name (the content id), bytes 48-179 the title in the PC's ANSI code page; both are
// zero-padded 8-bit text. The PC reads a record as a line of at most 31 bytes, skips 17,
// reads a line of at most 128 bytes and skips 4, so neither field may hold a newline and the
// folder name must stay below 32 bytes.
#ifndef DEVSIM_CATALOGUE_H
#define DEVSIM_CATALOGUE_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace devsim {

inline constexpr size_t kRecordSize = 180;
inline constexpr size_t kFolderFieldSize = 48;
inline constexpr size_t kTitleFieldSize = 132;
inline constexpr size_t kMaxFolderNameBytes = 31;
inline constexpr size_t kMaxTitleBytes = 128;

struct ContentRecord {
    std::string folder;
    std::string title;
    bool operator==(const ContentRecord&) const = default;
};

// For test failure messages.
void PrintTo(const ContentRecord& record, std::ostream* os);

// True when the record can be stored so that the PC reads it back unchanged.
bool IsStorableRecord(const ContentRecord& record);

std::vector<uint8_t> EncodeCatalogue(const std::vector<ContentRecord>& records);

// Reads whole records; a trailing part shorter than a record is ignored (the dictionary never
// writes one). Each field ends at its first zero byte.
std::vector<ContentRecord> DecodeCatalogue(std::span<const uint8_t> bytes);

}  // namespace devsim

#endif  // DEVSIM_CATALOGUE_H
