// Processes: the snapshot of running programs, the own module's file name, starting a program
// and waiting for its exit code, and ending the own process.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/win_types.h"

namespace plat {

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;  // WAIT_TIMEOUT is in win_error.h
inline constexpr DWORD STILL_ACTIVE = 259;

// One entry of a process snapshot (PROCESSENTRY32).
struct ProcessEntry {
    DWORD processId = 0;
    DWORD parentProcessId = 0;
    // The executable's file name as the program was started, e.g. "wmplayer.exe": the name of
    // the executable file, or, when the process runs an interpreter or a loader (a script, a
    // Windows program under Wine, a renamed link), the name it was started by - the first of
    // the executable, argv[0] and argv[1] whose file name begins with the kernel's 15-byte
    // process name - and that process name when none does (kernel threads).
    std::string exeFile;
};

// All processes that can be seen in /proc, in increasing process id order.
std::vector<ProcessEntry> SnapshotProcesses();

// GetModuleFileName(nullptr): the running executable's path.
std::filesystem::path ModuleFileName();
// The executable or shared library that contains `address` (a function or variable of it).
std::filesystem::path ModuleFileNameOf(const void* address);

struct StartOptions {
    std::filesystem::path workingDirectory;  // empty: the caller's current folder
    bool searchPath = false;                 // look a program name without '/' up in $PATH
};

// A started program. Destroying the object does not end the program; it is reaped in the
// background once it exits.
class ChildProcess {
  public:
    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Valid() const { return pid_ > 0; }
    DWORD Id() const { return static_cast<DWORD>(pid_); }

    // WaitForSingleObject: WAIT_OBJECT_0 once the program has ended (its exit code in
    // *exitCode), WAIT_TIMEOUT after `timeoutMs` (INFINITE waits for ever), WAIT_FAILED.
    DWORD Wait(DWORD timeoutMs, DWORD* exitCode = nullptr);
    // GetExitCodeProcess: STILL_ACTIVE while the program runs. The exit code is the status
    // the program exited with (0-255), `code` of a Terminate(code), or 128 plus the signal
    // number for a program killed by a signal.
    DWORD ExitCode();
    // TerminateProcess: kills the program (SIGKILL); it then reports `exitCode`.
    bool Terminate(DWORD exitCode);

  private:
    friend DWORD StartProcess(const std::filesystem::path&, const std::vector<std::string>&,
                              const StartOptions&, ChildProcess*);
    bool Reap(bool block);
    void Reset();

    pid_t pid_ = -1;
    int pidFd_ = -1;
    bool exited_ = false;
    bool terminated_ = false;
    DWORD exitCode_ = STILL_ACTIVE;
    DWORD terminateCode_ = 0;
};

// CreateProcess: starts `program` with `arguments` (argv[1]...; argv[0] is the program as
// given) in the caller's environment. ERROR_FILE_NOT_FOUND when the program does not exist,
// ERROR_ACCESS_DENIED when it cannot be executed, ERROR_DIRECTORY for a missing working folder.
DWORD StartProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const StartOptions& options, ChildProcess* child);

// Starts the program and waits for its end; *exitCode as ChildProcess::ExitCode().
DWORD RunProcess(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                 const StartOptions& options, DWORD* exitCode);

// ExitProcess: ends the own process after the usual clean-up (atexit handlers, stream
// flushing). Linux keeps only the low 8 bits of the code.
[[noreturn]] void ExitProcess(DWORD exitCode);
// TerminateProcess on the own process: ends it at once, without any clean-up.
[[noreturn]] void TerminateCurrentProcess(DWORD exitCode);

}  // namespace plat
