// The sonabrix-devsim program itself: command line, endpoints, signals, ls, ctl.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "obex/packet.h"
#include "test_client.h"
#include "testsupport/temp_env.h"

// posix_spawn takes the environment from this, so the child sees any setenv the test made before
// Start.
extern char** environ;

namespace devsim::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One run of the program with its output in files.
class Program {
  public:
    // Each run has its own scratch folder, so the "out" and "err" files of different runs never
    // mix.
    Program() : dir_(testsupport::ScratchDir("program")) {}
    // A child that is still running when the object goes is killed and reaped; pid_ is -1 once it
    // has been reaped, so nothing is killed twice.
    ~Program() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool Start(const std::vector<std::string>& args) {
        // argv[0] is the full path to the binary, because posix_spawn does no PATH search.
        std::vector<std::string> all = {(testsupport::BinDir() / "sonabrix-devsim").string()};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        // argv points into the strings held in `all`, so `all` has to live until posix_spawn
        // returns.
        for (auto& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // In the child, stdout and stderr go to truncated files readable only by the owner; Out
        // and Err read them back at any time.
        posix_spawn_file_actions_addopen(&fa, 1, (dir_ / "out").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, (dir_ / "err").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int rc = posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        return rc == 0;
    }

    // Exit code, or -1 when it did not end in time (then it is killed).
    int Wait(std::chrono::milliseconds limit = 20s) {
        // Polls with WNOHANG every 10 ms. A run ended by a signal gives 128 plus the signal
        // number, so SIGKILL (9) gives 137. On a time-out pid_ stays set, and the destructor kills
        // the child.
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }

    // Waits until the server reports that it listens (or ends).
    bool WaitListening() {
        // Watches stderr for "listening on" every 10 ms for about ten seconds. If the child exits
        // first it is reaped here and pid_ is cleared, so the caller gets false at once rather
        // than after the time-out.
        for (int i = 0; i < 1000; ++i) {
            if (Err().find("listening on") != std::string::npos)
                return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    // Only meaningful while the child runs; after a reap pid_ is -1.
    void Signal(int sig) { kill(pid_, sig); }
    std::string Out() const { return ReadAll(dir_ / "out"); }
    std::string Err() const { return ReadAll(dir_ / "err"); }

  private:
    fs::path dir_;
    pid_t pid_ = -1;
};

// Runs to completion; the exit code.
int RunProgram(const std::vector<std::string>& args, std::string* out = nullptr,
               std::string* err = nullptr) {
    Program p;
    if (!p.Start(args))
        return -1;
    // This is -1 when the run outlasts Wait's 20 s; whatever output there is still gets read.
    int rc = p.Wait();
    if (out)
        *out = p.Out();
    if (err)
        *err = p.Err();
    return rc;
}

// A fresh path in the runtime folder (tests may run repeatedly in one process).
std::string RuntimePath(const std::string& name) {
    // The static counter keeps repeated runs in one process from reusing a name, for example
    // "1-env.sock", then "2-env.sock".
    static int counter = 0;
    return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/" + std::to_string(++counter) + "-" +
           name;
}

// Binding port 0 on loopback lets the kernel pick a free port, and getsockname reads it back. The
// socket is closed before returning so that the program can bind that port itself.
uint16_t FreeTcpPort() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    close(fd);
    return ntohs(sa.sin_port);
}

// A "one-line" message means exactly one '\n' in the text.
size_t Lines(const std::string& s) {
    return static_cast<size_t>(std::count(s.begin(), s.end(), '\n'));
}

TEST(Program, HelpNamesCommandsOptionsAndTheProductSetting) {
    std::string out;
    ASSERT_EQ(RunProgram({"--help"}, &out), 0);
    for (const char* word : {"ls", "ctl", "seed-sample", "--endpoint", "--no-model", "--chunk",
                             "--latency", "--bandwidth", "--ng-once", "--silence", "--drop-after",
                             "--card-removed-after", "SONABRIX_DEVICE"}) {
        EXPECT_NE(out.find(word), std::string::npos) << word;
    }
    std::string err;
    // An unknown option exits with 1 and prints a single line on stderr.
    EXPECT_EQ(RunProgram({"--frobnicate"}, nullptr, &err), 1);
    EXPECT_EQ(Lines(err), 1u) << err;
}

TEST(Program, ServesOnLoopbackTcpAndStopsCleanlyOnSigterm) {
    fs::path root = testsupport::ScratchDir("prog-root");
    std::string endpoint = "tcp:127.0.0.1:" + std::to_string(FreeTcpPort());
    Program p;
    // "-v" makes the program log every request on stderr, which is where the setpath entry checked
    // below comes from.
    ASSERT_TRUE(p.Start({"--endpoint", endpoint, "--root", root.string(), "-v"}));
    ASSERT_TRUE(p.WaitListening()) << p.Err();
    TestClient c;
    ASSERT_TRUE(c.Open(endpoint));
    ASSERT_TRUE(c.Connect());
    EXPECT_EQ(c.SetPath("\\_INTERNAL_00\\SOUND"), obex::kRspSuccess);
    p.Signal(SIGTERM);
    // SIGTERM ends the program with exit code 0 and a "stopped" line.
    EXPECT_EQ(p.Wait(), 0);
    std::string err = p.Err();
    EXPECT_NE(err.find("setpath \"\\_INTERNAL_00\\SOUND\""), std::string::npos) << err;
    EXPECT_NE(err.find("stopped"), std::string::npos) << err;
}

TEST(Program, UnixEndpointFromTheEnvironmentAndSocketRemovedOnSigint) {
    std::string path = RuntimePath("env.sock");
    fs::path data = testsupport::ScratchDir("xdg-data");
    // The variables only need to hold while the child is spawned, because it copies environ then;
    // they are put back right after so that later tests see the originals.
    setenv("SONABRIX_DEVICE", ("unix:" + path).c_str(), 1);
    // XDG_DATA_HOME must be set in the test environment, since its value is copied into a
    // std::string here.
    std::string oldData = std::getenv("XDG_DATA_HOME");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    Program p;
    bool started = p.Start({});
    unsetenv("SONABRIX_DEVICE");
    setenv("XDG_DATA_HOME", oldData.c_str(), 1);
    ASSERT_TRUE(started);
    ASSERT_TRUE(p.WaitListening()) << p.Err();
    EXPECT_TRUE(fs::exists(path));
    // The default storage folder, made with empty media.
    EXPECT_TRUE(fs::is_directory(data / "sonabrix" / "devsim" / "_INTERNAL_00" / "SOUND"));
    EXPECT_TRUE(fs::is_directory(data / "sonabrix" / "devsim" / "_SD_00" / "SOUND"));
    // On SIGINT the program exits with 0 and removes its socket file.
    p.Signal(SIGINT);
    EXPECT_EQ(p.Wait(), 0);
    EXPECT_FALSE(fs::exists(path));
}

TEST(Program, BusyOrBadEndpointsGiveOneLineErrors) {
    fs::path root = testsupport::ScratchDir("prog-root");
    std::string endpoint = "unix:" + RuntimePath("busy.sock");
    Program first;
    // This first emulator holds both the endpoint and root while the cases run; each case must
    // fail on its own without disturbing it.
    ASSERT_TRUE(first.Start({"--endpoint", endpoint, "--root", root.string()}));
    ASSERT_TRUE(first.WaitListening()) << first.Err();

    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    fs::path other = testsupport::ScratchDir("prog-root");
    std::string plainFile = RuntimePath("plain-file");
    std::ofstream(plainFile) << "not a socket";
    // Every case must exit with 1 and print one line that contains its phrase. The second case
    // uses a fresh endpoint on the same root, so the root is what is already in use.
    const Case cases[] = {
        {{"--endpoint", endpoint, "--root", other.string()}, "is busy"},
        {{"--endpoint", "unix:" + RuntimePath("x.sock"), "--root", root.string()},
         "in use by another sonabrix-devsim"},
        {{"--endpoint", "nonsense", "--root", other.string()}, "bad endpoint"},
        {{"--endpoint", "tcp:192.168.1.1:5000", "--root", other.string()}, "loopback"},
        {{"--endpoint", "tty:/dev/ttyS0", "--root", other.string()}, "unix: or tcp:"},
        {{"--endpoint", "unix:" + plainFile, "--root", other.string()}, "not a socket"},
    };
    for (const auto& c : cases) {
        std::string err;
        EXPECT_EQ(RunProgram(c.args, nullptr, &err), 1) << c.says;
        EXPECT_EQ(Lines(err), 1u) << err;
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
    // The program must not replace or remove a plain file that sits on the socket path.
    EXPECT_EQ(ReadAll(plainFile), "not a socket");
    // The first emulator still serves.
    TestClient c;
    ASSERT_TRUE(c.Open(endpoint));
    EXPECT_TRUE(c.Connect());
}

TEST(Program, RefusesARuntimeFolderOpenToOthers) {
    // Without XDG_RUNTIME_DIR the folder is /tmp/sonabrix-<uid>, which anybody could make first.
    const std::string oldRuntime = std::getenv("XDG_RUNTIME_DIR");
    const fs::path runtime = testsupport::ScratchDir("open-runtime");
    fs::create_directory(runtime / "sonabrix");
    // These bits give mode 0755, the exact value the error message must quote.
    fs::permissions(runtime / "sonabrix", fs::perms::owner_all | fs::perms::group_read |
                                              fs::perms::group_exec | fs::perms::others_read |
                                              fs::perms::others_exec);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    std::string err;
    const int rc =
        RunProgram({"--root", testsupport::ScratchDir("prog-root").string()}, nullptr, &err);
    setenv("XDG_RUNTIME_DIR", oldRuntime.c_str(), 1);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(Lines(err), 1u) << err;
    EXPECT_NE(err.find((runtime / "sonabrix").string() + " is open to other users (mode 0755"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("pose as the dictionary"), std::string::npos) << err;
    // The program gives up before it creates the socket in that folder.
    EXPECT_FALSE(fs::exists(runtime / "sonabrix" / "dictionary.sock"));
}

TEST(Program, StaleSocketFileIsReplaced) {
    std::string path = RuntimePath("stale.sock");
    {
        // Binding creates the socket file, and closing leaves it in place with nothing listening.
        // The program must take this stale file over rather than report the endpoint busy.
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un sa{};
        sa.sun_family = AF_UNIX;
        std::strcpy(sa.sun_path, path.c_str());
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
        close(fd);  // the file stays, nothing listens
    }
    Program p;
    ASSERT_TRUE(p.Start(
        {"--endpoint", "unix:" + path, "--root", testsupport::ScratchDir("prog-root").string()}));
    ASSERT_TRUE(p.WaitListening()) << p.Err();
    TestClient c;
    ASSERT_TRUE(c.Open("unix:" + path));
    EXPECT_TRUE(c.Connect());
}

TEST(Program, SeedSampleLsAndCtl) {
    fs::path root = testsupport::ScratchDir("prog-root");
    std::string out, err;
    ASSERT_EQ(RunProgram({"seed-sample", "--root", root.string()}, &out, &err), 0) << err;
    ASSERT_EQ(RunProgram({"ls", "--root", root.string()}, &out, &err), 0) << err;
    // 67108864 bytes is 64 MiB; the free amount after it is not checked.
    EXPECT_NE(out.find("Internal memory \\_INTERNAL_00: total 67108864 bytes, free "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("  CD002  英语听力 第一册"), std::string::npos) << out;
    EXPECT_NE(out.find("  CD001  中国民乐合集"), std::string::npos) << out;

    // ls on a missing root exits with 1 and leaves the folder uncreated.
    EXPECT_EQ(RunProgram({"ls", "--root", (root / "none").string()}, nullptr, &err), 1);
    EXPECT_NE(err.find("no emulator storage"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(root / "none"));

    // Without a running emulator on that root, ctl exits with 1.
    EXPECT_EQ(RunProgram({"ctl", "--root", root.string()}, nullptr, &err), 1);
    EXPECT_NE(err.find("no sonabrix-devsim is running"), std::string::npos) << err;

    Program p;
    ASSERT_TRUE(
        p.Start({"--endpoint", "unix:" + RuntimePath("ctl.sock"), "--root", root.string()}));
    ASSERT_TRUE(p.WaitListening()) << p.Err();
    // The ctl reply echoes the state after the change: the card is removed, and a one-shot NG is
    // armed for "get:_Model".
    ASSERT_EQ(
        RunProgram({"ctl", "--root", root.string(), "--no-card", "--ng", "get:_Model"}, &out, &err),
        0)
        << err;
    EXPECT_NE(out.find("card: removed"), std::string::npos) << out;
    EXPECT_NE(out.find("ng: get:_Model"), std::string::npos) << out;
    // A latency value that does not parse makes ctl exit with 1.
    EXPECT_EQ(RunProgram({"ctl", "--root", root.string(), "--latency", "x"}, &out, &err), 1);
    ASSERT_EQ(RunProgram({"ls", "--root", root.string()}, &out, &err), 0);
    // A separate ls run sees the removed card, so the change ctl made is visible through the
    // storage folder.
    EXPECT_NE(out.find("Memory card \\_SD_00: not inserted"), std::string::npos) << out;
    // Seeding needs the storage to itself.
    EXPECT_EQ(RunProgram({"seed-sample", "--root", root.string()}, nullptr, &err), 1);
    EXPECT_NE(err.find("in use"), std::string::npos) << err;
}

}  // namespace
}  // namespace devsim::testing
