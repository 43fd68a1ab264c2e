/*
 * Adapts a SessionFunctions set of optional callables to the SessionHooks interface that a
 * SessionController calls back into. A missing callable gives a fixed default: false, an empty
 * user name, success for the track list refresh, the base ExitProcess, or nothing. Flow calls are
 * forwarded to whatever SessionHooks the flows callable returns at that moment. MakeSessionPart
 * builds the hooks, moves them into a new controller and then points the hooks back at it.
 */
#include "session/session_part.h"

namespace sonabrix {
namespace {

class FunctionHooks final : public SessionHooks {
  public:
    explicit FunctionHooks(SessionFunctions f) : f_(std::move(f)) {}
    void Attach(SessionController* session) { session_ = session; }

    bool ChooseUser() override {
        if (!f_.chooseUser)
            return false;
        // The callable receives a continuation that makes the session forget its catalogue.
        // session_ is checked because it stays null until MakeSessionPart attaches it after
        // construction.
        return f_.chooseUser([this] {
            if (session_)
                session_->ForgetCatalogue();
        });
    }
    std::string CurrentUser() const override { return f_.currentUser ? f_.currentUser() : ""; }
    void UpdateSizeEstimate() override {
        if (f_.updateSizeEstimate)
            f_.updateSizeEstimate();
    }
    bool RefreshCdTrackList() override {
        // With no callable, the refresh counts as succeeded.
        return f_.refreshCdTrackList ? f_.refreshCdTrackList() : true;
    }
    void ClearTitleModified() override {
        if (f_.clearTitleModified)
            f_.clearTitleModified();
    }
    void DeinitRipping() override {
        if (f_.deinitRipping)
            f_.deinitRipping();
    }
    void ExitProcess(int code) override {
        if (f_.exitProcess)
            f_.exitProcess(code);
        else
            SessionHooks::ExitProcess(code);
    }
    void FailureProcedureRan(FailureKind kind, bool shown) override {
        if (f_.failureProcedureRan)
            f_.failureProcedureRan(kind, shown);
    }

    bool ContinueWaitingFlow() override {
        SessionHooks* h = Flows();
        return h && h->ContinueWaitingFlow();
    }
    void ClearWaitingFlag(Medium medium) override {
        if (SessionHooks* h = Flows())
            h->ClearWaitingFlag(medium);
    }
    void OnStartSendCapacity(const DopsCapacity& capacity) override {
        if (SessionHooks* h = Flows())
            h->OnStartSendCapacity(capacity);
    }
    void ClearRunningTransfer() override {
        if (SessionHooks* h = Flows())
            h->ClearRunningTransfer();
    }
    bool IsFormatPending() const override {
        SessionHooks* h = Flows();
        return h && h->IsFormatPending();
    }
    void ClearFormatPending() override {
        if (SessionHooks* h = Flows())
            h->ClearFormatPending();
    }
    bool RunFormat() override {
        SessionHooks* h = Flows();
        return h && h->RunFormat();
    }
    void AfterRefreshFormat() override {
        if (SessionHooks* h = Flows())
            h->AfterRefreshFormat();
    }

  private:
    // The flows target is looked up on every call, so it may change or vanish between calls. When
    // there is none, queries answer false and the other calls do nothing.
    SessionHooks* Flows() const { return f_.flows ? f_.flows() : nullptr; }

    SessionFunctions f_;
    SessionController* session_ = nullptr;
};

}  // namespace

std::unique_ptr<SessionController> MakeSessionPart(MainWindow& window, CQuorinLibLog& log,
                                                   SessionFunctions functions) {
    auto hooks = std::make_unique<FunctionHooks>(std::move(functions));
    // The raw pointer is taken before the move, because hooks is empty afterwards. Attach can only
    // run once the controller exists.
    FunctionHooks* raw = hooks.get();
    auto session = std::make_unique<SessionController>(window, std::move(hooks), log);
    raw->Attach(session.get());
    return session;
}

}  // namespace sonabrix
