// The session's intermediate files ("RecvCont.bin" for received files, "Contents.bin" for
// folder listings): stdio streams opened "w+b" in the session's work folder, handed to the
// device library and closed by their owner.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>

namespace sonabrix {

inline constexpr const char* kRecvContFile = "RecvCont.bin";
inline constexpr const char* kContentsFile = "Contents.bin";

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using UniqueFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens (creating or emptying) `name` in `folder` for binary update; the folder is made when
// missing. Null on failure.
UniqueFile OpenIntermediateFile(const std::filesystem::path& folder, const char* name);

}  // namespace sonabrix
