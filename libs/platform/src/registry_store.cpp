/*
 * Keeps one parsed copy of each hive file per process and runs callers' work on it under two
 * locks: the process-wide mutex and an flock() on the hive's lock file. WithHive reloads the
 * cached tree when the lock file's change counter or the hive file's stat identity differs from
 * what was cached. It then calls the supplied function and, when a write changed the tree, saves
 * it atomically and bumps the counter. Cache entries are per hive path and are kept for the life
 * of the process.
 */
#include "registry_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>

#include "file_util.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "platform/win_error.h"

namespace plat::detail {
namespace fs = std::filesystem;

namespace {

// Indexed by hive index; the names form the hive and lock file names and the header comment.
const char* const kRootNames[kHiveCount] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
                                            "HKEY_LOCAL_MACHINE", "HKEY_USERS",
                                            "HKEY_CURRENT_CONFIG"};

// Stat snapshot of the hive file. Device and inode change when a writer replaces the file by
// rename, and the times catch edits in place. A missing file compares equal to another missing
// one.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    long long mtimeNs = 0;
    long long ctimeNs = 0;
    bool exists = false;

    bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const fs::path& path) {
    FileIdentity id;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return id;
    id.exists = true;
    id.dev = st.st_dev;
    id.ino = st.st_ino;
    id.size = st.st_size;
    id.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    id.ctimeNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
    return id;
}

struct HiveCache {
    UniqueFd lockFd;
    pid_t lockOwner = 0;  // a forked child must not share its parent's lock description
    bool loaded = false;
    bool corrupt = false;
    std::uint64_t generation = 0;
    FileIdentity identity;
    HiveKey root;
};

// Serializes all threads of the process, since an flock held through one shared descriptor cannot
// keep those threads apart.
std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Keyed by hive file path: a test that moves the platform root gets fresh hives.
std::map<fs::path, HiveCache>& Caches() {
    // Allocated and never destroyed, so it stays usable during static destruction.
    static auto* caches = new std::map<fs::path, HiveCache>();
    return *caches;
}

// The change counter is the first 8 bytes of the lock file; a new or shorter file reads as 0.
std::uint64_t ReadGeneration(int fd) {
    std::uint64_t value = 0;
    if (fd >= 0 && ::pread(fd, &value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
        value = 0;
    }
    return value;
}

// Holds flock() on the hive's lock file for one operation.
class HiveLock {
  public:
    HiveLock(int fd, bool exclusive) : fd_(fd) {
        if (fd_ < 0)
            return;
        // Retries when a signal interrupts the wait; any other error leaves the lock not held.
        while (::flock(fd_, exclusive ? LOCK_EX : LOCK_SH) != 0) {
            if (errno != EINTR) {
                fd_ = -1;
                return;
            }
        }
    }
    ~HiveLock() {
        if (fd_ >= 0)
            ::flock(fd_, LOCK_UN);
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;
    bool Held() const { return fd_ >= 0; }

  private:
    int fd_;
};

}  // namespace

// Maps the five predefined root handle values to indices 0 to 4; any other value gives -1.
int HiveIndexOfRoot(const void* rootHandle) {
    auto value = reinterpret_cast<std::uintptr_t>(rootHandle);
    switch (value) {
        case 0x80000000:
            return 0;
        case 0x80000001:
            return 1;
        case 0x80000002:
            return 2;
        case 0x80000003:
            return 3;
        case 0x80000005:
            return 4;
        default:
            return -1;
    }
}

const char* HiveRootName(int hiveIndex) {
    return hiveIndex >= 0 && hiveIndex < kHiveCount ? kRootNames[hiveIndex] : nullptr;
}

// No range check here, so callers must pass an index from 0 to kHiveCount - 1.
fs::path HiveFilePath(int hiveIndex) {
    return PlatformRoot() / "registry" / (std::string(kRootNames[hiveIndex]) + ".hive");
}

LONG WithHive(int hiveIndex, bool write, const HiveFunction& fn) {
    if (hiveIndex < 0 || hiveIndex >= kHiveCount)
        return ERROR_INVALID_HANDLE;
    std::lock_guard<std::mutex> processLock(RegistryMutex());

    fs::path hivePath = HiveFilePath(hiveIndex);
    fs::path lockPath = hivePath.parent_path() / (std::string(kRootNames[hiveIndex]) + ".lock");
    HiveCache& cache = Caches()[hivePath];

    // The lock file is opened on first use and again in a forked child, where the inherited
    // descriptor would share the parent's flock. The cached tree is then read again.
    if (!cache.lockFd.Valid() || cache.lockOwner != ::getpid()) {
        cache.lockFd.Reset();
        cache.loaded = false;
        if (write) {
            DWORD made = CreateDirectories(hivePath.parent_path(), 0700);
            if (made != ERROR_SUCCESS)
                return static_cast<LONG>(made);
        }
        int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Readers fall back to read-only. If that also fails they store -1, so the open is tried
        // again on the next call.
        if (fd < 0 && !write)
            fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 && write)
            return static_cast<LONG>(WinErrorFromErrno(errno));
        cache.lockFd.Reset(fd);
        cache.lockOwner = ::getpid();
    }

    // Without a lock file (an unwritable or missing platform root) reads go unlocked: there is
    // then nobody who could be writing.
    HiveLock lock(cache.lockFd.Get(), write);
    if (write && !lock.Held())
        return ERROR_LOCK_VIOLATION;

    // Read under the lock, so neither the counter nor the file can change between this check and
    // the reload.
    std::uint64_t generation = ReadGeneration(cache.lockFd.Get());
    FileIdentity identity = IdentityOf(hivePath);
    if (!cache.loaded || generation != cache.generation || !(identity == cache.identity)) {
        std::string text;
        DWORD read = ReadWholeFile(hivePath, &text);
        // A missing hive file or folder leaves the text empty, which parses as an empty hive.
        if (read != ERROR_SUCCESS && read != ERROR_FILE_NOT_FOUND && read != ERROR_PATH_NOT_FOUND) {
            cache.loaded = false;
            return static_cast<LONG>(read);
        }
        // A parse failure leaves an empty tree and marks the cache corrupt, so every call returns
        // the error until the file or counter changes.
        cache.corrupt = !ParseHive(text, &cache.root);
        cache.loaded = true;
        cache.generation = generation;
        cache.identity = identity;
    }
    if (cache.corrupt)
        return ERROR_REGISTRY_CORRUPT;

    bool changed = false;
    LONG result = fn(cache.root, changed);
    if (changed && (!write || result != ERROR_SUCCESS)) {
        cache.loaded = false;  // a change that is not saved must not outlive this call
        return result;
    }
    if (!write || result != ERROR_SUCCESS || !changed)
        return result;

    DWORD saved = WriteFileAtomically(hivePath, SerializeHive(cache.root, kRootNames[hiveIndex]));
    if (saved != ERROR_SUCCESS) {
        cache.loaded = false;  // the tree in memory no longer matches the file
        return static_cast<LONG>(saved);
    }
    // The counter is bumped only after the file is replaced, while the exclusive lock is still
    // held.
    ++generation;
    if (::pwrite(cache.lockFd.Get(), &generation, sizeof generation, 0) !=
        static_cast<ssize_t>(sizeof generation)) {
        generation = 0;  // readers still see the new file by its identity
    }
    cache.generation = generation;
    cache.identity = IdentityOf(hivePath);
    return ERROR_SUCCESS;
}

}  // namespace plat::detail
