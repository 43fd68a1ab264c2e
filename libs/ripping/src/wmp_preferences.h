// The media player preferences the library imposes before the player is used.
#ifndef RIPPING_WMP_PREFERENCES_H
#define RIPPING_WMP_PREFERENCES_H

#include <cstdint>
#include <filesystem>
#include <string>

namespace tavik {

// Writes every preference in its order: each value only when it is missing or differs, and
// then reads it back. False when a value could not be written or did not read back as
// written (the first such value's name in *failed, may be null).
bool WritePlayerPreferences(uint32_t recordMode, const std::string& fileDetail,
                            const std::filesystem::path& recordPath, std::string* failed);

}  // namespace tavik

#endif  // RIPPING_WMP_PREFERENCES_H
