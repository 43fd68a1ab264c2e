// The parts this build starts with: the player guard's backup and service guard, the ripping
// front end on tavik_cn, the device session and the send, delete and format flows. The
// file-by-file backup below serves the command line's rips, which have no player environment.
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
#include "player_guard/backup_restore.h"
#include "player_guard/service_guard.h"
#include "ripfront/ripping_parts.h"
#include "res/dialogs.h"
#include "session/session_part.h"
#include "transfer/transfer_flows.h"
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

// Chooses the user like a connection does, then stays disconnected: this build has no device
// library to reach the dictionary with.
// Commands 1019 to 1022 and 32780 to the transfer flows.
class TransferCommandRouter final : public TransferRouter {
  public:
    TransferCommandRouter(std::shared_ptr<std::unique_ptr<TransferFlows>> flows,
                          std::shared_ptr<RipFrontEnd> front)
        : flows_(std::move(flows)), front_(std::move(front)) {}
    ~TransferCommandRouter() override { flows_->reset(); }

    bool OnTransferCommand(int id) override {
        TransferFlows& flows = **flows_;
        switch (id) {
            case res::IDC_SEND_INTERNAL:
                flows.OnSendCommand(Medium::Internal);
                return true;
            case res::IDC_SEND_CARD:
                flows.OnSendCommand(Medium::Card);
                return true;
            case res::IDC_DELETE_INTERNAL:
                flows.OnDeleteCommand(Medium::Internal);
                return true;
            case res::IDC_DELETE_CARD:
                flows.OnDeleteCommand(Medium::Card);
                return true;
            case res::ID_FORMAT_CARD:
                flows.OnFormatCommand();
                return true;
            default:
                return false;
        }
    }

  private:
    std::shared_ptr<std::unique_ptr<TransferFlows>> flows_;
    std::shared_ptr<RipFrontEnd> front_;  // the flows work on it
};

}  // namespace

std::unique_ptr<PlayerBackup> MakeDefaultPlayerBackup() {
    return std::make_unique<FolderPlayerBackup>();
}

ShellParts DefaultParts(PartsContext& context) {
    ShellParts parts;
    parts.backup = std::make_unique<PlayerGuardBackup>(context.player);
    parts.service = std::make_unique<PlayerServiceGuard>();
    // The context itself is gone once the parts are made; what it names stays.
    RipFrontEnd::Hooks ripHooks;
    ripHooks.currentUser = [&users = context.users] { return users.CurrentUser(); };
    RippingParts ripping = MakeRippingParts(context.window, context.log, std::move(ripHooks));
    parts.ripping = std::move(ripping.start);
    parts.cdStore = std::move(ripping.store);
    parts.drive = std::move(ripping.drive);
    parts.ripRouter = std::move(ripping.router);
    parts.ripFrontEnd = ripping.frontEnd;
    SessionFunctions session;
    session.chooseUser = [&users = context.users, &window = context.window,
                          front = ripping.frontEnd](const std::function<void()>& chosenInDialog) {
        const bool chosen = users.ChooseUser(window.GetSafeHwnd(), chosenInDialog);
        if (chosen)
            front->Drives().LoadBitRate();  // the user's own bit rate
        return chosen;
    };
    session.updateSizeEstimate = [front = ripping.frontEnd] { front->View().UpdateSizeLabel(); };
    session.refreshCdTrackList = [front = ripping.frontEnd] {
        front->View().RefreshCdView(true);  // an empty drive is no reason to disconnect
        return true;
    };
    session.clearTitleModified = [front = ripping.frontEnd] {
        front->View().SetTitleModified(false);
    };
    session.deinitRipping = [front = ripping.frontEnd] { front->StopRipLibrary(); };
    session.currentUser = [&users = context.users] { return users.CurrentUser(); };
    // The flows are made after the session they work on; the session asks for them each time.
    auto flows = std::make_shared<std::unique_ptr<TransferFlows>>();
    session.flows = [flows]() -> SessionHooks* { return flows->get(); };
    std::unique_ptr<SessionController> controller =
        MakeSessionPart(context.window, context.log, std::move(session));
    TransferEnvironment env{context.window, *controller, *ripping.frontEnd, context.log,
                            {}, {}, nullptr, {}};
    env.currentUser = [&users = context.users] { return users.CurrentUser(); };
    env.settingsFile = [] { return SettingsPath(); };
    *flows = std::make_unique<TransferFlows>(std::move(env));
    parts.transfer = std::make_unique<TransferCommandRouter>(flows, ripping.frontEnd);
    parts.session = std::move(controller);
    return parts;
}

}  // namespace sonabrix
