// A 74-minute, 20-track disc image sent to the dictionary's internal memory the way
// `sonabrix send --image DISC --yes --json` sends it (the program itself runs, against the
// emulator on its own socket in this process), with the product's waits. Counters: seconds of
// the whole command and of its stages read from the command's own progress events - start-up
// and connect, ripping, encoding, transfer (first to last file) and the end (the pause after
// the transfer, the ripping library's restart, the disconnect) - the megabytes sent and, with a
// bandwidth set on the link, the transfer time against megabytes / bandwidth.
//
//   build/release/bin/bench_send                     both runs
//   build/release/bin/bench_send --benchmark_filter=unlimited
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/settings.h"
#include "bench_disc.h"
#include "platform/registry.h"
#include "server.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

fs::path BinDir() {
    return fs::read_symlink("/proc/self/exe").parent_path();
}

// The installation the command needs: the registry keys and a settings file with one user.
bool Install(const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / sonabrix::kSettingsFileName, std::ios::binary)
        << "[Users]\r\nbench=1\r\n";
    plat::RegKey timeout, retry, paths;
    return timeout.Create(plat::HKEY_LOCAL_MACHINE, sonabrix::kTimeoutKey) == plat::ERROR_SUCCESS &&
           retry.Create(plat::HKEY_LOCAL_MACHINE, sonabrix::kRetryKey) == plat::ERROR_SUCCESS &&
           paths.Create(plat::HKEY_LOCAL_MACHINE, sonabrix::kAppPathsKey) == plat::ERROR_SUCCESS &&
           paths.SetString(sonabrix::kAppPathsValue, folder.string()) == plat::ERROR_SUCCESS;
}

// The emulator on its own thread, serving until destroyed.
class Dictionary {
  public:
    Dictionary(const fs::path& dir, uint64_t bandwidth) {
        devsim::ServerConfig config;
        config.endpoint = "unix:" + (dir / "dict.sock").string();
        config.root = dir / "storage";
        if (bandwidth)
            config.changes.bandwidth = bandwidth;
        endpoint_ = config.endpoint;
        root_ = config.root;
        server_ = std::make_unique<devsim::Server>(config);
        std::string why;
        if (!server_->Start(&why)) {
            std::fprintf(stderr, "emulator: %s\n", why.c_str());
            server_.reset();
            return;
        }
        thread_ = std::thread([this] { server_->Run(); });
    }
    ~Dictionary() {
        if (!server_)
            return;
        server_->Stop();
        thread_.join();
    }
    bool Running() const { return server_ != nullptr; }
    const std::string& Endpoint() const { return endpoint_; }
    // Bytes of every file the title's folder holds.
    uint64_t FolderBytes(const std::string& folder) const {
        uint64_t bytes = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root_ / "_INTERNAL_00" / "SOUND" / folder, ec))
            bytes += e.file_size(ec);
        return bytes;
    }

  private:
    std::unique_ptr<devsim::Server> server_;
    std::thread thread_;
    std::string endpoint_;
    fs::path root_;
};

// The moments the command's JSON events arrived.
struct Moments {
    Clock::time_point spawned, started, firstRip, firstEncode, firstSend, lastSend, sent, exited;
    std::string folder;
    int exitCode = -1;
};

bool Has(const std::string& line, const char* text) {
    return line.find(text) != std::string::npos;
}

// Runs `sonabrix send --image SHEET --yes --json` to its end, reading its events as they come.
Moments RunSend(const fs::path& sheet, const std::string& endpoint) {
    Moments m;
    int out[2];
    if (::pipe(out) != 0)
        return m;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    const std::string program = (BinDir() / "sonabrix").string();
    std::vector<std::string> args = {program, "send", "--image", sheet.string(), "--yes", "--json"};
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    ::setenv("SONABRIX_DEVICE", endpoint.c_str(), 1);
    pid_t pid = -1;
    m.spawned = Clock::now();
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        return m;
    }
    std::FILE* events = ::fdopen(out[0], "r");
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, events)) {
        const auto now = Clock::now();
        const std::string line = buffer;
        if (Has(line, "\"event\": \"start\"")) {
            m.started = now;
        } else if (Has(line, "\"phase\": \"ripping\"")) {
            if (m.firstRip == Clock::time_point{})
                m.firstRip = now;
        } else if (Has(line, "\"phase\": \"encoding\"")) {
            if (m.firstEncode == Clock::time_point{})
                m.firstEncode = now;
        } else if (Has(line, "\"phase\": \"sending\"")) {
            if (m.firstSend == Clock::time_point{})
                m.firstSend = now;
            m.lastSend = now;
        } else if (Has(line, "\"event\": \"sent\"")) {
            m.sent = now;
            const std::size_t at = line.find("\"folder\": \"");
            if (at != std::string::npos)
                m.folder = line.substr(at + 11, 5);
        }
    }
    std::fclose(events);
    int status = 0;
    ::waitpid(pid, &status, 0);
    m.exited = Clock::now();
    m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

// One folder tree, installation and disc for the whole process (the platform keeps its root).
struct Setup {
    bench::Environment env{"bench_send"};
    fs::path sheet = env.root / "disc.cue";
    bool installed = false;
    Setup() {
        bench::WriteDisc(sheet);
        installed = Install(env.root / "install");
    }
};

Setup& Shared() {
    static Setup setup;
    return setup;
}

void BM_SendWholeDisc(benchmark::State& state) {
    const uint64_t bandwidth = static_cast<uint64_t>(state.range(0));
    Setup& setup = Shared();
    if (!setup.installed) {
        state.SkipWithError("cannot write the installation's registry keys");
        return;
    }
    static int runs = 0;
    for (auto _ : state) {
        Dictionary dictionary(setup.env.root / ("dict-" + std::to_string(++runs)), bandwidth);
        if (!dictionary.Running()) {
            state.SkipWithError("the emulator did not start");
            return;
        }
        const Moments m = RunSend(setup.sheet, dictionary.Endpoint());
        if (m.exitCode != 0 || m.folder.empty()) {
            state.SkipWithError(("sonabrix send ended with " + std::to_string(m.exitCode)).c_str());
            return;
        }
        const double megabytes = static_cast<double>(dictionary.FolderBytes(m.folder)) / 1e6;
        const double transfer = Seconds(m.lastSend - m.firstSend);
        state.SetIterationTime(Seconds(m.exited - m.spawned));
        state.counters["total_s"] = Seconds(m.exited - m.spawned);
        state.counters["connect_s"] = Seconds(m.started - m.spawned);
        state.counters["rip_s"] = Seconds(m.firstEncode - m.firstRip);
        state.counters["encode_s"] = Seconds(m.firstSend - m.firstEncode);
        state.counters["transfer_s"] = transfer;
        state.counters["end_s"] = Seconds(m.exited - m.lastSend);
        state.counters["sent_MB"] = megabytes;
        if (bandwidth) {
            const double ideal = megabytes * 1e6 / static_cast<double>(bandwidth);
            state.counters["ideal_transfer_s"] = ideal;
            state.counters["transfer_vs_ideal"] = transfer / ideal;
        }
    }
}
BENCHMARK(BM_SendWholeDisc)
    ->ArgName("unlimited")
    ->Arg(0)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_SendWholeDisc)
    ->ArgName("bandwidth")
    ->Arg(1000000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
