/*
 * Implements cross-process named mutexes as lock files in a private runtime folder. Each open
 * handle keeps a shared flock on the file named after the mutex, so a name lives as long as some
 * handle holds it. One guard file, locked exclusively, serializes every open and close, so testing
 * whether a name is held and then taking it cannot interleave with another process. Acquire tells
 * a fresh name from a held one by trying an exclusive lock, then downgrades to shared. Close
 * removes the file when its own exclusive try shows it is the last holder.
 */
#include "platform/mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "file_util.h"
#include "platform/folders.h"
#include "platform/win_error.h"

namespace plat {
namespace {

namespace fs = std::filesystem;
using detail::UniqueFd;

// The limit applies to the caller's name in bytes, checked before encoding; an encoded name can be
// up to three times as long, plus its prefix and suffix.
constexpr size_t kMaxNameLength = 260;

// Letters, digits and _-.{} stay as they are, and every other byte becomes %XX in upper-case hex,
// so "a/b" gives "mutex-a%2Fb.lock". A name cannot leave the folder, and distinct names give
// distinct files because '%' itself is encoded.
std::string FileNameFor(std::string_view name) {
    std::string out = "mutex-";
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '_' || c == '-' || c == '.' || c == '{' || c == '}';
        if (plain) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back("0123456789ABCDEF"[c >> 4]);
            out.push_back("0123456789ABCDEF"[c & 15]);
        }
    }
    return out + ".lock";
}

// Retries while a signal interrupts the wait; any other failure returns false with errno set.
bool Lock(int fd, int operation) {
    while (::flock(fd, operation) != 0) {
        if (errno != EINTR)
            return false;
    }
    return true;
}

// The exclusive guard that makes "is anybody holding it?" and "take it" one step.
class Guard {
  public:
    // Blocks until this process holds the folder-wide guard. The lock lasts as long as this
    // object, because the descriptor closes with it.
    DWORD Acquire(const fs::path& folder) {
        fd_.Reset(::open((folder / "mutex.guard").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
        if (!fd_.Valid())
            return WinErrorFromErrno(errno);
        return Lock(fd_.Get(), LOCK_EX) ? ERROR_SUCCESS : WinErrorFromErrno(errno);
    }

  private:
    UniqueFd fd_;  // closing releases the guard
};

// Under the guard, opens or creates the lock file for name and hands back a shared lock in *fdOut
// and the path in *pathOut. Creating a name another handle holds returns ERROR_ALREADY_EXISTS.
// Opening a name nobody holds returns ERROR_FILE_NOT_FOUND. On any other error the descriptor
// closes and the outputs stay untouched.
DWORD Acquire(std::string_view name, bool create, int* fdOut, std::string* pathOut) {
    if (name.size() > kMaxNameLength)
        return ERROR_FILENAME_EXCED_RANGE;
    fs::path folder = NamedMutexFolder();
    // Nobody else may plant or remove lock files in it.
    DWORD r = PreparePrivateFolder(folder);
    if (r != ERROR_SUCCESS)
        return r;
    Guard guard;
    r = guard.Acquire(folder);
    if (r != ERROR_SUCCESS)
        return r;

    fs::path file = folder / FileNameFor(name);
    UniqueFd fd(::open(file.c_str(), O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0), 0600));
    if (!fd.Valid())
        return errno == ENOENT ? ERROR_FILE_NOT_FOUND : WinErrorFromErrno(errno);
    // The exclusive try succeeds only if no other open handle holds its shared lock, so success
    // means the name is unused; EWOULDBLOCK means it is held.
    bool nobodyHoldsIt = ::flock(fd.Get(), LOCK_EX | LOCK_NB) == 0;
    if (!nobodyHoldsIt && errno != EWOULDBLOCK)
        return WinErrorFromErrno(errno);
    // A file with no holder is not a live mutex, so an open treats it as absent and removes it.
    if (nobodyHoldsIt && !create) {
        ::unlink(file.c_str());  // a leftover of holders that are gone
        return ERROR_FILE_NOT_FOUND;
    }
    // From exclusive (created) or nothing (existing) to shared. Everybody who tests a name
    // holds the guard, so nobody can look in between.
    if (!Lock(fd.Get(), LOCK_SH | LOCK_NB))
        return WinErrorFromErrno(errno);
    *fdOut = fd.Release();
    *pathOut = file.string();
    // Only a create of an already-held name reports ERROR_ALREADY_EXISTS, and the shared
    // descriptor is still handed back then.
    return nobodyHoldsIt || !create ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS;
}

}  // namespace

// Other is left with no descriptor and not open, so its Close neither unlocks nor unlinks the file
// now owned here.
NamedMutex::NamedMutex(NamedMutex&& other) noexcept
    : fd_(other.fd_),
      open_(other.open_),
      name_(std::move(other.name_)),
      path_(std::move(other.path_)) {
    other.fd_ = -1;
    other.open_ = false;
}

NamedMutex& NamedMutex::operator=(NamedMutex&& other) noexcept {
    if (this != &other) {
        // Releases whatever this object held before taking over other's handle.
        Close();
        fd_ = other.fd_;
        open_ = other.open_;
        name_ = std::move(other.name_);
        path_ = std::move(other.path_);
        other.fd_ = -1;
        other.open_ = false;
    }
    return *this;
}

// An unnamed mutex (open_ with no descriptor) only has its fields reset.
void NamedMutex::Close() {
    if (fd_ >= 0) {
        // The last holder removes the file so the folder does not fill with old names.
        fs::path file = path_;
        Guard guard;
        // The exclusive try succeeds only when no other handle holds a shared lock, which makes
        // this the last holder. If the guard cannot be taken, the file stays and only the
        // descriptor closes.
        if (guard.Acquire(file.parent_path()) == ERROR_SUCCESS &&
            ::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            struct stat held {
            }, named{};
            // The path may already name a newer file, created after an open found this one unheld
            // and unlinked it. Unlinking only on a matching device and inode keeps that newer
            // mutex intact.
            if (::fstat(fd_, &held) == 0 && ::stat(file.c_str(), &named) == 0 &&
                held.st_ino == named.st_ino && held.st_dev == named.st_dev) {
                ::unlink(file.c_str());
            }
        }
        ::close(fd_);
    }
    fd_ = -1;
    open_ = false;
    name_.clear();
    path_.clear();
}

DWORD CreateNamedMutex(std::string_view name, NamedMutex* mutex) {
    if (!mutex)
        return ERROR_INVALID_PARAMETER;
    mutex->Close();  // before the guard is taken: closing takes it too
    // An empty name gives an unnamed mutex: open, with no file and nothing shared.
    if (name.empty()) {
        mutex->open_ = true;
        return ERROR_SUCCESS;
    }
    int fd = -1;
    std::string path;
    DWORD r = Acquire(name, true, &fd, &path);
    // Acquire also returns a descriptor together with ERROR_ALREADY_EXISTS, so the mutex is filled
    // in then as well and r is passed through.
    if (fd >= 0) {
        mutex->fd_ = fd;
        mutex->open_ = true;
        mutex->name_ = std::string(name);
        mutex->path_ = std::move(path);
    }
    return r;
}

DWORD OpenNamedMutex(std::string_view name, NamedMutex* mutex) {
    if (!mutex)
        return ERROR_INVALID_PARAMETER;
    mutex->Close();
    // Opening needs a name; an unnamed mutex can only be created.
    if (name.empty())
        return ERROR_INVALID_PARAMETER;
    int fd = -1;
    std::string path;
    DWORD r = Acquire(name, false, &fd, &path);
    if (fd >= 0) {
        mutex->fd_ = fd;
        mutex->open_ = true;
        mutex->name_ = std::string(name);
        mutex->path_ = std::move(path);
    }
    return r;
}

// The lock files and the guard file both live in the runtime folder.
fs::path NamedMutexFolder() {
    return RuntimeFolder();
}

}  // namespace plat
