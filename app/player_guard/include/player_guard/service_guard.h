// The media player's network sharing service, kept stopped while the program runs and
// returned to its former state at the end.
#pragma once

#include "base/parts.h"
#include "platform/services.h"

namespace sonabrix {

inline constexpr const char* kPlayerNetworkService = "WMPNetworkSvc";

// Brings service `name` towards `desired` (1 or 3 stop it, 6 or 7 pause it - a stopped one is
// started first -, 2, 4 or 5 run it or continue it) and waits up to `waitMs` (INFINITE: no limit) for it to get there, a wait
// hint at a time (at least 50 ms a pass, so a service that never arrives cannot spin the
// loop). The state found is stored in *previous. True when the action was taken or not
// needed; false when the manager or the service cannot be opened or queried, the state is
// unknown, `desired` is not a state, or the action was refused.
bool SetServiceState(const char* name, plat::DWORD desired, plat::DWORD* previous,
                     plat::DWORD waitMs);

// The guard of "WMPNetworkSvc" on the service control manager.
class PlayerServiceGuard final : public NetworkServiceGuard {
  public:
    // The first call records the state the service had (waiting up to 5 s); later calls (the
    // 30-second timer) stop it again, waiting up to 1 s, and keep the recorded state.
    void StopNetworkService() override;
    // Returns the service to the recorded state; nothing when none was recorded.
    void RestoreNetworkService(plat::DWORD waitMs) override;
    // The recorded state, 0 when none.
    plat::DWORD SavedServiceState() const { return savedServiceState_; }

  private:
    plat::DWORD savedServiceState_ = 0;
};

}  // namespace sonabrix
