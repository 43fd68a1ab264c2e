/*
 * Reads and writes whole files through POSIX descriptors and reports results as Windows error
 * codes. Reads are capped at kMaxWholeFileBytes, checked first from fstat and again while
 * appending. Writes go to a hidden temporary file beside the target, which is written, synced and
 * renamed over the target, so readers see either the old or the new contents. CreateDirectories
 * creates missing parent directories first, by recursion.
 */
#include "file_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>

#include "platform/win_error.h"

namespace plat::detail {
namespace fs = std::filesystem;

DWORD ReadWholeFd(int fd, std::string* out) {
    out->clear();
    struct stat st {};
    // Only regular files report a meaningful st_size, so pipes and devices skip this early check
    // and rely on the running check below.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) > kMaxWholeFileBytes)
        return ERROR_FILE_TOO_LARGE;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return WinErrorFromErrno(errno);
        }
        if (n == 0)
            return ERROR_SUCCESS;
        // Catches files that grew after fstat and streams with no size; the partial contents are
        // dropped rather than returned.
        if (out->size() + static_cast<size_t>(n) > kMaxWholeFileBytes) {
            out->clear();
            return ERROR_FILE_TOO_LARGE;
        }
        out->append(buffer, static_cast<size_t>(n));
    }
}

DWORD ReadWholeFile(const fs::path& path, std::string* out) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Valid()) {
        out->clear();
        // A path component that is not a directory is reported as a missing path.
        return errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(errno);
    }
    return ReadWholeFd(fd.Get(), out);
}

namespace {

DWORD WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return WinErrorFromErrno(errno);
        }
        // write may accept fewer bytes than asked, so the rest is resent until the view is empty.
        data.remove_prefix(static_cast<size_t>(n));
    }
    return ERROR_SUCCESS;
}

void SyncDirectory(const fs::path& dir) {
    UniqueFd fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.Valid())
        ::fsync(fd.Get());
}

}  // namespace

DWORD WriteFileAtomically(const fs::path& requested, std::string_view data) {
    fs::path target = requested;
    struct stat link {};
    // A symlink is resolved so the rename below replaces the file it points to, not the link
    // itself.
    if (::lstat(target.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        std::error_code ec;
        target = fs::weakly_canonical(target, ec);
        if (ec)
            return ERROR_PATH_NOT_FOUND;
    }

    struct stat existing {};
    bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        return ERROR_ACCESS_DENIED;

    static std::atomic<unsigned> counter{0};
    fs::path dir = target.parent_path();
    UniqueFd fd;
    fs::path temp;
    for (int attempt = 0; attempt < 100 && !fd.Valid(); ++attempt) {
        std::string name(1, '.');
        name += target.filename().string();
        // Example: target notes.txt in process 42 gives .notes.txt.tmp-42-0; the shared counter
        // separates concurrent calls in one process, and EEXIST moves on to the next number.
        name += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        temp = dir / name;
        fd.Reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        if (!fd.Valid() && errno != EEXIST) {
            return errno == ENOENT ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(errno);
        }
    }
    if (!fd.Valid())
        return ERROR_ALREADY_EXISTS;

    DWORD result = WriteAll(fd.Get(), data);
    // Keeps the permission bits of the file being replaced; new files get 0666 minus the umask.
    if (result == ERROR_SUCCESS && exists) {
        ::fchmod(fd.Get(), existing.st_mode & 07777);
    }
    if (result == ERROR_SUCCESS && ::fsync(fd.Get()) != 0)
        result = WinErrorFromErrno(errno);
    fd.Reset();
    if (result == ERROR_SUCCESS && ::rename(temp.c_str(), target.c_str()) != 0) {
        result = WinErrorFromErrno(errno);
    }
    if (result != ERROR_SUCCESS) {
        ::unlink(temp.c_str());
        return result;
    }
    // Syncing the parent directory makes the rename durable; a failure here is ignored.
    SyncDirectory(dir);
    return ERROR_SUCCESS;
}

DWORD CreateDirectories(const fs::path& dir, unsigned mode) {
    if (dir.empty())
        return ERROR_SUCCESS;
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? ERROR_SUCCESS : ERROR_PATH_NOT_FOUND;
    }
    fs::path parent = dir.parent_path();
    // At a root, parent_path returns the same path, which ends the recursion; relative paths end
    // at the empty path instead.
    if (parent != dir) {
        DWORD r = CreateDirectories(parent, mode);
        if (r != ERROR_SUCCESS)
            return r;
    }
    // EEXIST is accepted because another process may create the directory between stat and mkdir.
    if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
        return errno == ENOENT ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(errno);
    }
    return ERROR_SUCCESS;
}

}  // namespace plat::detail
