// Where a rip's samples come from: a disc image read directly, or a real drive read through
// paranoia; and the table of contents of a disc in a real drive.
#ifndef PLAYER_DISC_SOURCE_H
#define PLAYER_DISC_SOURCE_H

#include <filesystem>
#include <memory>
#include <string>

#include "player/disc_image.h"

namespace player::internal {

class SectorSource {
  public:
    virtual ~SectorSource() = default;
    // Reads `count` sectors from LBA `first` into `out` (count * 1176 samples, interleaved
    // stereo, native order). False with *reason when the disc cannot be read.
    virtual bool Read(int32_t first, int32_t count, int16_t* out, std::string* reason) = 0;
    // Sectors read so far that the drive's error correction could not repair.
    virtual int64_t UncorrectedSectors() const { return 0; }
};

// A source over an image's files.
std::unique_ptr<SectorSource> OpenImageSource(const DiscLayout& disc);
// A source over the disc in the real drive `device`; null with *reason when it cannot be
// opened.
std::unique_ptr<SectorSource> OpenDriveSource(const std::filesystem::path& device,
                                              std::string* reason);

// The disc in the real drive `device` (table of contents and CD-TEXT). False with *reason
// when the drive holds no disc or cannot be read.
bool ReadDriveDisc(const std::filesystem::path& device, DiscLayout* out, std::string* reason);

// The real drives libcdio finds (device paths, in its order).
std::vector<std::filesystem::path> FindRealDrives();

// Opens the tray of the real drive. False when it cannot.
bool EjectDrive(const std::filesystem::path& device);

}  // namespace player::internal

#endif  // PLAYER_DISC_SOURCE_H
