// The device session as a part of a program whose other pieces (users, the CD view, ...) live
// in modules this one does not see: the owner hands them in as functions. Every function may
// be left empty; the session then behaves as SessionHooks' defaults say.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "session/session_controller.h"

namespace sonabrix {

struct SessionFunctions {
    // Chooses the current user; `chosenInDialog` is to run when the user picked one in the
    // login dialog (the title lists start over for that user).
    std::function<bool(const std::function<void()>& chosenInDialog)> chooseUser;
    std::function<std::string()> currentUser;
    std::function<void()> updateSizeEstimate;
    std::function<bool()> refreshCdTrackList;
    std::function<void()> clearTitleModified;
    std::function<void()> deinitRipping;
    std::function<void(int code)> exitProcess;
    std::function<void(FailureKind kind, bool shown)> failureProcedureRan;
    // The sending, deleting and formatting flows (their part of SessionHooks); null or empty:
    // none. Asked each time, so the flows may be made after the session.
    std::function<SessionHooks*()> flows;
};

// A controller that owns hooks made of `functions`.
std::unique_ptr<SessionController> MakeSessionPart(MainWindow& window, CQuorinLibLog& log,
                                                   SessionFunctions functions);

}  // namespace sonabrix
