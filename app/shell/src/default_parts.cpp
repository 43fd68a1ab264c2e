// The parts this build starts with. Each is what can honestly be done without the libraries
// and modules that bring the full part (the ripping library, the player guard): folder work,
// the settings, the service control manager; and the device session itself.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/settings.h"
#include "base/text_cut.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/services.h"
#include "platform/shell.h"
#include "platform/sysevents.h"
#include "platform/system.h"
#include "platform/version.h"
#include "session/session_part.h"
#include "shell/parts_factory.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBackupPrefix = "WMP_BACK";
constexpr const char* kBackupDatabase = "WMP_BAK_DB";

// The player's data folder copied file by file. The two registry exports of the full backup
// come with the player guard.
class FolderPlayerBackup final : public PlayerBackup {
  public:
    std::string FindLeftoverBackup(const std::string& dataFolder) override {
        std::string best;
        std::error_code ec;
        for (fs::directory_iterator it(HostPath(dataFolder), ec), end; !ec && it != end;
             it.increment(ec)) {
            std::string name = PathText(it->path().filename());
            if (it->is_directory(ec) && StartsWithNoCase(name, kBackupPrefix) && name > best)
                best = name;
        }
        return best;
    }

    std::string NewBackupFolderName(const std::string& dataFolder) override {
        plat::SYSTEMTIME t{};
        plat::GetLocalTime(&t);
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%02d%02u%02u%02u%02u%02u", t.wYear, t.wMonth, t.wDay,
                      t.wHour, t.wMinute, t.wSecond);
        std::string digits = stamp;
        digits = digits.substr(digits.size() - std::min<std::size_t>(12, digits.size()));
        return JoinPath(dataFolder, std::string(kBackupPrefix) + "_" + digits);
    }

    std::string PlayerDataFolder() override {
        fs::path appData = plat::LocalAppDataFolder();
        return appData.empty() ? std::string() : PathText(appData / "Microsoft" / "Media Player");
    }

    std::uint32_t RunBackupRestore(plat::HWND, Mode mode, bool registry, const std::string& first,
                                   const std::string& second) override {
        std::error_code ec;
        const fs::path from = HostPath(first);
        const fs::path to = HostPath(second);
        if (mode == kBackup) {
            if (from.empty() || !fs::is_directory(from, ec))
                return kErrBackupNoSource;
            fs::create_directories(to, ec);
            if (!fs::is_directory(to, ec))
                return kErrBackupCreateFolder;
            if (plat::CopyTree(from, registry ? to / kBackupDatabase : to) != plat::ERROR_SUCCESS)
                return kErrBackupCopy;
            return 0;
        }
        if (from.empty() || !fs::is_directory(from, ec))
            return kErrRestoreNoBackup;
        if (plat::CopyTree(registry ? from / kBackupDatabase : from, to) != plat::ERROR_SUCCESS)
            return kErrBackupCopy;
        return DeleteFolder(first);
    }

    std::uint32_t DeleteFolder(const std::string& path) override {
        fs::path p = HostPath(path);
        std::error_code ec;
        if (p.empty() || !fs::exists(fs::symlink_status(p, ec)))
            return kErrRestoreNoFolderToDelete;
        return plat::DeleteTree(p) == plat::ERROR_SUCCESS ? 0 : kErrRestoreDeleteFailed;
    }
};

// Brings a service to a state and waits for it, as far as the service control manager lets
// it; true when the action was taken (or not needed).
bool SetServiceState(const char* name, plat::DWORD desired, plat::DWORD* previous,
                     plat::DWORD waitMs) {
    plat::ScHandle manager;
    plat::ScHandle service;
    if (plat::OpenSCManager(nullptr, nullptr, plat::SC_MANAGER_CONNECT, manager.Receive()) !=
            plat::ERROR_SUCCESS ||
        plat::OpenService(manager.Get(), name,
                          plat::SERVICE_PAUSE_CONTINUE | plat::SERVICE_STOP | plat::SERVICE_START |
                              plat::SERVICE_QUERY_STATUS,
                          service.Receive()) != plat::ERROR_SUCCESS)
        return false;
    plat::SERVICE_STATUS status;
    if (plat::QueryServiceStatus(service.Get(), &status) != plat::ERROR_SUCCESS ||
        status.dwCurrentState < plat::SERVICE_STOPPED ||
        status.dwCurrentState > plat::SERVICE_PAUSED)
        return false;
    const plat::DWORD state = status.dwCurrentState;
    if (previous)
        *previous = state;
    plat::DWORD target = 0;
    plat::DWORD rc = plat::ERROR_SUCCESS;
    switch (desired) {
        case plat::SERVICE_STOPPED:
        case plat::SERVICE_STOP_PENDING:
            target = plat::SERVICE_STOPPED;
            if (state != target)
                rc = plat::ControlService(service.Get(), plat::SERVICE_CONTROL_STOP, &status);
            break;
        case plat::SERVICE_PAUSE_PENDING:
        case plat::SERVICE_PAUSED:
            target = plat::SERVICE_PAUSED;
            if (state != target)
                rc = plat::ControlService(service.Get(), plat::SERVICE_CONTROL_PAUSE, &status);
            break;
        case plat::SERVICE_START_PENDING:
        case plat::SERVICE_RUNNING:
        case plat::SERVICE_CONTINUE_PENDING:
            target = plat::SERVICE_RUNNING;
            if (state == target)
                break;
            if (state == plat::SERVICE_PAUSED || state == plat::SERVICE_PAUSE_PENDING)
                rc = plat::ControlService(service.Get(), plat::SERVICE_CONTROL_CONTINUE, &status);
            else
                rc = plat::StartService(service.Get(), 0, nullptr);
            break;
        default:
            return false;
    }
    if (rc != plat::ERROR_SUCCESS)
        return false;
    // Wait for the target, a wait hint at a time; a hint of 0 still sleeps a little, so a
    // service that never gets there cannot keep this loop spinning.
    constexpr plat::DWORD kMinimumPass = 50;
    plat::DWORD remaining = waitMs;
    while (plat::QueryServiceStatus(service.Get(), &status) == plat::ERROR_SUCCESS &&
           status.dwCurrentState != target) {
        if (waitMs != plat::INFINITE && remaining == 0)
            break;
        plat::DWORD pass = std::max(status.dwWaitHint, kMinimumPass);
        if (waitMs != plat::INFINITE)
            pass = std::min(pass, remaining);
        plat::Sleep(pass);
        if (waitMs != plat::INFINITE)
            remaining -= pass;
    }
    return true;
}

class ServiceGuard final : public NetworkServiceGuard {
  public:
    void StopNetworkService() override {
        if (saved_ == 0) {
            SetServiceState(kService, plat::SERVICE_STOPPED, &saved_, 5000);
        } else {
            plat::DWORD ignored = 0;
            SetServiceState(kService, plat::SERVICE_STOPPED, &ignored, 1000);
        }
    }
    void RestoreNetworkService(plat::DWORD waitMs) override {
        if (saved_ != 0)
            SetServiceState(kService, saved_, &saved_, waitMs);
    }

  private:
    static constexpr const char* kService = "WMPNetworkSvc";
    plat::DWORD saved_ = 0;
};

// Without the ripping library: the work folder, and the drives the library would find.
class WorkFolderRippingStart final : public RippingStart {
  public:
    int WmpGetVersion(int* major, int* minor, int* build, int* revision) override {
        std::string text;
        if (!major || !minor || !build || !revision)
            return -220;
        if (!plat::GetMediaPlayerVersion(&text) ||
            std::sscanf(text.c_str(), "%d.%d.%d.%d", major, minor, build, revision) != 4)
            return -1;
        return 0;
    }

    Result Init(plat::HWND, const std::string& dataFolder) override {
        if (dataFolder.empty())
            return {kErrRipWorkFolder, false};
        std::string folder = JoinPath(JoinPath(dataFolder, "Ripping2"), "");
        std::error_code ec;
        fs::create_directories(HostPath(folder), ec);
        if (!fs::is_directory(HostPath(folder), ec))
            return {kErrRipWorkFolder, false};
        workFolder_ = folder;
        if (CountDrives() == 0)
            return {kErrNoCdDrive, true};
        return {};
    }

    void Deinit() override {}
    std::string RipWorkFolder() const override { return workFolder_; }

  private:
    // CD drives (/dev/sr0, ...) and the disc images listed in SONABRIX_CD_IMAGES (paths
    // separated by ':'), each of which the ripping library offers as one more drive.
    static int CountDrives() {
        int drives = 0;
        std::error_code ec;
        for (fs::directory_iterator it("/dev", ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (name.size() > 2 && name.compare(0, 2, "sr") == 0 &&
                name.find_first_not_of("0123456789", 2) == std::string::npos)
                ++drives;
        }
        if (const char* images = std::getenv("SONABRIX_CD_IMAGES")) {
            std::string list = images;
            for (std::size_t start = 0; start <= list.size();) {
                std::size_t end = list.find(':', start);
                if (end == std::string::npos)
                    end = list.size();
                std::string path = list.substr(start, end - start);
                if (!path.empty() && fs::is_regular_file(path, ec))
                    ++drives;
                start = end + 1;
            }
        }
        return drives;
    }

    std::string workFolder_;
};

class StoreFolders final : public CdInfoStore {
  public:
    bool InitStore(const std::string& dataFolder) override {
        if (dataFolder.empty())
            return false;
        fs::path toc = HostPath(JoinPath(JoinPath(dataFolder, "CDDB"), "TOC"));
        std::error_code ec;
        fs::create_directories(toc, ec);
        return fs::is_directory(toc, ec);
    }
    void SaveEdits() override {}    // no disc has been read
    void OnPollTimer() override {}  // no ripping library to ask
};

class SettingsDrive final : public DriveSelection {
  public:
    void SelectDriveFromSettings() override {
        std::string drive = ReadSettingText("RipDrive", "Drive", "", SettingsPath());
        letter_ = drive.empty() ? '\0' : drive.front();
    }

  private:
    char letter_ = '\0';
};

// Chooses the user like a connection does, then stays disconnected: this build has no device
// library to reach the dictionary with.
}  // namespace

ShellParts DefaultParts(PartsContext& context) {
    ShellParts parts;
    parts.backup = std::make_unique<FolderPlayerBackup>();
    parts.service = std::make_unique<ServiceGuard>();
    parts.ripping = std::make_unique<WorkFolderRippingStart>();
    parts.cdStore = std::make_unique<StoreFolders>();
    parts.drive = std::make_unique<SettingsDrive>();
    // The context itself is gone once the parts are made; what it names stays.
    SessionFunctions session;
    session.chooseUser = [&users = context.users,
                          &window = context.window](const std::function<void()>& chosenInDialog) {
        return users.ChooseUser(window.GetSafeHwnd(), chosenInDialog);
    };
    session.currentUser = [&users = context.users] { return users.CurrentUser(); };
    parts.session = MakeSessionPart(context.window, context.log, std::move(session));
    return parts;
}

}  // namespace sonabrix
