/*
 * Starts and tracks child processes and lists running ones, mapping POSIX results to Windows-style
 * codes. SnapshotProcesses reads each numeric /proc entry and builds the process id, the parent id
 * and a program name chosen from the executable link and the command line. ChildProcess owns a
 * spawned pid and, where possible, a pidfd. Reap collects the exit status once and caches it, and
 * Wait, ExitCode, Terminate and Reset all go through Reap, so later calls return the cached code
 * instead of calling waitpid again. StartProcess resets the child, spawns with default signal
 * state, and fills pid_ and pidFd_.
 */
#include "platform/process.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "file_util.h"
#include "platform/win_error.h"

// The current environment, passed unchanged to each spawned program.
extern char** environ;

namespace plat {
namespace {

namespace fs = std::filesystem;

// The part after the last '/' or '\' (a Windows program under Wine has a Windows argv[0]).
std::string BaseName(std::string_view path) {
    // For example, "C:\x\prog.exe" gives "prog.exe"; a path with neither separator is returned
    // whole.
    size_t cut = path.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

// Reads a /proc file through ReadWholeFile and ignores its status.
std::string ReadSmallFile(const fs::path& path) {
    std::string text;
    detail::ReadWholeFile(path, &text);
    return text;
}

// The kernel shortens the name in stat to 15 bytes, so a full name is sought among the base names
// of the executable link, argv[0] and argv[1]. The first non-empty one that starts with comm wins,
// otherwise comm itself is returned. Example: comm "very_long_progr" with exe
// ".../very_long_program" gives "very_long_program".
std::string ExeFileName(const fs::path& procDir, const std::string& comm) {
    std::error_code ec;
    std::string exe = fs::read_symlink(procDir / "exe", ec).string();
    const std::string deleted = " (deleted)";
    // The link to an executable that was replaced or removed since the process started ends in "
    // (deleted)"; that suffix is dropped before taking the base name.
    if (exe.size() > deleted.size() && exe.ends_with(deleted))
        exe.resize(exe.size() - deleted.size());
    std::vector<std::string> candidates;
    if (!ec)
        candidates.push_back(BaseName(exe));
    std::string cmdline = ReadSmallFile(procDir / "cmdline");
    // cmdline holds the arguments separated by NUL bytes; text with no NUL is taken whole as
    // argv[0].
    size_t first = cmdline.find('\0');
    candidates.push_back(BaseName(cmdline.substr(0, first)));
    if (first != std::string::npos && first + 1 < cmdline.size()) {
        size_t second = cmdline.find('\0', first + 1);
        candidates.push_back(BaseName(cmdline.substr(first + 1, second - first - 1)));
    }
    for (const std::string& name : candidates) {
        if (!name.empty() && !comm.empty() && name.starts_with(comm))
            return name;
    }
    return comm;
}

// The name lies between the first '(' and the last ')', because a name may itself contain ')' or
// spaces: "42 (a) b) S 1" gives comm "a) b" and parent 1. Returns false when either parenthesis is
// missing or the fields after them don't scan.
bool ParseStat(const std::string& stat, std::string* comm, DWORD* parent) {
    size_t open = stat.find('(');
    size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    *comm = stat.substr(open + 1, close - open - 1);
    // ") S 1234 ..." : state, then the parent's id.
    const char* p = stat.c_str() + close + 1;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(p, " %c %d", &state, &ppid) != 2)
        return false;
    *parent = static_cast<DWORD>(ppid);
    return true;
}

// A normal exit gives its 0–255 status. A signal gives 128 plus its number, so SIGKILL gives 137.
// Anything else gives STILL_ACTIVE.
DWORD StatusToExitCode(int status) {
    if (WIFEXITED(status))
        return static_cast<DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + static_cast<DWORD>(WTERMSIG(status));
    return STILL_ACTIVE;
}

// The descriptor becomes readable when pid exits. It is -1 when the system call is absent or
// fails, and Wait then falls back to sleeping.
int OpenPidFd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace

// Entries whose stat cannot be read or parsed, such as processes that ended during the scan, are
// skipped. The result is sorted by process id, and an unopenable /proc gives an empty list.
std::vector<ProcessEntry> SnapshotProcesses() {
    std::vector<ProcessEntry> entries;
    DIR* dir = ::opendir("/proc");
    if (!dir)
        return entries;
    while (dirent* e = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(e->d_name, &end, 10);
        // Skips non-numeric entries such as "self".
        if (*end != '\0' || pid <= 0)
            continue;
        fs::path procDir = fs::path("/proc") / e->d_name;
        ProcessEntry entry;
        std::string comm;
        if (!ParseStat(ReadSmallFile(procDir / "stat"), &comm, &entry.parentProcessId))
            continue;
        entry.processId = static_cast<DWORD>(pid);
        entry.exeFile = ExeFileName(procDir, comm);
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const ProcessEntry& a, const ProcessEntry& b) {
        return a.processId < b.processId;
    });
    return entries;
}

// Returns an empty path on failure, since read_symlink with an error code returns an empty path
// then.
fs::path ModuleFileName() {
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec);
}

// Returns the file of the loaded module that contains address, made canonical when possible, or
// the name as given when that fails. It is empty when dladdr finds no module.
fs::path ModuleFileNameOf(const void* address) {
    Dl_info info{};
    if (!::dladdr(address, &info) || !info.dli_fname || !*info.dli_fname)
        return {};
    std::string name = info.dli_fname;
    // dladdr reports the main program by a name without '/', so its path is taken from
    // /proc/self/exe instead.
    if (name.find('/') == std::string::npos)
        return ModuleFileName();  // the main program
    std::error_code ec;
    fs::path canonical = fs::weakly_canonical(name, ec);
    return ec ? fs::path(name) : canonical;
}

// --- ChildProcess ---

ChildProcess::~ChildProcess() {
    // A running child is not killed; Reset arranges for its status to be collected.
    Reset();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept {
    *this = std::move(other);
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // Reset ends this object's tracking of its own child first. Other then gets no pid and no
        // pidfd, so its destructor leaves the moved child alone.
        Reset();
        pid_ = other.pid_;
        pidFd_ = other.pidFd_;
        exited_ = other.exited_;
        terminated_ = other.terminated_;
        exitCode_ = other.exitCode_;
        terminateCode_ = other.terminateCode_;
        other.pid_ = -1;
        other.pidFd_ = -1;
        other.exited_ = false;
    }
    return *this;
}

// Returns to the empty state without stopping the child.
void ChildProcess::Reset() {
    // A nonblocking Reap runs first, so a child that has already ended is collected right here.
    if (pid_ > 0 && !exited_ && !Reap(false)) {
        // Still running: somebody must collect its exit status, or it stays a zombie.
        pid_t pid = pid_;
        // The detached thread blocks until the child ends and then discards its status, so the
        // child does not linger as a zombie.
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    if (pidFd_ >= 0)
        ::close(pidFd_);
    pid_ = -1;
    pidFd_ = -1;
    exited_ = false;
    terminated_ = false;
    exitCode_ = STILL_ACTIVE;
}

// block chooses between waiting and a WNOHANG check. waitpid returns 0 for a running child and -1
// on error, for instance when the status was already collected elsewhere; both give false.
bool ChildProcess::Reap(bool block) {
    if (exited_)
        return true;
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != pid_)
        return false;
    exited_ = true;
    // A child ended by Terminate reports the code given there, not 128 plus the signal number.
    exitCode_ = terminated_ ? terminateCode_ : StatusToExitCode(status);
    return true;
}

// Returns WAIT_OBJECT_0, with *exitCode set, when the child ends within timeoutMs. Returns
// WAIT_TIMEOUT otherwise, and WAIT_FAILED with no child or on a failing poll. A zero timeout
// checks only once, because the deadline has already passed when the loop starts.
DWORD ChildProcess::Wait(DWORD timeoutMs, DWORD* exitCode) {
    if (pid_ <= 0)
        return WAIT_FAILED;
    bool done = Reap(false);
    if (!done && timeoutMs == INFINITE) {
        done = Reap(true);
    } else if (!done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        auto pause = std::chrono::milliseconds(1);
        while (!done) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                break;
            // The pidfd turns readable at exit, so poll sleeps until then or until the deadline;
            // an interrupted poll just goes round again.
            if (pidFd_ >= 0) {
                pollfd p{pidFd_, POLLIN, 0};
                int ms = static_cast<int>(std::min<long long>(left.count(), INT_MAX));
                if (::poll(&p, 1, ms) < 0 && errno != EINTR)
                    return WAIT_FAILED;
            } else {
                // Without a pidfd the loop sleeps 1, 2, 4, ... ms, capped at 50 ms and at the time
                // left.
                std::this_thread::sleep_for(std::min(pause, left));
                pause = std::min(pause * 2, std::chrono::milliseconds(50));
            }
            done = Reap(false);
        }
    }
    if (!done)
        return WAIT_TIMEOUT;
    if (exitCode)
        *exitCode = exitCode_;
    return WAIT_OBJECT_0;
}

// Gives STILL_ACTIVE with no child or while it runs, and the cached code once Reap has collected
// it.
DWORD ChildProcess::ExitCode() {
    if (pid_ <= 0)
        return STILL_ACTIVE;
    Reap(false);
    return exitCode_;
}

bool ChildProcess::Terminate(DWORD exitCode) {
    if (pid_ <= 0)
        return false;
    // This nonblocking Reap also collects a child that ended on its own, so its real exit code is
    // kept.
    if (Reap(false))
        return false;  // already ended, as Windows refuses to end it again
    // Recorded before the signal is sent, so the Reap that collects the killed child reports
    // exitCode.
    terminated_ = true;
    terminateCode_ = exitCode;
    return ::kill(pid_, SIGKILL) == 0;
}

// Spawns program with arguments as argv[1..] and records the process in child. A missing working
// directory gives ERROR_DIRECTORY, and a missing program or path component gives
// ERROR_FILE_NOT_FOUND.
DWORD StartProcess(const fs::path& program, const std::vector<std::string>& arguments,
                   const StartOptions& options, ChildProcess* child) {
    if (!child || program.empty())
        return ERROR_INVALID_PARAMETER;
    child->Reset();
    std::error_code ec;
    if (!options.workingDirectory.empty() && !fs::is_directory(options.workingDirectory, ec)) {
        return ERROR_DIRECTORY;
    }
    std::string path = program.string();
    // posix_spawn takes non-const char pointers, so argv points into local copies that stay alive
    // until the spawn returns.
    std::vector<char*> argv;
    argv.push_back(path.data());
    std::vector<std::string> args = arguments;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // addchdir_np is a GNU extension; the directory change happens in the child only.
    if (!options.workingDirectory.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());
    }
    // The program starts with default signal handling and nothing blocked, whatever this
    // process has set up for itself.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // PATH is searched only for a bare name; a name containing '/' is passed as it is.
    bool search = options.searchPath && path.find('/') == std::string::npos;
    int err = search ? posix_spawnp(&pid, path.c_str(), &actions, &attr, argv.data(), environ)
                     : posix_spawn(&pid, path.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) {
        return err == ENOENT || err == ENOTDIR ? ERROR_FILE_NOT_FOUND : WinErrorFromErrno(err);
    }
    child->pid_ = pid;
    // pidFd_ may be -1, and Wait then sleeps between checks instead of polling.
    child->pidFd_ = OpenPidFd(pid);
    return ERROR_SUCCESS;
}

// Blocks until the program ends. A start error is returned unchanged, and a failed wait becomes
// ERROR_INVALID_HANDLE.
DWORD RunProcess(const fs::path& program, const std::vector<std::string>& arguments,
                 const StartOptions& options, DWORD* exitCode) {
    ChildProcess child;
    DWORD r = StartProcess(program, arguments, options, &child);
    if (r != ERROR_SUCCESS)
        return r;
    return child.Wait(INFINITE, exitCode) == WAIT_OBJECT_0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

// Runs exit handlers and flushes streams. Only the low 8 bits reach the parent, so 256 exits as 0.
void ExitProcess(DWORD exitCode) {
    std::exit(static_cast<int>(exitCode & 0xFF));
}

// Works like ExitProcess but calls _exit, so no exit handlers run and no streams are flushed.
void TerminateCurrentProcess(DWORD exitCode) {
    ::_exit(static_cast<int>(exitCode & 0xFF));
}

}  // namespace plat
