// The work folder the library rips into and empties: which folders it accepts.
#ifndef RIPPING_WORK_FOLDER_H
#define RIPPING_WORK_FOLDER_H

#include <cstdint>
#include <filesystem>
#include <string_view>

namespace tavik {

// The folder a caller names: a Linux path, or a Windows-style "X:\..." path that maps
// through the platform's drive folders. Empty for an empty text.
std::filesystem::path WorkFolderPath(std::string_view text);

// The absolute form of `folder` with trailing blanks, dots, tabs and separators removed and
// one separator appended.
std::filesystem::path NormaliseFolder(const std::filesystem::path& folder);

// 0 when the library may use (and empty) `folder`, else the first failed check's
// TAVIK_ERR_WF_* code: given, exists, normalised form exists, not a drive root, not the
// system or Windows folder, and - unless `anyFolder` - strictly inside the local
// application-data folder.
uint32_t ValidateWorkFolder(const std::filesystem::path& folder, bool anyFolder);

}  // namespace tavik

#endif  // RIPPING_WORK_FOLDER_H
