/*
 * Runs the sonabrix-devsim emulator and other test programs as child processes. Spawn builds the
 * argument vector and a merged environment and sends stdout and stderr to files. WaitFor polls for
 * the exit and kills the process on timeout. An Emulator gets a scratch root and a unique socket
 * endpoint. Start polls its stderr file until it reports listening, Stop terminates it, and Log
 * and Requests reread that file. RunProgram runs a one-shot program in a fresh scratch folder and
 * returns its exit code and captured output.
 */
#include "emulator.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "testsupport/temp_env.h"

// The process environment that Spawn copies into the child before applying overrides.
extern char** environ;

namespace sonabrix::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that cannot be opened yields empty text, because the copy inserts no characters.
std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Spawns `argv` with stdout and stderr into files and `env` added to the environment.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const fs::path& out, const fs::path& err) {
    // This is a mutable copy, so data() gives the char* pointers that posix_spawn needs, and they
    // stay valid until the call returns.
    std::vector<std::string> all = args;
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    // `env` entries replace inherited ones of the same name.
    auto nameOf = [](const std::string& e) { return e.substr(0, e.find('=') + 1); };
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : env)
            replaced = replaced || nameOf(x) == nameOf(entry);
        if (!replaced)
            envStrings.push_back(entry);
    }
    // Overrides are appended after the kept inherited entries.
    for (const std::string& e : env)
        envStrings.push_back(e);
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Descriptors 1 and 2 are opened on the given files, truncated and owner-only, before the
    // program starts.
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    // posix_spawn takes argv[0] as a path without searching PATH, so callers must pass a full
    // path.
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Exit code, or -1 when it did not end in time (it is killed then).
int WaitFor(pid_t pid, int limitMs) {
    // The process is polled every 5 ms until the deadline instead of blocking in waitpid.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (std::chrono::steady_clock::now() < end) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(5ms);
    }
    // After a timeout, the child is killed and then reaped with a blocking wait, so no zombie is
    // left.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
}

std::string Devsim() {
    return (testsupport::BinDir() / "sonabrix-devsim").string();
}

}  // namespace

Emulator::Emulator() : dir_(testsupport::ScratchDir("devsim")), root_(dir_ / "root") {
    // Unix socket paths are short: keep the socket in the runtime folder.
    static int counter = 0;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    endpoint_ = "unix:";
    endpoint_.append(run ? run : "/tmp").append("/dict-").append(std::to_string(getpid()));
    endpoint_.append("-").append(std::to_string(++counter)).append(".sock");
}

Emulator::~Emulator() {
    Stop();
}

bool Emulator::Start(const std::vector<std::string>& args) {
    std::vector<std::string> all = {Devsim(),     "--root",  root_.string(),
                                    "--endpoint", endpoint_, "-v"};
    all.insert(all.end(), args.begin(), args.end());
    // Stderr goes to "err", which Log and Requests read back; no environment overrides are given.
    pid_ = Spawn(all, {}, dir_ / "out", dir_ / "err");
    if (pid_ <= 0)
        return false;
    // Polls up to 3000 times at 5 ms, about 15 seconds. If the process exits first, pid_ is
    // cleared. On timeout pid_ stays set, so Stop and the destructor still end a process that
    // never reported readiness.
    for (int i = 0; i < 3000; ++i) {
        if (Log().find("listening on") != std::string::npos)
            return true;
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

void Emulator::Stop() {
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    if (WaitFor(pid_, 10000) < 0)
        kill(pid_, SIGKILL);
    // Clearing pid_ makes later Stop calls, including the one in the destructor, do nothing.
    pid_ = -1;
}

int Emulator::Control(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"ctl", "--root", root_.string()};
    all.insert(all.end(), args.begin(), args.end());
    // The control command is a separate run to completion under RunProgram's default limit. It is
    // given the root folder, not the endpoint.
    return RunProgram("sonabrix-devsim", all, {}, nullptr, nullptr);
}

int Emulator::SeedSample() {
    return RunProgram("sonabrix-devsim", {"seed-sample", "--root", root_.string()}, {}, nullptr,
                      nullptr);
}

std::string Emulator::Log() const {
    // The whole stderr file is reread on each call, so the result grows as the emulator logs.
    return ReadAll(dir_ / "err");
}

std::vector<std::string> Emulator::Requests() const {
    std::vector<std::string> out;
    std::istringstream in(Log());
    std::string line;
    while (std::getline(in, line)) {
        // Only lines with "] " before " -> " count as requests. The text between them is the
        // request.
        auto open = line.find("] ");
        auto arrow = line.find(" -> ");
        if (open == std::string::npos || arrow == std::string::npos || arrow < open)
            continue;
        std::string what = line.substr(open + 2, arrow - open - 2);
        // Keep the operation and its quoted name only.
        std::string op = what.substr(0, what.find(' '));
        auto q1 = what.find('"');
        auto q2 = what.rfind('"');
        if (q1 != std::string::npos && q2 > q1)
            op.append(" ").append(what, q1, q2 - q1 + 1);
        out.push_back(op);
    }
    return out;
}

int RunProgram(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& env, std::string* out, std::string* err,
               int limitMs) {
    fs::path dir = testsupport::ScratchDir("run");
    // A bare name is looked up in the build's bin folder; anything containing '/' is used as
    // given.
    fs::path path = program.find('/') == std::string::npos ? testsupport::BinDir() / program
                                                           : fs::path(program);
    std::vector<std::string> all = {path.string()};
    all.insert(all.end(), args.begin(), args.end());
    // Each run writes its out and err files into a new scratch folder, so concurrent or repeated
    // runs do not mix output.
    pid_t pid = Spawn(all, env, dir / "out", dir / "err");
    if (pid <= 0)
        return -1;
    // On timeout rc is -1, but whatever the program wrote is still read back.
    int rc = WaitFor(pid, limitMs);
    if (out)
        *out = ReadAll(dir / "out");
    if (err)
        *err = ReadAll(dir / "err");
    return rc;
}

}  // namespace sonabrix::testing
