// Named mutexes as markers of running programs: a name exists while at least one live
// process holds a handle to it, and disappears when the last handle is closed - also when its
// process exits or is killed, because the kernel drops the process's file locks.
//
// Each name is a lock file in NamedMutexFolder(); a handle holds a shared flock() on it.
// Creating and opening test for other holders under a short exclusive guard lock, so two
// processes creating the same name at once cannot both be told they created it.
// Ownership (WaitForSingleObject/ReleaseMutex) is not modelled: the system's programs only
// ask whether a name exists.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace plat {

// An open handle to a named mutex; closing it (or destroying it) gives up this process's
// hold on the name.
class NamedMutex {
  public:
    NamedMutex() = default;
    ~NamedMutex() { Close(); }
    NamedMutex(NamedMutex&& other) noexcept;
    NamedMutex& operator=(NamedMutex&& other) noexcept;
    NamedMutex(const NamedMutex&) = delete;
    NamedMutex& operator=(const NamedMutex&) = delete;

    bool IsOpen() const { return open_; }
    const std::string& Name() const { return name_; }
    void Close();

  private:
    friend DWORD CreateNamedMutex(std::string_view, NamedMutex*);
    friend DWORD OpenNamedMutex(std::string_view, NamedMutex*);

    int fd_ = -1;
    bool open_ = false;
    std::string name_;
    std::string path_;  // its lock file
};

// CreateMutex: ERROR_SUCCESS when this call created the name, ERROR_ALREADY_EXISTS when some
// process already held it (in both cases *mutex holds it now), or a failure code (no handle):
// ERROR_FILENAME_EXCED_RANGE for a name over 260 bytes, ERROR_ACCESS_DENIED when the folder is
// not private to this user. An empty name makes an unnamed mutex, which is always created.
DWORD CreateNamedMutex(std::string_view name, NamedMutex* mutex);

// OpenMutex: ERROR_SUCCESS with *mutex holding the name when some process holds it,
// ERROR_FILE_NOT_FOUND when nobody does, or another failure code.
DWORD OpenNamedMutex(std::string_view name, NamedMutex* mutex);

// $XDG_RUNTIME_DIR/sonabrix, or /tmp/sonabrix-<uid> when XDG_RUNTIME_DIR is not set (that
// folder must be owned by this user and closed to others). Created with mode 0700.
std::filesystem::path NamedMutexFolder();

}  // namespace plat
