// The media player backup and restore as the program runs them at its start and end: the
// registry export and import of the player's keys, and the whole backup and restore of a data
// folder (files of 16 KiB in a few folders), with the library switch skipped. Everything runs
// in a private folder made for the run.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/app_paths.h"
#include "platform/folders.h"
#include "platform/registry.h"
#include "player_guard/backup_restore.h"
#include "player_guard/reg_export_import.h"

namespace {

namespace fs = std::filesystem;

// Unlike the other roots this one sets five variables, leaves HOME alone and changes no
// permissions.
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

// The player's preferences with `count` values of the usual kinds.
void FillPreferences(int count) {
    // Values cycle by i % 3 through a string, a DWORD and 24 binary bytes; 100 gives 34 strings,
    // 33 DWORDs and 33 binaries. The names are fixed, so a second call with the same count
    // rewrites the same values.
    plat::RegKey key;
    key.Create(plat::HKEY_CURRENT_USER, sonabrix::kPlayerPrefsKey);
    for (int i = 0; i < count; ++i) {
        const std::string name = "Value" + std::to_string(i);
        switch (i % 3) {
            case 0: key.SetString(name, "C:\\Users\\me\\Music\\" + name); break;
            case 1: key.SetDword(name, static_cast<plat::DWORD>(i)); break;
            default: key.SetBinary(name, std::string(24, static_cast<char>(i))); break;
        }
    }
}

// Every library hook reports success without doing anything, so no library work enters the timing.
class NoSwitch : public sonabrix::LibrarySwitch {
  public:
    bool LibraryCheck(const std::string&) override { return true; }
    bool LibraryChange(const std::string&) override { return true; }
    bool LibraryRestore(const std::string&) override { return true; }
};

void BM_ExportImportPreferences(benchmark::State& state) {
    Root();
    FillPreferences(static_cast<int>(state.range(0)));
    const fs::path file = Root().Path() / "WMP_REG.BAK";
    // Each iteration exports the key to the same file and imports it straight back.
    for (auto _ : state) {
        sonabrix::CRegExportImport::Export("HKEY_CURRENT_USER", sonabrix::kPlayerPrefsKey, file);
        sonabrix::CRegExportImport::Import(file);
    }
    state.counters["values"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_ExportImportPreferences)->Arg(100)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_BackupAndRestore(benchmark::State& state) {
    Root();
    FillPreferences(100);
    // The data folder lies inside the XDG_DATA_HOME folder that PrivateRoot made. The files are
    // spread over eight folders by i % 8.
    const fs::path player = Root().Path() / "XDG_DATA_HOME" / "Microsoft" / "Media Player";
    const int files = static_cast<int>(state.range(0));
    const std::string block(16 * 1024, 'x');
    for (int i = 0; i < files; ++i) {
        fs::path p = player / ("Folder" + std::to_string(i % 8)) / ("file" + std::to_string(i));
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << block;
    }
    const std::string folder = (Root().Path() / "WMP_BACK_260101120000").string();
    NoSwitch sw;
    // Backup copies the data folder into `folder`, and restore then copies it back, so each
    // iteration makes a full round trip.
    for (auto _ : state) {
        sonabrix::RunBackupRestore(nullptr, sonabrix::PlayerBackup::kBackup, true,
                                   player.string(), folder, sw);
        sonabrix::RunBackupRestore(nullptr, sonabrix::PlayerBackup::kRestore, true, folder,
                                   player.string(), sw);
    }
    // 1000 files of 16 KiB give 16000 / 1024 = 15.625 MiB.
    state.counters["MiB"] = files * 16.0 / 1024.0;
}
BENCHMARK(BM_BackupAndRestore)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
