// A file written in full or not at all: the bytes go to a hidden temporary file beside the
// target, which replaces the target only when everything was written. A failed or abandoned
// write leaves the target as it was and no temporary file behind.
#ifndef RIPPING_ATOMIC_FILE_H
#define RIPPING_ATOMIC_FILE_H

#include <cstddef>
#include <filesystem>

namespace tavik {

class AtomicFile {
  public:
    AtomicFile() = default;
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();  // discards an uncommitted file

    // Creates the temporary file for `target`. Returns 0 or an errno value.
    int Open(const std::filesystem::path& target);
    // Appends `size` bytes. Returns 0 or an errno value (ENOSPC when the disk is full).
    int Write(const void* data, size_t size);
    // Flushes, closes and renames the file into place. Returns 0 or an errno value; after a
    // failure the temporary file is removed.
    int Commit();
    // Removes the temporary file.
    void Discard();

  private:
    int fd_ = -1;
    std::filesystem::path target_;
    std::filesystem::path temp_;
};

}  // namespace tavik

#endif  // RIPPING_ATOMIC_FILE_H
