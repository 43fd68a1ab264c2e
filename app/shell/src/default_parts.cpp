// The parts this build starts with: the player guard's backup and service guard, the ripping
// front end on tavik_cn, the device session, and the send, delete and format flows on those two.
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
#include "player_guard/player_notice.h"
#include "player_guard/service_guard.h"
#include "ripfront/ripping_parts.h"
#include "res/dialogs.h"
#include "session/session_part.h"
#include "transfer/transfer_flows.h"
#include "shell/parts_factory.h"

namespace sonabrix {
namespace {

namespace fs = std::filesystem;

// Commands 1019 to 1022 and 32780 to the transfer flows.
class TransferCommandRouter final : public TransferRouter {
  public:
    // The flows sit in a shared holder so that this router and the session's `flows` lookup see
    // the same slot. The holder is still empty when the session is made, and DefaultParts fills it
    // afterwards.
    TransferCommandRouter(std::shared_ptr<std::unique_ptr<TransferFlows>> flows,
                          std::shared_ptr<RipFrontEnd> front)
        : flows_(std::move(flows)), front_(std::move(front)) {}
    // The destructor body runs before the members are released, so the flows go while `front_`
    // still holds the front end they work on. The session's lookup keeps the holder alive and then
    // gets null instead of a destroyed object.
    ~TransferCommandRouter() override { flows_->reset(); }

    bool OnTransferCommand(int id) override {
        // Relies on DefaultParts having filled the holder before it made this router.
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
                // Any other id is left to the caller, which passes it on to the rip router and
                // then to the dialog.
                return false;
        }
    }

  private:
    // The same holder the session's `flows` lambda captured.
    std::shared_ptr<std::unique_ptr<TransferFlows>> flows_;
    std::shared_ptr<RipFrontEnd> front_;  // the flows work on it
};

}  // namespace

// The same backup type that DefaultParts installs, for callers that need only the backup.
std::unique_ptr<PlayerBackup> MakeDefaultPlayerBackup(const PlayerEnvironment& player) {
    return std::make_unique<PlayerGuardBackup>(player);
}

// The order is fixed: the ripping parts come first because the session lambdas capture their front
// end. The session controller comes next, and the transfer flows are last because they take the
// controller and the front end by reference.
ShellParts DefaultParts(PartsContext& context) {
    ShellParts parts;
    parts.backup = std::make_unique<PlayerGuardBackup>(context.player);
    parts.service = std::make_unique<PlayerServiceGuard>();
    // The context itself is gone once the parts are made; what it names stays.
    RipFrontEnd::Hooks ripHooks;
    // The user list is read each time the hook is called, so this yields the user current at that
    // moment.
    ripHooks.currentUser = [&users = context.users] { return users.CurrentUser(); };
    ripHooks.showPlayerNotice = [&window = context.window] { ShowPlayerNotice(window, false); };
    ripHooks.libraryChangedAndSwitched = context.libraryChangedAndSwitched;
    ripHooks.restorePlayer = context.restorePlayer;
    RippingParts ripping = MakeRippingParts(context.window, context.log, std::move(ripHooks));
    parts.ripping = std::move(ripping.start);
    parts.cdStore = std::move(ripping.store);
    parts.drive = std::move(ripping.drive);
    parts.ripRouter = std::move(ripping.router);
    // Copied, not moved, because the session lambdas, the transfer environment and the router
    // below all share it.
    parts.ripFrontEnd = ripping.frontEnd;
    SessionFunctions session;
    session.chooseUser = [&users = context.users, &window = context.window,
                          front = ripping.frontEnd](const std::function<void()>& chosenInDialog) {
        // The bit rate is reloaded only when a user was actually chosen.
        const bool chosen = users.ChooseUser(window.GetSafeHwnd(), chosenInDialog);
        if (chosen)
            front->Drives().LoadBitRate();  // the user's own bit rate
        return chosen;
    };
    session.updateSizeEstimate = [front = ripping.frontEnd] { front->View().UpdateSizeLabel(); };
    session.refreshCdTrackList = [front = ripping.frontEnd] {
        front->View().RefreshCdView(true);  // an empty drive is no reason to disconnect
        // Always true, so an empty drive never counts as a failed refresh.
        return true;
    };
    session.clearTitleModified = [front = ripping.frontEnd] {
        front->View().SetTitleModified(false);
    };
    session.deinitRipping = [front = ripping.frontEnd] { front->StopRipLibrary(); };
    session.currentUser = [&users = context.users] { return users.CurrentUser(); };
    // The flows are made after the session they work on; the session asks for them each time.
    auto flows = std::make_shared<std::unique_ptr<TransferFlows>>();
    // Returns null until the flows are set below, and again after the router's destructor resets
    // them.
    session.flows = [flows]() -> SessionHooks* { return flows->get(); };
    std::unique_ptr<SessionController> controller =
        MakeSessionPart(context.window, context.log, std::move(session));
    // The three empty slots and the null are filled in or left at their defaults below.
    TransferEnvironment env{context.window, *controller, *ripping.frontEnd, context.log,
                            {}, {}, nullptr, {}};
    env.currentUser = [&users = context.users] { return users.CurrentUser(); };
    env.settingsFile = [] { return SettingsPath(); };
    *flows = std::make_unique<TransferFlows>(std::move(env));
    parts.transfer = std::make_unique<TransferCommandRouter>(flows, ripping.frontEnd);
    // The flows hold `*controller` by reference. Moving the unique_ptr moves ownership but not the
    // object, so that reference stays valid.
    parts.session = std::move(controller);
    return parts;
}

}  // namespace sonabrix
