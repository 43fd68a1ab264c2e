// What the device session needs from the rest of the program, and where the sending,
// deleting and formatting flows plug into its state machine. Every hook has a default that
// suits a program without that part (the command line), so an owner overrides only what it
// has.
#pragma once

#include <string>

#include "base/main_window.h"
#include "devops/dops.h"

namespace sonabrix {

enum class FailureKind {
    Timeout,     // TimeoutProc: no answer in time
    Disconnect,  // DisConnectProc: the dictionary answered NG
    ObexError,   // ObexErrorProc: the device library refused a request
};

class SessionHooks {
  public:
    virtual ~SessionHooks() = default;

    // --- Users -----------------------------------------------------------------------------
    // Chooses the current user before anything is opened; false when there is none (no
    // settings file, an unusable user list, or the choice was cancelled).
    virtual bool ChooseUser() { return false; }
    // The current user's name (ANSI).
    virtual std::string CurrentUser() const { return {}; }

    // --- The CD in the drive ---------------------------------------------------------------
    // Recomputes the size estimate of the checked tracks (the session opened or closed).
    virtual void UpdateSizeEstimate() {}
    // Refreshes the CD track list once connected; false ends the connection.
    virtual bool RefreshCdTrackList() { return true; }
    // Clears the modified mark of the CD title box.
    virtual void ClearTitleModified() {}

    // --- Sending and deleting --------------------------------------------------------------
    // A capacity answer arrived: when a multi-title transfer or removal waits for fresh
    // figures (its waiting flag is set and titles remain), start its next step and return
    // true.
    virtual bool ContinueWaitingFlow() { return false; }
    // Clears the waiting flag of the transfer or removal on that medium.
    virtual void ClearWaitingFlag(Medium medium) {}
    // The capacity asked for when a transfer starts (state STATE_STARTSEND) arrived.
    virtual void OnStartSendCapacity(const DopsCapacity& capacity) {}
    // The capacity asked for when a transfer starts could not be read: forget the transfer.
    virtual void ClearRunningTransfer() {}

    // --- Formatting the card ----------------------------------------------------------------
    virtual bool IsFormatPending() const { return false; }
    virtual void ClearFormatPending() {}
    // Runs the format procedure; false when it failed.
    virtual bool RunFormat() { return false; }
    // What follows a format that the refresh loop ran.
    virtual void AfterRefreshFormat() {}

    // --- Life of the program -----------------------------------------------------------------
    // Stops the ripping library when it runs (forced termination).
    virtual void DeinitRipping() {}
    // Ends the process (forced termination); the default exits with `code`.
    virtual void ExitProcess(int code);

    // --- Observers --------------------------------------------------------------------------
    // A failure procedure ran (after its box, before the session is closed).
    virtual void FailureProcedureRan(FailureKind kind, bool shown) {}
    // A capacity answer was taken and shown.
    virtual void CapacityShown(Medium medium) {}
};

}  // namespace sonabrix
