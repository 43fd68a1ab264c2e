// A full disk for a test without filling one: a child process whose files cannot grow past a
// size limit, so that every write beyond it fails as on a full disk.
#ifndef TESTSUPPORT_FULL_DISK_H
#define TESTSUPPORT_FULL_DISK_H

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testsupport {

// Runs `body` in a child whose files cannot grow past `bytes` (a write past it fails with EFBIG
// instead of raising SIGXFSZ). Returns what `body` returned (0 to 255), or -1 when the child
// could not be started or did not end by itself (a crash).
inline int RunOnFullDisk(rlim_t bytes, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, bytes};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace testsupport

#endif  // TESTSUPPORT_FULL_DISK_H
