// Which drives there are: real drives, the listed images, the virtual drive, and the letters
// they take.
#ifndef PLAYER_DRIVE_LIST_H
#define PLAYER_DRIVE_LIST_H

#include <filesystem>
#include <string>
#include <vector>

#include "player/player.h"

namespace player::internal {

struct DriveSlot {
    DriveKind kind = DriveKind::kVirtual;
    std::filesystem::path source;  // device, sheet, or the virtual drive's image (may be empty)
};

// The drives in order: real (when asked), listed images, the virtual drive; at most 23, the
// letters D: to Z:.
std::vector<DriveSlot> CurrentDriveSlots(bool realDrives);

// The images listed by SONABRIX_CD_IMAGES and the registry value, in that order, without
// repeats.
std::vector<std::filesystem::path> ListedImages();

// The virtual drive's image as the registry holds it; empty when none.
std::filesystem::path VirtualDiscImage();
// Stores it (empty: the drive is empty). False when the registry refuses.
bool SetVirtualDiscImage(const std::filesystem::path& sheet);

inline constexpr char kFirstDriveLetter = 'D';
inline constexpr int kMaxDrives = 'Z' - kFirstDriveLetter + 1;

uint32_t MaskOfDriveCount(int count);

}  // namespace player::internal

#endif  // PLAYER_DRIVE_LIST_H
