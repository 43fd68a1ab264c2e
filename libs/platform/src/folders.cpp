/*
 * Maps the Windows folder layout onto this system's per-user folders. Each drive letter becomes a
 * folder "drive_<letter>" under PlatformRoot, which is chosen from environment variables with
 * fallbacks, so the Windows and system directories resolve under drive_c while their Name variants
 * give the fixed Windows spellings. MapWindowsPath splits a Windows path, collapses "." and "..",
 * and adopts, component by component, the spelling that a case-insensitive match already has on
 * disk. Temporary names follow the prefix-plus-hex-number pattern, and the private-folder checks
 * insist on a real directory of the caller's user that is closed to everyone else.
 */
#include "platform/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "file_util.h"
#include "platform/codepage.h"
#include "platform/win_error.h"
#include "text_fold.h"

namespace plat {
namespace fs = std::filesystem;

namespace {

// A variable that is unset and one that is set to "" both give nullptr, so callers fall through to
// their next choice.
const char* NonEmptyEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// The name of the entry of `dir` that `name` means on Windows: `name` itself when it exists,
// else the one entry that differs from it only in case; "" when there is none.
std::string SpellingOnDisk(const fs::path& dir, const std::string& name) {
    // symlink_status is used so that a dangling link still counts as an entry under the exact
    // name. An error only leaves ec set, and the code falls through to the listing.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(dir / name, ec)))
        return name;
    std::u16string wanted = detail::FoldAnsi(name);
    std::string found;
    // If the folder can't be opened, ec is set, the loop never runs and "" is returned. A
    // candidate's name is compared by its FoldAnsi form.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string candidate = it->path().filename().string();
        if (detail::FoldAnsi(candidate) == wanted) {
            if (!found.empty())
                return "";  // ambiguous: leave the name as written
            found = candidate;
        }
    }
    return found;
}

}  // namespace

fs::path RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return fs::path(runtime) / "sonabrix";
    return fs::path("/tmp") / ("sonabrix-" + std::to_string(::getuid()));
}

DWORD CheckPrivateFolder(const fs::path& folder, std::string* why) {
    struct stat st {};
    // lstat, not stat, is used, so a symbolic link is reported as "is not a folder" rather than
    // followed to its target.
    if (::lstat(folder.c_str(), &st) != 0) {
        if (why)
            *why = folder.string() + ": " + std::strerror(errno);
        return errno == ENOENT ? ERROR_PATH_NOT_FOUND : WinErrorFromErrno(errno);
    }
    std::string problem;
    // The checks run in order, and only the first one that fails is reported in *why.
    if (!S_ISDIR(st.st_mode)) {
        problem = "is not a folder";
    } else if (st.st_uid != ::getuid()) {
        problem = "belongs to user id " + std::to_string(st.st_uid) + ", not to you (" +
                  std::to_string(::getuid()) + ")";
    } else if ((st.st_mode & 0077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        problem = std::string("is open to other users (mode ") + mode + ", must be 0700)";
    }
    if (problem.empty())
        return ERROR_SUCCESS;
    if (why)
        *why = folder.string() + " " + problem;
    return ERROR_ACCESS_DENIED;
}

DWORD PreparePrivateFolder(const fs::path& folder) {
    // The 0700 mode applies only to folders created here. An existing folder keeps its mode, so
    // the check that follows is what rejects a loose folder that already existed.
    const DWORD made = detail::CreateDirectories(folder, 0700);
    if (made != ERROR_SUCCESS)
        return made;
    return CheckPrivateFolder(folder);
}

fs::path PlatformRoot() {
    if (const char* root = NonEmptyEnv("SONABRIX_PLATFORM_ROOT"))
        return root;
    if (const char* config = NonEmptyEnv("XDG_CONFIG_HOME")) {
        return fs::path(config) / "sonabrix" / "platform";
    }
    const char* home = NonEmptyEnv("HOME");
    // Without HOME, the root falls back to "/.config/...".
    return fs::path(home ? home : "/") / ".config" / "sonabrix" / "platform";
}

fs::path LocalAppDataFolder() {
    if (const char* data = NonEmptyEnv("XDG_DATA_HOME"))
        return data;
    if (const char* home = NonEmptyEnv("HOME"))
        return fs::path(home) / ".local" / "share";
    // Returns an empty path when neither variable is set, and callers must take it as no folder.
    return {};
}

fs::path GetTempPath() {
    if (const char* tmp = NonEmptyEnv("TMPDIR"))
        return tmp;
    return "/tmp";
}

unsigned GetTempFileName(const fs::path& folder, std::string_view prefix, unsigned unique,
                         fs::path* result, DWORD* error) {
    auto fail = [&](DWORD code) {
        if (error)
            *error = code;
        return 0u;
    };
    if (!result || folder.empty())
        return fail(ERROR_INVALID_PARAMETER);
    // Three characters, not three bytes: a two-byte ANSI character counts once.
    size_t cut = 0;
    // For example, the prefix "abcdef" gives the stem "abc". A lead byte followed by its trail
    // byte counts once, and a lead byte at the very end counts alone.
    for (int chars = 0; chars < 3 && cut < prefix.size(); ++chars) {
        bool lead = IsDBCSLeadByte(static_cast<BYTE>(prefix[cut])) && cut + 1 < prefix.size();
        cut += lead ? 2 : 1;
    }
    std::string stem(prefix.substr(0, cut));
    auto nameFor = [&](unsigned number) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", number);
        return folder / (stem + hex + ".tmp");
    };

    // A number chosen by the caller is only formatted from its low 16 bits. No file is created and
    // the name is not checked.
    if (unique != 0) {
        *result = nameFor(unique & 0xFFFF);
        if (error)
            *error = ERROR_SUCCESS;
        return unique;
    }

    auto now = std::chrono::steady_clock::now().time_since_epoch();
    // Starting from the steady clock spreads callers across 1..0xFFFF. Zero is skipped because a
    // zero return means failure.
    unsigned start =
        static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()) &
        0xFFFF;
    if (start == 0)
        start = 1;
    unsigned number = start;
    do {
        fs::path candidate = nameFor(number);
        // O_EXCL makes create-if-absent a single step, so two processes never claim the same
        // number. The empty file is left behind to hold the name.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            *result = candidate;
            if (error)
                *error = ERROR_SUCCESS;
            return number;
        }
        // Only a name clash moves on to the next number. A missing folder or any other error stops
        // the search at once.
        if (errno != EEXIST) {
            return fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                            : WinErrorFromErrno(errno));
        }
        // The number wraps from 0xFFFF back to 1. After one lap of 65535 names that are all taken,
        // the call fails with ERROR_FILE_EXISTS.
        number = number == 0xFFFF ? 1 : number + 1;
    } while (number != start);
    return fail(ERROR_FILE_EXISTS);
}

fs::path DriveFolder(char letter) {
    // The letter is folded to lower case so "C" and "c" name one folder. Anything other than a
    // letter gives an empty path.
    if (letter >= 'A' && letter <= 'Z')
        letter = static_cast<char>(letter - 'A' + 'a');
    if (letter < 'a' || letter > 'z')
        return {};
    return PlatformRoot() / (std::string("drive_") + letter);
}

fs::path GetWindowsDirectory() {
    return DriveFolder('c') / "windows";
}

fs::path GetSystemDirectory() {
    return GetWindowsDirectory() / "system32";
}

std::string GetWindowsDirectoryName() {
    return "C:\\Windows";
}

std::string GetSystemDirectoryName() {
    return "C:\\Windows\\system32";
}

fs::path MapWindowsPath(std::string_view path) {
    auto isSep = [](char c) { return c == '\\' || c == '/'; };
    bool hasDrive = path.size() >= 2 && path[1] == ':' &&
                    ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    char drive = hasDrive ? path[0] : 'c';
    std::string_view rest = hasDrive ? path.substr(2) : path;
    // A path that starts with two separators (UNC or device form) has no mapping here and gives an
    // empty path.
    if (!hasDrive && rest.size() >= 2 && isSep(rest[0]) && isSep(rest[1]))
        return {};
    // "X:name" (drive-relative) is taken as relative to the drive's root: this system has no
    // per-drive current folder.
    bool rooted = hasDrive || (!rest.empty() && isSep(rest[0]));

    // Split into components. A backslash byte can be the second byte of a two-byte character
    // (Shift-JIS), so the scan steps over whole characters.
    std::vector<std::string> parts;
    size_t i = 0;
    // The "<=" lets the loop handle the component after the last separator, even an empty one.
    // Setting i to j + 1 then passes the size and ends the loop.
    while (i <= rest.size()) {
        size_t j = i;
        while (j < rest.size() && !isSep(rest[j])) {
            j += (IsDBCSLeadByte(static_cast<BYTE>(rest[j])) && j + 1 < rest.size()) ? 2 : 1;
        }
        std::string part(rest.substr(i, j - i));
        // ".." drops the previous real component. In a rooted path, extra ".." stop at the drive
        // root, while a relative path keeps its leading ones. For example, "C:\a\..\..\b" gives
        // drive_c/b, and "..\x" stays "../x".
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") {
                parts.pop_back();
            } else if (!rooted) {
                parts.push_back(part);
            }
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }

    fs::path result = rooted ? DriveFolder(drive) : fs::path();
    // Once a component is missing, the later ones can't exist either, so they are appended as
    // written and no more folders are listed. A ".." component also ends the lookups.
    bool onDisk = true;  // every component so far exists
    for (const std::string& part : parts) {
        if (onDisk && part != "..") {
            std::string actual = SpellingOnDisk(result.empty() ? fs::path(".") : result, part);
            onDisk = !actual.empty();
            result /= onDisk ? actual : part;
        } else {
            result /= part;
        }
    }
    // An empty relative result becomes "." so that callers still get a usable path.
    if (!rooted && result.empty())
        result = ".";
    return result;
}

}  // namespace plat
