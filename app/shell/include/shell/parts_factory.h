// Which implementation of each part the main dialog starts with.
#pragma once

#include <functional>
#include <memory>

#include "base/main_window.h"
#include "base/oplog.h"
#include "base/parts.h"
#include "base/player_env.h"
#include "users/user_profiles.h"

namespace sonabrix {

struct ShellParts {
    std::unique_ptr<PlayerBackup> backup;
    std::unique_ptr<NetworkServiceGuard> service;
    std::unique_ptr<RippingStart> ripping;
    std::unique_ptr<CdInfoStore> cdStore;
    std::unique_ptr<DriveSelection> drive;
    std::unique_ptr<DeviceSession> session;
};

// What a part may keep a reference to; everything outlives the parts.
struct PartsContext {
    MainWindow& window;
    CQuorinLibLog& log;
    UserProfiles& users;
    const PlayerEnvironment& player;
};

// Makes the parts; a part left empty gets its default (DefaultParts).
using PartsFactory = std::function<ShellParts(PartsContext&)>;

// The parts this build has: the media player backup and restore and the network service guard
// of the player guard (app/player_guard), the rip work folder and the count of CD drives and
// disc images, the store folders, the drive letter from the settings, and the device session (app/session) with the user chosen from the profiles.
ShellParts DefaultParts(PartsContext& context);

}  // namespace sonabrix
