// Processes: executable names in the snapshot, starting programs and their exit codes, the own
// module's name and ending the own process.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/win_error.h"
#include "testsupport/temp_env.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

// Linear search for a pid; null if absent. The pointer points into entries, so it is valid only
// while that vector lives.
const ProcessEntry* FindPid(const std::vector<ProcessEntry>& entries, DWORD pid) {
    for (const ProcessEntry& e : entries) {
        if (e.processId == pid)
            return &e;
    }
    return nullptr;
}

// Returns the whole file as bytes.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

TEST(ProcessSnapshot, ListsThisProcessByItsExecutableName) {
    std::vector<ProcessEntry> entries = SnapshotProcesses();
    const ProcessEntry* self = FindPid(entries, static_cast<DWORD>(getpid()));
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->exeFile, ModuleFileName().filename().string());
    EXPECT_EQ(self->parentProcessId, static_cast<DWORD>(getppid()));
    // pid 1 always exists on Linux, so a snapshot without it would be incomplete.
    EXPECT_NE(FindPid(entries, 1), nullptr);
}

// However a "wmplayer.exe" is started - a real executable file, a link to another program or
// a script run by an interpreter - the snapshot names it as it was started.
TEST(ProcessSnapshot, NamesProgramsAsTheyWereStarted) {
    fs::path dir = testsupport::ScratchDir("snapshot");
    fs::path copy = dir / "copy" / "wmplayer.exe";
    fs::path link = dir / "link" / "wmplayer.exe";
    fs::path script = dir / "script" / "wmplayer.exe";
    fs::path longLink = dir / "long" / "a-rather-long-player-name.exe";
    for (const fs::path& p : {copy, link, script, longLink})
        fs::create_directories(p.parent_path());
    // A real copy, two symbolic links and a script; the long link checks that a long name is
    // reported in full.
    fs::copy_file("/bin/sleep", copy);
    fs::create_symlink("/bin/sleep", link);
    fs::create_symlink("/bin/sleep", longLink);
    // The shell stays the script's process; it sleeps in short steps so that nothing lingers
    // long after it is killed.
    std::ofstream(script) << "#!/bin/sh\nwhile :; do sleep 1; done\n";
    fs::permissions(script, fs::perms::owner_all);

    struct Started {
        fs::path program;
        std::string expected;
        ChildProcess child;
    };
    std::vector<Started> started;
    started.push_back({copy, "wmplayer.exe", {}});
    started.push_back({link, "wmplayer.exe", {}});
    started.push_back({longLink, "a-rather-long-player-name.exe", {}});
    started.push_back({script, "wmplayer.exe", {}});
    for (Started& s : started) {
        // Each gets the argument 30: sleep 30 for the binaries, an unused argument for the script.
        ASSERT_EQ(StartProcess(s.program, {"30"}, {}, &s.child), ERROR_SUCCESS) << s.program;
    }

    // Give the programs a moment to be exec()ed; a generous limit only guards a stuck run.
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::vector<ProcessEntry> entries = SnapshotProcesses();
        bool all = true;
        for (const Started& s : started) {
            const ProcessEntry* e = FindPid(entries, s.child.Id());
            all = all && e && e->exeFile == s.expected;
        }
        if (all)
            break;
        // 10 ms steps, up to 500 tries: about 5 s before the final check below reports what is
        // still wrong.
        usleep(10000);
    }
    std::vector<ProcessEntry> entries = SnapshotProcesses();
    for (const Started& s : started) {
        const ProcessEntry* e = FindPid(entries, s.child.Id());
        ASSERT_NE(e, nullptr) << s.program;
        EXPECT_EQ(e->exeFile, s.expected) << s.program;
    }

    for (Started& s : started) {
        // The code passed to Terminate, 1, must come back from Wait as the exit code.
        EXPECT_TRUE(s.child.Terminate(1));
        DWORD code = 0;
        EXPECT_EQ(s.child.Wait(INFINITE, &code), WAIT_OBJECT_0);
        EXPECT_EQ(code, 1u);
    }
    // After Wait, the first child no longer appears in a fresh snapshot.
    EXPECT_EQ(FindPid(SnapshotProcesses(), started[0].child.Id()), nullptr);
}

TEST(StartProcess, ExitCodesArgumentsAndWorkingFolder) {
    fs::path dir = testsupport::ScratchDir("start");
    DWORD code = 99;
    // The code from exit 7 comes back as 7.
    ASSERT_EQ(RunProcess("/bin/sh", {"-c", "exit 7"}, {}, &code), ERROR_SUCCESS);
    EXPECT_EQ(code, 7u);

    StartOptions inDir;
    inDir.workingDirectory = dir;
    // "sh" becomes $0; the space, the quotes and the empty last argument each stay one argument,
    // so printf writes a b|, "q"| and a lone |.
    ASSERT_EQ(RunProcess("/bin/sh",
                         {"-c", "pwd > out; printf '%s|' \"$@\" >> out", "sh", "a b", "\"q\"", ""},
                         inDir, &code),
              ERROR_SUCCESS);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(ReadFile(dir / "out"), dir.string() + "\na b|\"q\"||");

    ASSERT_EQ(RunProcess("/bin/sh", {"-c", "kill -9 $$"}, {}, &code), ERROR_SUCCESS);
    // A signal death is reported as 128 plus the signal number, here 137 for SIGKILL.
    EXPECT_EQ(code, 128u + 9u);

    ChildProcess child;
    EXPECT_EQ(StartProcess(dir / "missing.exe", {}, {}, &child), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(child.Valid());
    EXPECT_EQ(StartProcess("sh", {"-c", "exit 3"}, {}, &child), ERROR_FILE_NOT_FOUND)
        << "no PATH search unless asked";
    StartOptions search;
    search.searchPath = true;
    ASSERT_EQ(StartProcess("sh", {"-c", "exit 3"}, search, &child), ERROR_SUCCESS);
    EXPECT_EQ(child.Wait(INFINITE, &code), WAIT_OBJECT_0);
    EXPECT_EQ(code, 3u);
    StartOptions badDir;
    badDir.workingDirectory = dir / "nowhere";
    // A missing working folder fails with ERROR_DIRECTORY; a file without execute permission fails
    // with ERROR_ACCESS_DENIED.
    EXPECT_EQ(StartProcess("/bin/true", {}, badDir, &child), ERROR_DIRECTORY);
    fs::path notExecutable = dir / "data.txt";
    std::ofstream(notExecutable) << "x";
    EXPECT_EQ(StartProcess(notExecutable, {}, {}, &child), ERROR_ACCESS_DENIED);
}

TEST(StartProcess, WaitTimesOutUntilTheProgramEnds) {
    ChildProcess child;
    ASSERT_EQ(StartProcess("/bin/sleep", {"30"}, {}, &child), ERROR_SUCCESS);
    // A 20 ms wait on a 30 s sleep times out, and the exit code reads STILL_ACTIVE while it runs.
    EXPECT_EQ(child.Wait(20), WAIT_TIMEOUT);
    EXPECT_EQ(child.ExitCode(), STILL_ACTIVE);
    EXPECT_TRUE(child.Terminate(5));
    DWORD code = 0;
    EXPECT_EQ(child.Wait(60000, &code), WAIT_OBJECT_0);
    EXPECT_EQ(code, 5u);
    EXPECT_EQ(child.ExitCode(), 5u);
    // Once the program has ended, Terminate refuses with false.
    EXPECT_FALSE(child.Terminate(6)) << "an ended program cannot be ended again";
}

TEST(OwnProcess, ModuleNamesAndEnding) {
    char self[4096] = {};
    // readlink does not terminate its output; the zeroed buffer and the size minus one keep the
    // path terminated.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    EXPECT_EQ(ModuleFileName(), fs::path(self));
    // An address inside the library resolves to the library's own file, not to the executable.
    EXPECT_EQ(ModuleFileNameOf(reinterpret_cast<const void*>(&SnapshotProcesses)).filename(),
              "libsonabrix_platform.so");

    for (bool immediate : {false, true}) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (immediate)
                TerminateCurrentProcess(42);
            // 0x103 cut to its low 8 bits is 3; in the immediate case TerminateCurrentProcess(42)
            // ends the child before this line is reached.
            ExitProcess(0x103);  // only the low 8 bits reach the parent
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), immediate ? 42 : 3);
    }
}

}  // namespace
}  // namespace plat
