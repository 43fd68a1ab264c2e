// Which implementation of each part the main dialog starts with.
#pragma once

#include <functional>
#include <memory>

#include "base/main_window.h"
#include "base/oplog.h"
#include "base/parts.h"
#include "base/player_env.h"
#include "ripfront/rip_front_end.h"
#include "users/user_profiles.h"

namespace sonabrix {

struct ShellParts {
    std::unique_ptr<PlayerBackup> backup;
    std::unique_ptr<NetworkServiceGuard> service;
    std::unique_ptr<RippingStart> ripping;
    std::unique_ptr<CdInfoStore> cdStore;
    std::unique_ptr<DriveSelection> drive;
    std::unique_ptr<DeviceSession> session;
    std::unique_ptr<RippingRouter> ripRouter;
    // The ripping front end behind ripping, cdStore, drive and ripRouter (the send flow runs
    // its ripping dialog and writes the CD folder through it); null with other such parts.
    std::shared_ptr<RipFrontEnd> ripFrontEnd;
    // Last: it works on the session and the ripping front end.
    std::unique_ptr<TransferRouter> transfer;
};

// What a part may keep a reference to; everything outlives the parts.
struct PartsContext {
    MainWindow& window;
    CQuorinLibLog& log;
    UserProfiles& users;
    const PlayerEnvironment& player;
    // This run's backup of the media player, which the main dialog keeps: after a failed rip,
    // true when the user changed the player's library meanwhile and switching it aside again
    // into the backup worked; and the restore from that backup when the program must end.
    std::function<bool()> libraryChangedAndSwitched = [] { return false; };
    std::function<void()> restorePlayer = [] {};
};

// Makes the parts; a part left empty gets its default (DefaultParts).
using PartsFactory = std::function<ShellParts(PartsContext&)>;

// The parts this build has: the media player backup and restore and the network service guard
// of the player guard (app/player_guard), the ripping front end (library start, CD store,
// drive selection, ripping events; app/ripping), the device session (app/session) with the
// user chosen from the profiles, and the send, delete and format flows (app/transfer).
ShellParts DefaultParts(PartsContext& context);

// The media player backup of DefaultParts, for the command line's rips (`player` outlives it).
std::unique_ptr<PlayerBackup> MakeDefaultPlayerBackup(const PlayerEnvironment& player);

}  // namespace sonabrix
