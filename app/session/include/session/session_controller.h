// The device session controller: opens the device library, waits for the dictionary,
// connects, identifies the model, reads what internal memory and card hold and how much room
// is left, and from then on reacts to every completion message (DOPS_MESSAGE) the library posts to
// the main window. It owns the three failure procedures that end a session, the disconnect
// and close sequence, and the reaction to power and session events.
//
// Everything runs on the main window's thread. A request is issued, its state recorded, and
// the completion handler dispatches on that state; the sending, deleting and formatting flows
// issue their own requests and plug in through SessionHooks and the refresh loop.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/main_window.h"
#include "base/oplog.h"
#include "base/parts.h"
#include "base/settings.h"
#include "devops/dops.h"
#include "obex/packet.h"
#include "session/capacity.h"
#include "session/catalogue.h"
#include "session/intermediate_file.h"
#include "session/model_info.h"
#include "session/session_hooks.h"

namespace sonabrix {

enum SessionState {
    STATE_IDLE,
    STATE_SETPATH,
    STATE_DICINFO,
    STATE_SDINFO,
    STATE_SDMODEL,
    STATE_GETLIST,
    STATE_SDCHECK,
    STATE_DICMODEL,
    STATE_DICUSERID,
    STATE_SDUSERID,
    STATE_DICCAPA,
    STATE_SDCAPA,
    STATE_DICCAPA_ONLYFOR_REMOVE_COMMONDIR,
    STATE_STARTSEND,
    STATE_REFRESH_SETPATH,
    STATE_REFRESH_NEXT,
    STATE_DISCONNECT,
    STATE_DISCONNECT_CLOSE,
};
const char* StateName(SessionState state);

inline constexpr const char* kStartMessageFile = "quorinmsg.dat";
inline constexpr int kCapacityRetryLimit = 5;

// Results of ConnectProcedure.
inline constexpr int kConnectStarted = 0;          // connected, catalogue read started
inline constexpr int kConnectHandled = 1;          // time-out, already handled
inline constexpr int kConnectCloseSession = 100;   // not connected: close the session
inline constexpr int kConnectDisconnect = 200;     // connected but unusable: disconnect
inline constexpr int kConnectNothingOpened = 300;  // cancelled or no user

class SessionController : public DeviceSession {
  public:
    SessionController(MainWindow& window, SessionHooks& hooks, CQuorinLibLog& log);
    // The same with hooks the controller owns.
    SessionController(MainWindow& window, std::unique_ptr<SessionHooks> hooks, CQuorinLibLog& log);
    ~SessionController() override;
    SessionController(const SessionController&) = delete;
    SessionController& operator=(const SessionController&) = delete;

    // --- DeviceSession ------------------------------------------------------------------------
    void Configure(const TransportSettings& transport, const OperationTimeouts& timeouts) override;
    void ResetIdle() override;
    // Connects when not connected; disconnects a connected dictionary that has no request
    // outstanding.
    void OnConnectCommand() override;
    // Sets that close command's exit flag and disconnects; the program ends once the session
    // has closed (nothing happens when the library refuses the Disconnect).
    void DisconnectAndExit(ExitBy by) override;
    void OnDeviceCompletion(plat::WPARAM code, plat::LPARAM lParam) override;
    void ReleaseDevice() override;
    plat::LRESULT OnPowerBroadcast(plat::WPARAM event, plat::LPARAM data) override;
    plat::LRESULT OnSessionChange(plat::WPARAM event, plat::LPARAM sessionId) override;

    // --- The session ------------------------------------------------------------------------
    // The whole connect sequence; kConnect* results.
    int ConnectProcedure();
    // DOPS_GetCapacity of internal memory (STATE_DICCAPA) or the card (STATE_SDCAPA). A
    // refusal is logged and ends the session (ObexErrorProc); false then.
    bool RequestCapacity(bool internal);
    // DOPS_GetCapacity of internal memory after a removal
    // (STATE_DICCAPA_ONLYFOR_REMOVE_COMMONDIR).
    bool RequestCapacityAfterRemoval();
    // Re-issues the capacity request of `state` without changing the state.
    bool CapacityRetry(SessionState state);
    // DOPS_Disconnect (STATE_DISCONNECT); the session closes when it completes. On a
    // refusal both exit-after-disconnect flags are cleared and false is returned.
    bool RequestDisconnect();
    // Ends the session: DOPS_Deinit, intermediate files deleted, and the program ends when an
    // exit-after-disconnect flag is set.
    bool CloseSession();
    void TimeoutProc(bool show);
    void DisConnectProc(bool show);
    void ObexErrorProc();

    // The refresh loop after a transfer or removal: per affected slot two DOPS_SetPath of the
    // medium's audio folder, then the list, the card check or the capacity again.
    void StartRefresh(Medium medium, std::vector<std::string> slots);
    bool NextRefreshStep();

    // Records that the caller (a flow of this program) issued a request to the main window
    // whose completion belongs to `state` (e.g. STATE_STARTSEND).
    void BeginRequest(SessionState state);
    // The medium the next requests work on (a transfer's target).
    void SetCurrentMedium(Medium medium);

    // Forced termination (power or session event).
    void Terminate();
    // A modal notice that must not be interrupted (the transfer-finished box) is up / closed.
    // When it closes during a termination, the termination notice follows and the process
    // ends.
    void SetModalNoticeUp(bool up);

    // Set by the close commands: the program ends once the session has closed.
    void SetExitAfterDisconnect(bool closeButton, bool systemMenu);
    // Empties the title catalogue of both media and their lists (a new user was chosen).
    void ForgetCatalogue();

    // --- What the session knows ---------------------------------------------------------------
    DopsContext* Context() { return &context_; }
    SessionState State() const { return state_; }
    bool IsSessionOpen() const { return sessionOpen_; }
    bool IsConnected() const { return connected_; }
    bool IsLinkDown() const { return window_.IsNotActive(); }
    bool IsCardPresent() const { return cardPresent_; }
    // False when the medium's title catalogue could not be read in this session (the
    // dictionary refused "sound.inf" for another reason than its absence, or the link
    // failed): the medium's empty list then means "unknown", not "no titles".
    bool IsCatalogueRead(Medium medium) const {
        return !catalogueUnread_[medium == Medium::Internal ? 0 : 1];
    }
    bool IsCardUsable() const { return cardUsable_; }
    bool IsCardCapacityWanted() const { return cardCapacityWanted_; }
    bool IsTerminating() const { return terminating_; }
    // A request to the main window is in flight (its final completion has not arrived).
    bool IsRequestOutstanding() const { return outstanding_; }
    Medium CurrentMedium() const { return currentMedium_; }
    const std::string& RootPath() const { return rootPath_; }
    const ModelInfo& Model() const { return model_; }
    DeviceCatalogue& Catalogue() { return catalogue_; }
    const DeviceCatalogue& Catalogue() const { return catalogue_; }
    int CapacityRetryCount() const { return capacityRetries_; }
    std::uint64_t InternalFreeBytes() const { return internalFree_; }
    const DopsCapacity& LastCapacity() const { return capacity_; }
    // The last capacity shown for the medium; false when none was read in this session.
    bool CapacityOf(Medium medium, CapacityView* view) const;
    // The user's bit rate read at the last connection (32 standard, 16 long play).
    int BitRate() const { return bitRate_; }
    // Where the intermediate files live: "Session" in the program's data folder, or a folder
    // of this process in the temporary folder while the data folder is not known.
    const std::filesystem::path& WorkFolder();
    void SetWorkFolder(std::filesystem::path folder) { workFolder_ = std::move(folder); }

  private:
    enum class Step { Ok, Progress, Ng };

    void OnCatalogueCompletion(plat::WPARAM code, plat::LPARAM lParam);
    void OnSetPath(Step step);
    void OnContentInfo(Step step);
    void OnCardModel(Step step);
    void OnGetList(Step step);
    void OnSdCheck(Step step);
    void OnDicModel(Step step);
    // The model record received in the catalogue read; false when the read ended or waits.
    bool TakeModel(Step step, const char* ngLog, const char* badRecordLog);
    void OnUserId(Step step);
    void OnCapacity(plat::WPARAM code, plat::LPARAM lParam);
    void OnStartSend(plat::WPARAM code, plat::LPARAM lParam);
    void OnRefresh(Step step);
    void CapacityNg(const char* stateName, bool startSend);

    // Records the state of an accepted request. The second form also handles a refusal:
    // closes the intermediate file, logs `refusedLog` and runs ObexErrorProc.
    bool Issue(bool accepted, SessionState state);
    bool Issue(bool accepted, SessionState state, const char* refusedLog);
    static const char* CapacityRefusedLog(bool internal);
    bool OpenFile(const char* name);
    void CloseFile();
    bool IssueSetUserId(SessionState state);
    bool IssueRecvModel(SessionState state);
    bool IssueGetList(const char* openFailureLog);
    void StartRefreshSlot();
    void ShowDisconnected();
    void FailureProcedure(FailureKind kind, bool show);
    void SetLinkDown(bool down) { window_.SetNotActive(down); }
    void ClearGuards();
    void HonourExitFlags();
    void ShowBox(int textId, const char* logFormat, plat::UINT icon);

    MainWindow& window_;
    std::unique_ptr<SessionHooks> ownedHooks_;
    SessionHooks& hooks_;
    CQuorinLibLog& log_;

    DopsContext context_{};
    std::array<std::int8_t, DOPS_TIMEOUT_ENTRIES> timeouts_{};
    DopsTransportSettings transport_{};
    SessionState state_ = STATE_IDLE;
    int capacityRetries_ = 0;
    Medium currentMedium_ = Medium::Internal;
    std::string rootPath_ = obex::kInternalRootPath;
    std::filesystem::path workFolder_;
    UniqueFile file_;
    bool sessionOpen_ = false;
    bool connected_ = false;
    bool cardPresent_ = false;
    bool catalogueUnread_[2] = {false, false};  // internal memory, card
    bool cardUsable_ = false;
    bool cardCapacityWanted_ = false;
    bool listsRebuilt_ = false;
    bool outstanding_ = false;
    bool terminating_ = false;
    ModelInfo model_;
    DeviceCatalogue catalogue_;
    DopsCapacity capacity_{};
    std::uint64_t internalFree_ = 0;
    std::array<CapacityView, 2> views_{};
    std::array<bool, 2> viewValid_{};
    std::array<std::uint8_t, DOPS_USER_ID_SIZE> userId_{};
    int bitRate_ = 32;
    bool exitOnClose_[2] = {false, false};
    bool closeWaiting_ = false;  // a close came while a request was in flight
    bool guards_[3] = {false, false, false};
    Medium refreshMedium_ = Medium::Internal;
    std::vector<std::string> refreshSlots_;
    std::size_t refreshIndex_ = 0;
};

// Routes the session's messages of a main window's procedure: DOPS_MESSAGE, WM_POWERBROADCAST,
// WM_WTSSESSION_CHANGE and the Connect command (WM_COMMAND 1025). True when it was one of
// them (*result then holds the procedure's answer).
bool RouteSessionMessage(DeviceSession& session, plat::UINT msg, plat::WPARAM wParam,
                         plat::LPARAM lParam, plat::LRESULT* result);

// The process-wide termination flags (forced termination on power and session events). Tests
// start each case from a clean state.
void ResetTerminationForTesting();

}  // namespace sonabrix
