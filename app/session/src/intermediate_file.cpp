/*
 * Opens a read-write scratch file in a folder, creating the folder first.
 */
#include "session/intermediate_file.h"

#include <system_error>

namespace sonabrix {

UniqueFile OpenIntermediateFile(const std::filesystem::path& folder, const char* name) {
    std::error_code ec;
    // Errors here are ignored; a failure shows as a null file.
    std::filesystem::create_directories(folder, ec);
    return UniqueFile(std::fopen((folder / name).c_str(), "w+b"));
}

}  // namespace sonabrix
