/*
 * Moves a Windows service to a wanted state and tells what state it was in before. SetServiceState
 * opens the service, reads its current state, sends the one control needed (stop, pause, continue
 * or start) and then polls within a time budget until the state is reached. PlayerServiceGuard
 * stops the player's network service with it and later puts the service back, keeping the state it
 * found in savedServiceState_, where 0 means nothing is saved.
 */
#include "player_guard/service_guard.h"

#include <algorithm>

#include "platform/process.h"
#include "platform/system.h"

namespace sonabrix {

// Returns false if the manager or service cannot be opened, if its state cannot be read or is
// outside the known range, if the desired state is unknown, or if a control or start call fails.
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
    // Accepts only states from SERVICE_STOPPED (1) through SERVICE_PAUSED (7).
    if (plat::QueryServiceStatus(service.Get(), &status) != plat::ERROR_SUCCESS ||
        status.dwCurrentState < plat::SERVICE_STOPPED ||
        status.dwCurrentState > plat::SERVICE_PAUSED)
        return false;
    const plat::DWORD state = status.dwCurrentState;
    if (previous)
        *previous = state;
    // Polls until the service is in `target`, a wait hint at a time (at least 50 ms a pass, so
    // a service that never gets there cannot spin the loop), within what is left of the wait.
    plat::DWORD remaining = waitMs;
    auto waitFor = [&](plat::DWORD target) {
        constexpr plat::DWORD kMinimumPass = 50;
        while (plat::QueryServiceStatus(service.Get(), &status) == plat::ERROR_SUCCESS &&
               status.dwCurrentState != target) {
            // Example: with waitMs 5000 and a wait hint of 2000, it sleeps 2000, 2000 and then
            // 1000, and gives up if the target is still not reached. With a hint of 0, each pass
            // sleeps 50 ms. With INFINITE there is no budget.
            if (waitMs != plat::INFINITE && remaining == 0)
                return false;
            plat::DWORD pass = std::max(status.dwWaitHint, kMinimumPass);
            if (waitMs != plat::INFINITE)
                pass = std::min(pass, remaining);
            plat::Sleep(pass);
            if (waitMs != plat::INFINITE)
                remaining -= pass;
        }
        return status.dwCurrentState == target;
    };
    plat::DWORD target = 0;
    plat::DWORD rc = plat::ERROR_SUCCESS;
    switch (desired) {
        // Each pending state asked for maps to the final state it leads to, and that final state
        // is what the wait polls for.
        case plat::SERVICE_STOPPED:
        case plat::SERVICE_STOP_PENDING:
            target = plat::SERVICE_STOPPED;
            if (state != target)
                rc = plat::ControlService(service.Get(), plat::SERVICE_CONTROL_STOP, &status);
            break;
        case plat::SERVICE_PAUSE_PENDING:
        case plat::SERVICE_PAUSED:
            target = plat::SERVICE_PAUSED;
            if (state == target)
                break;
            // A stopped service cannot be paused: it is started first, so a service that was
            // paused before the program stopped it is paused again afterwards.
            if (state == plat::SERVICE_STOPPED) {
                rc = plat::StartService(service.Get(), 0, nullptr);
                if (rc != plat::ERROR_SUCCESS || !waitFor(plat::SERVICE_RUNNING))
                    return false;
            }
            // Reached both from running and from the stopped state once the start has completed.
            rc = plat::ControlService(service.Get(), plat::SERVICE_CONTROL_PAUSE, &status);
            break;
        case plat::SERVICE_START_PENDING:
        case plat::SERVICE_RUNNING:
        case plat::SERVICE_CONTINUE_PENDING:
            target = plat::SERVICE_RUNNING;
            if (state == target)
                break;
            // A paused or pausing service is continued; any other state, including a stop in
            // progress, gets a start.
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
    // The outcome of the wait is ignored: true means the control was accepted, not that the target
    // state was reached.
    waitFor(target);
    return true;
}

void PlayerServiceGuard::StopNetworkService() {
    // The first stop records the state it found and waits up to 5 s. A later stop while a state is
    // saved keeps that first state and waits only 1 s.
    if (savedServiceState_ == 0) {
        SetServiceState(kPlayerNetworkService, plat::SERVICE_STOPPED, &savedServiceState_, 5000);
    } else {
        plat::DWORD ignored = 0;
        SetServiceState(kPlayerNetworkService, plat::SERVICE_STOPPED, &ignored, 1000);
    }
}

void PlayerServiceGuard::RestoreNetworkService(plat::DWORD waitMs) {
    // savedServiceState_ is also passed as previous, so after the restore it holds the state found
    // just before it, which is not zero.
    if (savedServiceState_ != 0)
        SetServiceState(kPlayerNetworkService, savedServiceState_, &savedServiceState_, waitMs);
}

}  // namespace sonabrix
