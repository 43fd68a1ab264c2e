// Costs of the registry, profile files, code pages, named mutexes and the process snapshot,
// as the program pays them at start-up and per settings access. Everything runs in a private
// folder made for the run (the platform root and XDG folders point there).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/codepage.h"
#include "platform/mutex.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/registry.h"

namespace {

namespace fs = std::filesystem;

// Points the environment at a fresh folder for the whole run and removes it afterwards.
class PrivateRoot {
  public:
    PrivateRoot() {
        std::string templ = (fs::temp_directory_path() / "sonabrix-bench-XXXXXX").string();
        if (!mkdtemp(templ.data()))
            std::abort();
        root_ = templ;
        for (const char* var : {"SONABRIX_PLATFORM_ROOT", "XDG_RUNTIME_DIR", "XDG_DATA_HOME",
                                "XDG_CONFIG_HOME", "TMPDIR"}) {
            fs::path dir = root_ / var;
            fs::create_directories(dir);
            fs::permissions(dir, fs::perms::owner_all);
            setenv(var, dir.c_str(), 1);
        }
    }
    ~PrivateRoot() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    const fs::path& Path() const { return root_; }

  private:
    fs::path root_;
};

PrivateRoot& Root() {
    static PrivateRoot root;
    return root;
}

constexpr const char* kRetryKey = "SOFTWARE\\Norva\\Sonabrix\\V1.00\\Retry";

// A key of 50 numbers under the private root, as the benchmarks read and change it.
plat::RegKey FilledKey(plat::HKEY root, const char* path) {
    Root();
    plat::RegKey key;
    key.Create(root, path);
    for (int i = 0; i < 50; ++i) {
        key.SetDword("value" + std::to_string(i), static_cast<plat::DWORD>(i));
    }
    return key;
}

void BM_RegistryQueryDword(benchmark::State& state) {
    plat::RegKey key = FilledKey(plat::HKEY_LOCAL_MACHINE, kRetryKey);
    plat::DWORD value = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(key.QueryDword("value25", &value));
    }
}
BENCHMARK(BM_RegistryQueryDword);

// What the start-up does for each of the seven transport values: open, query, close.
void BM_RegistryOpenQueryClose(benchmark::State& state) {
    plat::RegKey setup = FilledKey(plat::HKEY_LOCAL_MACHINE, kRetryKey);
    for (auto _ : state) {
        plat::HKEY key = nullptr;
        plat::RegOpenKeyEx(plat::HKEY_LOCAL_MACHINE, kRetryKey, 0, plat::KEY_QUERY_VALUE, &key);
        plat::DWORD type = 0, value = 0, size = sizeof value;
        plat::RegQueryValueEx(key, "value7", nullptr, &type, reinterpret_cast<plat::BYTE*>(&value),
                              &size);
        plat::RegCloseKey(key);
    }
}
BENCHMARK(BM_RegistryOpenQueryClose);

// A change: lock, serialise the hive, write, flush to disk, rename.
void BM_RegistrySetDword(benchmark::State& state) {
    plat::RegKey key =
        FilledKey(plat::HKEY_CURRENT_USER, "Software\\Microsoft\\MediaPlayer\\Preferences");
    plat::DWORD n = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(key.SetDword("CDRecordMode", ++n));
    }
}
BENCHMARK(BM_RegistrySetDword)->Unit(benchmark::kMicrosecond);

std::string SettingsFile() {
    fs::path file = Root().Path() / "Sonabrix_Cn.cfg";
    if (!fs::exists(file)) {
        std::ofstream out(file, std::ios::binary);
        out << "[Users]\r\nTaro=1\r\n[Taro:Settings]\r\n";
        for (int i = 1; i <= 100; ++i) {
            char line[64];
            std::snprintf(line, sizeof line, "SendToDicCD%03d=\xD6\xD0\xCE\xC4%d\r\n", i, i);
            out << line;
        }
        out << "[Taro:BitRate]\r\nBitRate=32\r\n";
    }
    return file.string();
}

void BM_ProfileReadValue(benchmark::State& state) {
    std::string file = SettingsFile();
    char buffer[260];
    for (auto _ : state) {
        benchmark::DoNotOptimize(plat::GetPrivateProfileString(
            "Taro:Settings", "SendToDicCD100", "", buffer, sizeof buffer, file.c_str()));
    }
}
BENCHMARK(BM_ProfileReadValue)->Unit(benchmark::kMicrosecond);

void BM_ProfileReadKeyList(benchmark::State& state) {
    std::string file = SettingsFile();
    static char buffer[4096];
    for (auto _ : state) {
        benchmark::DoNotOptimize(plat::GetPrivateProfileString("Taro:Settings", nullptr, "", buffer,
                                                               sizeof buffer, file.c_str()));
    }
}
BENCHMARK(BM_ProfileReadKeyList)->Unit(benchmark::kMicrosecond);

void BM_ProfileWriteValue(benchmark::State& state) {
    std::string file = SettingsFile();
    int n = 0;
    for (auto _ : state) {
        std::string value = std::to_string(++n % 2 ? 16 : 32);
        benchmark::DoNotOptimize(plat::WritePrivateProfileString("Taro:BitRate", "BitRate",
                                                                 value.c_str(), file.c_str()));
    }
}
BENCHMARK(BM_ProfileWriteValue)->Unit(benchmark::kMicrosecond);

// A settings file grown to `state.range(0)` MB (one big user section, as years of edited CD
// titles make it): reading its last value must stay linear in the file's size.
void BM_ProfileReadLastValueOfALargeFile(benchmark::State& state) {
    const fs::path file = Root().Path() / ("large-" + std::to_string(state.range(0)) + ".cfg");
    if (!fs::exists(file)) {
        std::ofstream out(file, std::ios::binary);
        out << "[Users]\r\nanna=1\r\n[anna:Contents]\r\n";
        const std::uintmax_t bytes = static_cast<std::uintmax_t>(state.range(0)) << 20;
        for (int i = 0; static_cast<std::uintmax_t>(out.tellp()) < bytes; ++i)
            out << "Title" << i << "=CD" << i << " Beethoven Symphony No.9\r\n";
        out << "Last=found\r\n";
    }
    char value[64];
    for (auto _ : state) {
        benchmark::DoNotOptimize(plat::GetPrivateProfileString("anna:Contents", "Last", "", value,
                                                               sizeof value, file.c_str()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(fs::file_size(file)));
}
BENCHMARK(BM_ProfileReadLastValueOfALargeFile)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond);

void BM_AnsiTitleToUtf16(benchmark::State& state) {
    // A 36-byte CD title as the lists show it.
    std::string title = "\xD6\xD0\xCE\xC4\xD2\xF4\xC0\xD6 CD001 \xB1\xEA\xCC\xE2 ABCDEFGHIJKLMNOP";
    for (auto _ : state)
        benchmark::DoNotOptimize(plat::AnsiToUtf16(title));
}
BENCHMARK(BM_AnsiTitleToUtf16);

void BM_LogLineToShiftJis(benchmark::State& state) {
    std::string line = "2013年01月02日03時04分05秒 DOPS_Send 電子辞書からNGが返ってきた";
    for (auto _ : state)
        benchmark::DoNotOptimize(plat::Utf8ToShiftJis(line));
}
BENCHMARK(BM_LogLineToShiftJis);

void BM_NamedMutexCreateClose(benchmark::State& state) {
    Root();
    for (auto _ : state) {
        plat::NamedMutex mutex;
        benchmark::DoNotOptimize(plat::CreateNamedMutex("SONABRIX_UNIQUE", &mutex));
    }
}
BENCHMARK(BM_NamedMutexCreateClose)->Unit(benchmark::kMicrosecond);

void BM_ProcessSnapshot(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(plat::SnapshotProcesses());
}
BENCHMARK(BM_ProcessSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace
