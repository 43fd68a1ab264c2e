/*
 * Provides Windows-style file helpers built on POSIX calls: attributes derived from stat mode
 * bits, recursive delete and copy, and wildcard name matching. Both delete entry points go through
 * the recursive Remove, which keeps going after a failure and returns the first error. CopyTree
 * checks its paths and hands off to the recursive Copy, which stops at the first error or when the
 * callback says no. Errors come back as Windows codes, mapped from errno or std::error_code
 * through WinErrorFromErrno.
 */
#include "platform/shell.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/win_error.h"
#include "text_fold.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// Reads errno, so it must run right after the failing call; ENOENT becomes ERROR_FILE_NOT_FOUND
// and anything else is mapped by WinErrorFromErrno.
DWORD LastError() {
    return errno == ENOENT ? ERROR_FILE_NOT_FOUND : WinErrorFromErrno(errno);
}

// Gives the owner full access to a folder so its entries can be listed and removed.
void OpenUpFolder(const fs::path& dir, const struct stat& st) {
    if ((st.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(dir.c_str(), (st.st_mode & 07777) | S_IRWXU);
}

// lstat keeps a symlink from being followed, so the link itself is unlinked. In a folder every
// entry is tried even after one fails, and the first error seen is returned, whether it came from
// an entry, the iteration or rmdir; if the second of three entries fails, the third is still
// removed.
DWORD Remove(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return LastError();
    DWORD first = ERROR_SUCCESS;
    if (S_ISDIR(st.st_mode)) {
        OpenUpFolder(path, st);
        std::error_code ec;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
            DWORD r = Remove(it->path());
            if (first == ERROR_SUCCESS)
                first = r;
        }
        if (ec && first == ERROR_SUCCESS)
            first = WinErrorFromErrno(ec.value());
        if (::rmdir(path.c_str()) != 0 && first == ERROR_SUCCESS)
            first = LastError();
        return first;
    }
    if (::unlink(path.c_str()) != 0)
        return LastError();
    return ERROR_SUCCESS;
}

// After the copy, the target's access and modification times are set to the source's, taken from
// `st`.
DWORD CopyFileKeepingTime(const fs::path& from, const fs::path& to, const struct stat& st) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec == std::errc::permission_denied) {
        // A read-only file in the way is overwritten, as the shell does without asking.
        struct stat target {};
        // Only a regular file gets its owner write bit added and a second try; any other error or
        // target type falls through to the error return.
        if (::lstat(to.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
            ::chmod(to.c_str(), (target.st_mode & 07777) | S_IWUSR);
            ec.clear();
            fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        }
    }
    if (ec)
        return WinErrorFromErrno(ec.value());
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(AT_FDCWD, to.c_str(), times, 0);
    return ERROR_SUCCESS;
}

// Dispatches on the entry's own type: a symlink is recreated with the same target, and a regular
// file is copied with its times. A folder is created or reused and filled recursively. The
// callback sees each folder entry but not `from` itself.
DWORD Copy(const fs::path& from, const fs::path& to, const CopyCallback& beforeEach) {
    struct stat st {};
    if (::lstat(from.c_str(), &st) != 0)
        return LastError();
    if (S_ISLNK(st.st_mode)) {
        std::error_code ec;
        fs::path target = fs::read_symlink(from, ec);
        if (ec)
            return WinErrorFromErrno(ec.value());
        fs::remove(to, ec);
        fs::create_symlink(target, to, ec);
        return ec ? WinErrorFromErrno(ec.value()) : ERROR_SUCCESS;
    }
    if (S_ISREG(st.st_mode))
        return CopyFileKeepingTime(from, to, st);
    if (!S_ISDIR(st.st_mode))
        return ERROR_SUCCESS;  // devices, pipes and sockets stay behind

    struct stat existing {};
    // An existing folder is merged into; a new one gets owner rwx added so it can be filled.
    if (::lstat(to.c_str(), &existing) == 0) {
        if (!S_ISDIR(existing.st_mode))
            return ERROR_ALREADY_EXISTS;
    } else if (::mkdir(to.c_str(), (st.st_mode & 07777) | S_IRWXU) != 0) {
        return errno == ENOENT ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(errno);
    }
    std::error_code ec;
    for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
        if (beforeEach && !beforeEach(it->path()))
            return ERROR_CANCELLED;
        DWORD r = Copy(it->path(), to / it->path().filename(), beforeEach);
        if (r != ERROR_SUCCESS)
            return r;
    }
    return ec ? WinErrorFromErrno(ec.value()) : ERROR_SUCCESS;
}

// '?' takes one character and '*' any run. On a mismatch the scan returns to just after the last
// '*' and lets it take one more name character. For example, with "ab.txt" against "*.txt", '.'
// fails at 'a' and at 'b', and from n 2 the rest matches.
bool MatchOne(const std::u16string& name, const std::u16string& spec) {
    if (spec == u"*.*" || spec == u"*")
        return true;
    size_t n = 0, s = 0, starS = std::u16string::npos, starN = 0;
    while (n < name.size()) {
        if (s < spec.size() && (spec[s] == u'?' || spec[s] == name[n])) {
            ++n, ++s;
        } else if (s < spec.size() && spec[s] == u'*') {
            starS = s++;
            starN = n;
        } else if (starS != std::u16string::npos) {
            s = starS + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (s < spec.size() && spec[s] == u'*')
        ++s;
    return s == spec.size();
}

}  // namespace

// Uses stat, so a symlink reports its target. A writable regular file ".profile" gives HIDDEN
// alone, while a writable "a.txt" gives 0 and so FILE_ATTRIBUTE_NORMAL.
DWORD GetFileAttributes(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return INVALID_FILE_ATTRIBUTES;
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode)) {
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    } else if (!S_ISREG(st.st_mode)) {
        attributes |= FILE_ATTRIBUTE_SYSTEM;
    }
    if (!(st.st_mode & S_IWUSR))
        attributes |= FILE_ATTRIBUTE_READONLY;
    std::string name = path.filename().string();
    if (!name.empty() && name[0] == '.' && name != "." && name != "..") {
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    }
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

DWORD SetFileAttributes(const fs::path& path, DWORD attributes) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return LastError();
    mode_t mode = st.st_mode & 07777;
    // Only READONLY is looked at. When it is set, all three write bits are cleared; when it is
    // clear, only the owner's write bit is added back.
    mode = (attributes & FILE_ATTRIBUTE_READONLY) ? (mode & ~(S_IWUSR | S_IWGRP | S_IWOTH))
                                                  : (mode | S_IWUSR);
    if (::chmod(path.c_str(), mode) != 0)
        return LastError();
    return ERROR_SUCCESS;
}

bool IsPlainFile(const fs::path& path) {
    DWORD attributes = GetFileAttributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM |
                           FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_ENCRYPTED));
}

DWORD DeleteTree(const fs::path& path) {
    if (path.empty())
        return ERROR_INVALID_PARAMETER;
    return Remove(path);
}

// Empties the folder but keeps it; a missing path or one that is not a folder gives
// ERROR_PATH_NOT_FOUND.
DWORD DeleteFolderContents(const fs::path& folder) {
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return ERROR_PATH_NOT_FOUND;
    }
    OpenUpFolder(folder, st);
    DWORD first = ERROR_SUCCESS;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        DWORD r = Remove(it->path());
        if (first == ERROR_SUCCESS)
            first = r;
    }
    if (ec && first == ERROR_SUCCESS)
        first = WinErrorFromErrno(ec.value());
    return first;
}

DWORD CopyTree(const fs::path& source, const fs::path& target, const CopyCallback& beforeEach) {
    if (source.empty() || target.empty())
        return ERROR_INVALID_PARAMETER;
    std::error_code ec;
    fs::path from = fs::weakly_canonical(source, ec);
    fs::path to = fs::weakly_canonical(target, ec);
    // True when `from` is a prefix of `to` component by component, so copying "/a" into "/a/b" or
    // onto itself is refused.
    if (!ec && std::mismatch(from.begin(), from.end(), to.begin(), to.end()).first == from.end()) {
        return ERROR_INVALID_PARAMETER;  // a folder cannot be copied into itself
    }
    struct stat st {};
    // Copy only asks the callback about folder entries, so a single non-folder source is offered
    // to it here first.
    if (beforeEach && ::lstat(source.c_str(), &st) == 0 && !S_ISDIR(st.st_mode) &&
        !beforeEach(source)) {
        return ERROR_CANCELLED;
    }
    return Copy(source, target, beforeEach);
}

// Patterns are split at ';' and leading spaces are dropped. For example, "x.cpp" against "*.h;
// *.cpp" fails the first pattern and matches the second. An empty spec matches nothing.
bool PathMatchSpec(std::string_view name, std::string_view spec) {
    std::u16string folded = detail::FoldAnsi(name);
    while (!spec.empty()) {
        size_t semi = spec.find(';');
        std::string_view one = spec.substr(0, semi);
        while (!one.empty() && one.front() == ' ')
            one.remove_prefix(1);
        if (!one.empty() && MatchOne(folded, detail::FoldAnsi(one)))
            return true;
        if (semi == std::string_view::npos)
            break;
        spec.remove_prefix(semi + 1);
    }
    return false;
}

}  // namespace plat
