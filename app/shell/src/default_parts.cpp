// The parts this build starts with: the player guard's backup and service guard, the device
// session, and for the rest what can honestly be done without the libraries that bring the
// full part (the ripping library): folder work and the settings.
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
#include "session/session_part.h"
#include "shell/parts_factory.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;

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
    parts.backup = std::make_unique<PlayerGuardBackup>(context.player);
    parts.service = std::make_unique<PlayerServiceGuard>();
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
