// Small helpers of the session tests: files with given bytes, and text of the log file.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "session/intermediate_file.h"

namespace sonabrix::testing {

// An anonymous stdio stream holding `bytes`, positioned at its end (as a received file is).
inline UniqueFile FileWith(const std::string& bytes) {
    UniqueFile f(std::tmpfile());
    if (f && !bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f.get());
    return f;
}

inline std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace sonabrix::testing
