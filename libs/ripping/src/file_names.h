// File names for the codec library, which takes UTF-16 paths.
#ifndef RIPPING_FILE_NAMES_H
#define RIPPING_FILE_NAMES_H

#include <filesystem>
#include <string>

namespace tavik {

// The UTF-16 form of `path`. Bytes that are not valid UTF-8 become the lone surrogates
// U+DC80..U+DCFF, which the codec library turns back into the same bytes, so every file name
// the file system can hold gets through.
std::u16string PathToUtf16(const std::filesystem::path& path);

}  // namespace tavik

#endif  // RIPPING_FILE_NAMES_H
