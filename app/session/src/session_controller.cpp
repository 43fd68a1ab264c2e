/*
 * Drives one device session at a time through the DOPS library, from user choice and modal connect
 * dialogs to close or process exit. Each asynchronous request is issued through Issue, which
 * records the awaited step in state_ and sets outstanding_. Each DOPS_MESSAGE completion comes
 * back through RouteSessionMessage and OnDeviceCompletion, and a handler chosen by state_ issues
 * the next request. After connecting, the chain runs set path, content info, entry list, card
 * check, model, user ID and capacity, visiting the card's steps only when one is found. Failures
 * funnel into FailureProcedure, whose per-kind guards keep each kind to one run per connection
 * attempt. Power and login events can end the whole process, and process-wide flags make sure its
 * notice is shown once.
 */
#include "session/session_controller.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/app_paths.h"
#include "base/text_cut.h"
#include "connect_dialogs.h"
#include "obex/packet.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/sysevents.h"
#include "platform/ui_port.h"
#include "res/dialogs.h"
#include "res/strings.h"

namespace sonabrix {
namespace {

// Passed as the third argument of every DOPS_SetPath call in this file.
constexpr std::int32_t kNoCreate = 1;
// Size of userId_; the user name cut to this many bytes is copied over a zeroed buffer.
constexpr std::size_t kUserIdBytes = 16;
// Bit rate used when the user's settings section lacks kBitRateKey.
constexpr int kDefaultBitRate = 32;
constexpr const char* kBitRateKey = "BitRate";
// Names the session deletes when it closes: its intermediate files, and the two catalogue
// copies older versions kept beside them.
constexpr const char* kClosedNames[] = {kContentsFile, kRecvContFile, "dic_admini.inf",
                                        "sd_admini.inf"};

// Process-wide: a termination is running, its notice was shown, a notice that must not be
// interrupted is up.
std::atomic<bool> g_terminating{false};
// Set with exchange(true), so of several callers only the first to see it false shows the
// termination notice.
std::atomic<bool> g_terminationNoticeShown{false};
std::atomic<bool> g_modalNoticeUp{false};

// Slot of a medium in views_, viewValid_ and catalogueUnread_: Internal gives 0 and any other
// medium gives 1.
int Index(Medium medium) {
    return medium == Medium::Internal ? 0 : 1;
}

// Library root path of a medium; SetCurrentMedium stores it in rootPath_, which the entry-list and
// refresh requests use.
const char* RootOf(Medium medium) {
    return medium == Medium::Internal ? obex::kInternalRootPath : obex::kCardRootPath;
}

// Used only to name the event in the log; codes not listed give "Unknown".
const char* PowerEventName(plat::WPARAM event) {
    switch (event) {
        case plat::PBT_APMQUERYSUSPEND:
            return "PBT_APMQUERYSUSPEND";
        case plat::PBT_APMQUERYSUSPENDFAILED:
            return "PBT_APMQUERYSUSPENDFAILED";
        case plat::PBT_APMSUSPEND:
            return "PBT_APMSUSPEND";
        case plat::PBT_APMRESUMECRITICAL:
            return "PBT_APMRESUMECRITICAL";
        case plat::PBT_APMRESUMESUSPEND:
            return "PBT_APMRESUMESUSPEND";
        case plat::PBT_APMBATTERYLOW:
            return "PBT_APMBATTERLOW";
        case plat::PBT_APMPOWERSTATUSCHANGE:
            return "PBT_APMPOWERSTATUSCHANGE";
        case plat::PBT_APMOEMEVENT:
            return "PBT_APMOEMEVENT";
        case plat::PBT_APMRESUMEAUTOMATIC:
            return "PBT_APMRESUMEAUTOMATIC";
        default:
            return "Unknown";
    }
}

// Log text for a session-change event; unlisted codes give "Unknown".
const char* SessionEventName(plat::WPARAM event) {
    switch (event) {
        case plat::WTS_CONSOLE_CONNECT:
            return "WTS_CONSOLE_CONNECT";
        case plat::WTS_CONSOLE_DISCONNECT:
            return "WTS_CONSOLE_DISCONNECT";
        case plat::WTS_SESSION_LOGON:
            return "WTS_SESSION_LOGON";
        case plat::WTS_SESSION_LOGOFF:
            return "WTS_SESSION_LOGOFF";
        case plat::WTS_SESSION_LOCK:
            return "WTS_SESSION_LOCK";
        case plat::WTS_SESSION_UNLOCK:
            return "WTS_SESSION_UNLOCK";
        default:
            return "Unknown";
    }
}

// The program's data folder once it is known (it is set during start-up, after the parts
// are made), else a folder of this process in the temporary folder.
std::filesystem::path DefaultWorkFolder() {
    // An empty DataFolder() picks the fallback, e.g. process id 4242 gives "sonabrix-session-4242"
    // under the temporary folder.
    std::string data = DataFolder();
    if (!data.empty())
        return HostPath(JoinPath(data, "Session"));
    return plat::GetTempPath() / ("sonabrix-session-" + std::to_string(::getpid()));
}

// The text of "quorinmsg.dat" in the program's folder (ANSI bytes); empty when it is missing.
std::string ReadStartMessage() {
    // With no program folder known yet, the file is looked for beside the running module instead.
    std::string folder = ProgramFolder();
    std::filesystem::path path = folder.empty()
                                     ? plat::ModuleFileName().parent_path() / kStartMessageFile
                                     : HostPath(JoinPath(folder, kStartMessageFile));
    // Binary mode keeps the bytes as stored; a file that cannot be opened leaves the stream
    // failed, so the two iterators compare equal and the result is empty.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Gives the state's name for log lines such as CapacityNg's; a value outside the enumeration gives
// "?".
const char* StateName(SessionState state) {
    switch (state) {
        case STATE_IDLE:
            return "STATE_IDLE";
        case STATE_SETPATH:
            return "STATE_SETPATH";
        case STATE_DICINFO:
            return "STATE_DICINFO";
        case STATE_SDINFO:
            return "STATE_SDINFO";
        case STATE_SDMODEL:
            return "STATE_SDMODEL";
        case STATE_GETLIST:
            return "STATE_GETLIST";
        case STATE_SDCHECK:
            return "STATE_SDCHECK";
        case STATE_DICMODEL:
            return "STATE_DICMODEL";
        case STATE_DICUSERID:
            return "STATE_DICUSERID";
        case STATE_SDUSERID:
            return "STATE_SDUSERID";
        case STATE_DICCAPA:
            return "STATE_DICCAPA";
        case STATE_SDCAPA:
            return "STATE_SDCAPA";
        case STATE_DICCAPA_ONLYFOR_REMOVE_COMMONDIR:
            return "STATE_DICCAPA_ONLYFOR_REMOVE_COMMONDIR";
        case STATE_STARTSEND:
            return "STATE_STARTSEND";
        case STATE_REFRESH_SETPATH:
            return "STATE_REFRESH_SETPATH";
        case STATE_REFRESH_NEXT:
            return "STATE_REFRESH_NEXT";
        case STATE_DISCONNECT:
            return "STATE_DISCONNECT";
        case STATE_DISCONNECT_CLOSE:
            return "STATE_DISCONNECT_CLOSE";
    }
    return "?";
}

// Default hook; Terminate and SetModalNoticeUp end the process through it, so a test hook can stop
// the exit.
void SessionHooks::ExitProcess(int code) {
    plat::ExitProcess(static_cast<plat::DWORD>(code));
}

// Clears the three process-wide flags so a later Terminate shows its notice again instead of
// returning at once.
void ResetTerminationForTesting() {
    g_terminating = false;
    g_terminationNoticeShown = false;
    g_modalNoticeUp = false;
}

// --- Life ------------------------------------------------------------------------------------

SessionController::SessionController(MainWindow& window, SessionHooks& hooks, CQuorinLibLog& log)
    : window_(window), hooks_(hooks), log_(log) {
    // Fills transport_ and timeouts_ with default settings so that a connect made before any
    // Configure call still passes valid records to CFirstDialog.
    Configure(TransportSettings{}, OperationTimeouts{});
    // A negative handle marks no open transport; ReleaseDevice closes only a handle of zero or
    // more.
    context_.transport.handle = -1;
    // The context starts as not initialised; only a successful CFirstDialog sets sessionOpen_, and
    // that flag decides every later DOPS_Deinit.
    context_.state = DOPS_STATE_NOT_INITIALISED;
}

SessionController::SessionController(MainWindow& window, std::unique_ptr<SessionHooks> hooks,
                                     CQuorinLibLog& log)
    : SessionController(window, *hooks, log) {
    // hooks_ was bound to the object inside the pointer; moving the unique_ptr does not move that
    // object, so the reference stays valid for the controller's life.
    ownedHooks_ = std::move(hooks);
}

// The intermediate file is closed before the library is torn down and the files are removed;
// workFolder_ is read directly, so a session that never needed the folder removes nothing.
SessionController::~SessionController() {
    file_.reset();
    if (sessionOpen_)
        DOPS_Deinit(&context_);
    if (workFolder_.empty())
        return;
    std::error_code ec;
    for (const char* name : kClosedNames)
        std::filesystem::remove(workFolder_ / name, ec);
    std::filesystem::remove(workFolder_, ec);  // only when empty
}

// Both records are copied as raw bytes; the static asserts fail the build if either layout stops
// matching the size it is copied with.
void SessionController::Configure(const TransportSettings& transport,
                                  const OperationTimeouts& timeouts) {
    const TransportRecord record = PackTransportSettings(transport);
    static_assert(sizeof(record) == sizeof(DopsTransportSettings));
    static_assert(sizeof(OperationTimeouts) == DOPS_TIMEOUT_ENTRIES);
    std::memcpy(&transport_, record.data(), sizeof transport_);
    std::memcpy(timeouts_.data(), &timeouts, timeouts_.size());
}

// Returns to idle with no request in flight and no close waiting, and marks the link down.
void SessionController::ResetIdle() {
    state_ = STATE_IDLE;
    outstanding_ = false;
    closeWaiting_ = false;
    connected_ = false;
    SetLinkDown(true);
}

// Slot 0 is the close button and slot 1 the system menu; if either is set when a session closes,
// HonourExitFlags ends the main dialog.
void SessionController::SetExitAfterDisconnect(bool closeButton, bool systemMenu) {
    exitOnClose_[0] = closeButton;
    exitOnClose_[1] = systemMenu;
}

// Empties both catalogues and rebuilds both title lists, which leaves the window's lists empty.
void SessionController::ForgetCatalogue() {
    for (Medium m : {Medium::Internal, Medium::Card}) {
        catalogue_.Clear(m);
        catalogue_.RebuildTitleList(m, window_);
    }
}

// Sets the exit flag for the chosen route first, so the main dialog ends once the close completes.
void SessionController::DisconnectAndExit(ExitBy by) {
    exitOnClose_[by == ExitBy::CloseButton ? 0 : 1] = true;
    // The library takes no Disconnect while a request is in flight (a catalogue step, a
    // capacity or the refresh loop after a send): the close waits for its answer.
    if (outstanding_) {
        closeWaiting_ = true;
        return;
    }
    RequestDisconnect();
}

// Keeps currentMedium_ and rootPath_ in step; callers that change the medium use this so later
// list and path requests go to the same root.
void SessionController::SetCurrentMedium(Medium medium) {
    currentMedium_ = medium;
    rootPath_ = RootOf(medium);
}

// False until OnCapacity has stored a view for that medium in this connection attempt; view may be
// null to test for one only.
bool SessionController::CapacityOf(Medium medium, CapacityView* view) const {
    if (!viewValid_[Index(medium)])
        return false;
    if (view)
        *view = views_[Index(medium)];
    return true;
}

// --- Helpers ---------------------------------------------------------------------------------

bool SessionController::Issue(bool accepted, SessionState state) {
    // The caller has already made the DOPS call and passes whether it was accepted; only an
    // accepted request changes state_ and outstanding_, so a refusal leaves the previous step
    // recorded.
    if (accepted)
        BeginRequest(state);
    return accepted;
}

// On refusal, closes the file, logs the given text and ends the session through ObexErrorProc
// before returning false.
bool SessionController::Issue(bool accepted, SessionState state, const char* refusedLog) {
    if (Issue(accepted, state))
        return true;
    // A refused request: the intermediate file it was to fill is closed, and the session ends.
    CloseFile();
    log_.LogText(refusedLog);
    ObexErrorProc();
    return false;
}

// Log text for a refused capacity request, chosen by medium; it is shared by first requests and
// retries.
const char* SessionController::CapacityRefusedLog(bool internal) {
    return internal
               ? "本体メモリ空き容量取得(関数DOPS_GetCapacity)で通信エラー：辞書側からの応答無し\n"
               : "メモリーカード空き容量取得(関数DOPS_GetCapacity)"
                 "で通信エラー：辞書側からの応答無し\n";
}

// Records which completion handler OnCatalogueCompletion will pick, and marks a request in flight
// so DisconnectAndExit and OnConnectCommand wait for its answer.
void SessionController::BeginRequest(SessionState state) {
    state_ = state;
    outstanding_ = true;
}

// Computed once and then kept: a data folder that becomes known later does not move a session
// whose folder is already set.
const std::filesystem::path& SessionController::WorkFolder() {
    if (workFolder_.empty())
        workFolder_ = DefaultWorkFolder();
    return workFolder_;
}

// Assigning file_ releases any file it held before, so each request gets a fresh intermediate file
// in the work folder.
bool SessionController::OpenFile(const char* name) {
    file_ = OpenIntermediateFile(WorkFolder(), name);
    return file_ != nullptr;
}

void SessionController::CloseFile() {
    file_.reset();
}

// Shows the text resource in a modal box with the error caption, then writes the same text into
// the log line through its %s.
void SessionController::ShowBox(int textId, const char* logFormat, plat::UINT icon) {
    std::string text = res::LoadString(textId);
    plat::MessageBox(window_.GetSafeHwnd(), text, res::LoadString(res::IDS_ERROR_CAPTION),
                     plat::MB_OK | icon);
    log_.LogFormat(logFormat, text.c_str());
}

// One guard per FailureKind, indexed by the enum's value; clearing them lets each kind of failure
// run again in a new attempt.
void SessionController::ClearGuards() {
    guards_[0] = guards_[1] = guards_[2] = false;
}

// Both flags are cleared before the dialog ends, so one close ends the main dialog only once.
void SessionController::HonourExitFlags() {
    if (!exitOnClose_[0] && !exitOnClose_[1])
        return;
    exitOnClose_[0] = exitOnClose_[1] = false;
    log_.LogEnd();
    window_.EndMainDialog(0);
}

// --- Connecting ------------------------------------------------------------------------------

void SessionController::OnConnectCommand() {
    // Commands are dropped once termination has begun or while the window reports a notice up.
    if (terminating_ || window_.IsNoticeUp())
        return;
    // While connected, the same button disconnects: the window is shown disconnected first, and a
    // refused Disconnect closes the session at once.
    if (connected_) {
        // A running operation or read finishes first.
        if (outstanding_ || (window_.GetMode() & (kModeInternalBusy | kModeCardBusy)) != 0)
            return;
        ShowDisconnected();
        if (!RequestDisconnect())
            CloseSession();
        return;
    }
    // A session still closing (its disconnect in flight) is not opened again.
    if (sessionOpen_)
        return;
    // kConnectStarted means the SetPath at the head of the catalogue chain was accepted; the other
    // results name the kind of close the attempt still needs.
    switch (ConnectProcedure()) {
        case kConnectStarted:
            window_.SetConnectedLook(true);
            ClearGuards();
            capacityRetries_ = 0;
            break;
        case kConnectDisconnect:
            RequestDisconnect();
            break;
        case kConnectCloseSession:
            CloseSession();
            break;
        default:
            break;
    }
}

// Runs the modal connect steps in order: choose user, read bit rate, initialise the library
// (CFirstDialog), connect (CUnderConnectDlg), then issue the first SetPath; each stage that fails
// returns which close it needs.
int SessionController::ConnectProcedure() {
    log_.LogStart();
    // onOff stays 0 until a user has been chosen; a cancelled choice returns with it still 0.
    model_ = ModelInfo{};
    model_.onOff = 0;
    // Every attempt starts with fresh guards, so that a failure of this attempt is handled
    // even when the previous connection also ended in one.
    ClearGuards();
    listsRebuilt_ = false;
    cardCapacityWanted_ = false;
    cardPresent_ = false;
    cardUsable_ = false;
    viewValid_ = {false, false};

    // A cancelled user choice returns before the library is touched, so there is nothing to close.
    if (!hooks_.ChooseUser()) {
        SetLinkDown(true);
        return kConnectNothingOpened;
    }
    // Without a settings file, bitRate_ keeps whatever value it already had.
    std::string settings = SettingsPath();
    if (SettingsFileExists(settings)) {
        bitRate_ = ReadSettingInt(UserSection(hooks_.CurrentUser(), kSuffixBitRate).c_str(),
                                  kBitRateKey, kDefaultBitRate, settings);
    }
    model_.onOff = 1;

    const plat::HWND hwnd = window_.GetSafeHwnd();
    // A result of 0 from an initialised library is the only way on; any other outcome, cancel
    // included, releases the library only if it was initialised.
    CFirstDialog first(&context_, timeouts_.data(), &transport_, ReadStartMessage());
    plat::INT_PTR firstResult = first.DoModal(hwnd);
    if (firstResult == plat::IDCANCEL || !first.Initialised() || firstResult != 0) {
        if (first.Initialised())
            DOPS_Deinit(&context_);
        SetLinkDown(true);
        // Only a cancel also clears the connected mode bit in the window.
        if (firstResult == plat::IDCANCEL)
            window_.SetMode(false, kModeConnected);
        return kConnectNothingOpened;
    }

    // Set only after the library has initialised, so every later close or release knows
    // DOPS_Deinit is owed.
    sessionOpen_ = true;
    hooks_.UpdateSizeEstimate();

    CUnderConnectDlg connecting(&context_, model_, log_, WorkFolder());
    plat::INT_PTR result = connecting.DoModal(hwnd);
    // On a time-out the link stays marked up only when the internal result was kConnectUnusable;
    // TimeoutProc then shows its box and ends the session.
    if (result == kConnectTimeout) {
        SetLinkDown(connecting.InternalResult() != kConnectUnusable);
        TimeoutProc(true);
        hooks_.ClearTitleModified();
        return kConnectHandled;
    }
    // A connection that failed without a time-out shows the not-ready box; an unusable device
    // still gets a Disconnect request, anything else is closed at once.
    if (!connecting.Connected()) {
        ShowBox(res::IDS_NOT_READY, "通信エラーのメッセージ表示：「%s」\n", plat::MB_ICONERROR);
        hooks_.ClearTitleModified();
        return result == kConnectUnusable ? kConnectDisconnect : kConnectCloseSession;
    }

    // Only a confirmed connection marks the link up and takes the device's model record.
    SetLinkDown(false);
    model_ = connecting.Model();
    // UsableBlockSize is given each reported block size together with the default for that medium.
    model_.internalBlockSize = UsableBlockSize(model_.internalBlockSize, kDefaultInternalBlockSize);
    model_.cardBlockSize = UsableBlockSize(model_.cardBlockSize, kDefaultCardBlockSize);
    log_.LogText("電子辞書との通信が確立\n");
    // A failed CD track refresh ends this fresh connection with a Disconnect request.
    if (!hooks_.RefreshCdTrackList())
        return kConnectDisconnect;

    SetCurrentMedium(Medium::Internal);
    connected_ = true;
    window_.SetMode(true, kModeConnected);
    window_.ShowPanels(true, false, true);
    // The chain starts on internal memory; e.g. the path is the internal root, a backslash and the
    // sound folder name, and its completion arrives in OnSetPath.
    std::string path = std::string(obex::kInternalRootPath) + "\\" + obex::kSoundFolderName;
    if (!Issue(DOPS_SetPath(&context_, path.c_str(), kNoCreate, hwnd), STATE_SETPATH,
               "カレントディレクトリ移動(関数DOPS_SetPath)で通信エラー：辞書側からの応答無し\n"))
        return kConnectDisconnect;
    return kConnectStarted;
}

// --- Completions -----------------------------------------------------------------------------

void SessionController::OnDeviceCompletion(plat::WPARAM code, plat::LPARAM lParam) {
    // Completions of a session that is already closed (posted before DOPS_Deinit dropped its
    // request) belong to nothing.
    if (!sessionOpen_)
        return;
    // Read before outstanding_ is cleared below: it tells whether a send was waiting for its
    // free-space answer when this completion came.
    const bool sendWaitingForCapacity = outstanding_ && state_ == STATE_STARTSEND;
    // Progress reports do not end the request, so a close asked for meanwhile keeps waiting.
    if (code != DOPS_PROGRESS)
        outstanding_ = false;
    if (closeWaiting_ && code != DOPS_PROGRESS && code != DOPS_TIMEOUT &&
        state_ != STATE_DISCONNECT && state_ != STATE_DISCONNECT_CLOSE) {
        // A close waited for this answer: the session ends here instead of going on.
        closeWaiting_ = false;
        CloseFile();
        // RequestDisconnect clears the exit flags when refused; they are restored so
        // CloseSession's HonourExitFlags still ends the main dialog.
        const bool exitFlags[2] = {exitOnClose_[0], exitOnClose_[1]};
        if (!RequestDisconnect()) {
            exitOnClose_[0] = exitFlags[0];
            exitOnClose_[1] = exitFlags[1];
            CloseSession();
        }
        // A send that waited for its free-space answer does not start.
        if (sendWaitingForCapacity)
            hooks_.ClearRunningTransfer();
        window_.SetMode(false,
                        currentMedium_ == Medium::Internal ? kModeInternalBusy : kModeCardBusy);
        return;
    }
    // A time-out also resets the capacity retry count, so a later session starts counting from
    // zero.
    if (code == DOPS_TIMEOUT) {
        capacityRetries_ = 0;
        CloseFile();
        TimeoutProc(true);
        // The send waiting for its free-space answer gets none: it ends here, or it would
        // wait for ever.
        if (sendWaitingForCapacity)
            hooks_.ClearRunningTransfer();
    } else {
        OnCatalogueCompletion(code, lParam);
    }
    // The busy mark of the current medium is cleared after every completion that goes on, progress
    // reports included.
    window_.SetMode(false, currentMedium_ == Medium::Internal ? kModeInternalBusy : kModeCardBusy);
}

// Any code other than DOPS_OK or DOPS_PROGRESS counts as Ng here; time-outs never reach this
// point.
void SessionController::OnCatalogueCompletion(plat::WPARAM code, plat::LPARAM lParam) {
    const Step step = code == DOPS_OK         ? Step::Ok
                      : code == DOPS_PROGRESS ? Step::Progress
                                              : Step::Ng;
    switch (state_) {
        case STATE_SETPATH:
            OnSetPath(step);
            break;
        case STATE_DICINFO:
        case STATE_SDINFO:
            OnContentInfo(step);
            break;
        case STATE_SDMODEL:
            OnCardModel(step);
            break;
        case STATE_GETLIST:
            OnGetList(step);
            break;
        case STATE_SDCHECK:
            OnSdCheck(step);
            break;
        case STATE_DICMODEL:
            OnDicModel(step);
            break;
        case STATE_DICUSERID:
        case STATE_SDUSERID:
            OnUserId(step);
            break;
        case STATE_DICCAPA:
        case STATE_SDCAPA:
        case STATE_DICCAPA_ONLYFOR_REMOVE_COMMONDIR:
            OnCapacity(code, lParam);
            break;
        case STATE_STARTSEND:
            OnStartSend(code, lParam);
            break;
        case STATE_REFRESH_SETPATH:
        case STATE_REFRESH_NEXT:
            OnRefresh(step);
            break;
        // The answer to our own Disconnect, OK or NG, finishes the close.
        case STATE_DISCONNECT:
            if (step != Step::Progress)
                CloseSession();
            break;
        // After STATE_DISCONNECT_CLOSE the session was closed at once, and idle awaits nothing, so
        // late answers are dropped.
        case STATE_DISCONNECT_CLOSE:
        case STATE_IDLE:
            break;
    }
}

// Used for both media: currentMedium_ decides whether the received content information belongs to
// internal memory or to the card.
void SessionController::OnSetPath(Step step) {
    if (step == Step::Progress)
        return;
    if (step == Step::Ng) {
        log_.LogText(
            "カレントディレクトリ移動(関数DOPS_SetPath)で通信エラー：電子辞書からNGが返ってきた\n");
        DisConnectProc(true);
        return;
    }
    if (!OpenFile(kRecvContFile)) {
        log_.LogText("中間ファイルオープンエラー\n");
        DisConnectProc(true);
        return;
    }
    // rootPath_ is set again only once the receive is accepted; a refusal has already ended the
    // session through Issue.
    if (Issue(DOPS_Recv(&context_, obex::kContentInfoName, file_.get(), window_.GetSafeHwnd()),
              currentMedium_ == Medium::Internal ? STATE_DICINFO : STATE_SDINFO,
              "コンテンツ情報管理ファイル(admini.inf)受信(関数DOPS_Recv)"
              "で通信エラー：辞書側からの応答無し\n"))
        rootPath_ = RootOf(currentMedium_);
}

// The model record is received into the intermediate file and read later by TakeModel; an open
// failure ends the session with the communication box.
bool SessionController::IssueRecvModel(SessionState state) {
    if (!OpenFile(kRecvContFile)) {
        log_.LogText("中間ファイルオープンエラー\n");
        DisConnectProc(true);
        return false;
    }
    return Issue(DOPS_Recv(&context_, obex::kObjModel, file_.get(), window_.GetSafeHwnd()), state,
                 "_MODELコマンド発行(関数DOPS_Recv)で通信エラー：辞書側からの応答無し\n");
}

// Lists rootPath_, so the entries come from whichever medium SetCurrentMedium chose last; an open
// failure goes to ObexErrorProc with the caller's log text.
bool SessionController::IssueGetList(const char* openFailureLog) {
    if (!OpenFile(kContentsFile)) {
        log_.LogText(openFailureLog);
        ObexErrorProc();
        return false;
    }
    return Issue(DOPS_GetList(&context_, rootPath_.c_str(), file_.get(), window_.GetSafeHwnd()),
                 STATE_GETLIST,
                 "ディレクトリ内のエントリリスト取得(関数DOPS_GetList)"
                 "で通信エラー：辞書側からの応答無し\n");
}

bool SessionController::IssueSetUserId(SessionState state) {
    // Zeroed first so bytes past a short name are zero.
    userId_.fill(0);
    std::string name = ByteCut(hooks_.CurrentUser(), kUserIdBytes);
    std::memcpy(userId_.data(), name.data(), name.size());
    return Issue(DOPS_SetUserId(&context_, userId_.data(), window_.GetSafeHwnd()), state,
                 "ユーザーID（画面表示用）の設定(関数DOPS_SetUserId)"
                 "で通信エラー：辞書側からの応答無し\n");
}

// Reached for both DICINFO and SDINFO; the step that follows differs: internal memory lists its
// entries next, the card first receives its model.
void SessionController::OnContentInfo(Step step) {
    if (step == Step::Progress)
        return;
    const bool internal = state_ == STATE_DICINFO;
    const Medium medium = internal ? Medium::Internal : Medium::Card;
    // Only "not found" says the medium has no catalogue; any other refusal leaves it unknown.
    catalogueUnread_[internal ? 0 : 1] =
        step == Step::Ng && OBEX_GetLastRspCode(&context_.obex) != obex::kRspNotFound;
    // A content file that does not parse ends the session even though the device answered OK.
    if (step == Step::Ok) {
        if (!catalogue_.ParseContentInfo(medium, file_.get())) {
            CloseFile();
            log_.LogText("取得したコンテンツIDが不定\n");
            DisConnectProc(true);
            return;
        }
    } else {
        // No content information file on this medium: it holds no titles.
        catalogue_.Clear(medium);
    }
    CloseFile();
    // Internal path: GetList, then card check. Card path: model, then GetList, then user ID.
    if (internal) {
        IssueGetList(
            "コンテンツ情報管理ファイル(admini.inf)受信処理で使用する中間ファイルオープンエラー\n");
    } else {
        IssueRecvModel(STATE_SDMODEL);
    }
}

// Returns true only when the device answered OK and the record parsed into model_; the file is
// closed on every path except a progress report.
bool SessionController::TakeModel(Step step, const char* ngLog, const char* badRecordLog) {
    if (step == Step::Progress)
        return false;
    if (step == Step::Ng) {
        CloseFile();
        log_.LogText(ngLog);
        DisConnectProc(true);
        return false;
    }
    if (!ParseModelLenient(file_.get(), model_)) {
        CloseFile();
        log_.LogText(badRecordLog);
        DisConnectProc(true);
        return false;
    }
    CloseFile();
    return true;
}

// After the card's model, its entry list is fetched into kContentsFile.
void SessionController::OnCardModel(Step step) {
    if (TakeModel(step,
                  "_MODELコマンド発行(関数DOPS_Recv)で通信エラー：電子辞書からNGが返ってきた\n",
                  "受信した機種情報が不定\n"))
        IssueGetList(
            "メモリーカード内のエントリーリスト取得で使用する中間ファイルのオープンエラー\n");
}

// Handles the list for both media; an OK marks listsRebuilt_, which later tells NextRefreshStep
// that the connect chain has already run.
void SessionController::OnGetList(Step step) {
    if (step == Step::Progress)
        return;
    if (step == Step::Ng) {
        CloseFile();
        log_.LogText(
            "ディレクトリ内のエントリリスト取得(関数DOPS_GetList)"
            "で通信エラー：電子辞書からNGが返ってきた\n");
        DisConnectProc(true);
        return;
    }
    CloseFile();
    listsRebuilt_ = true;
    // Internal memory: rows are emptied before the rebuild, then the card check continues the
    // chain.
    if (currentMedium_ == Medium::Internal) {
        window_.SetTitleRows(Medium::Internal, {});
        catalogue_.RebuildTitleList(Medium::Internal, window_);
        Issue(DOPS_IsSdAvailable(&context_, window_.GetSafeHwnd()), STATE_SDCHECK,
              "SDカードの存在チェック(関数DOPS_IsSdAvailable)"
              "で通信エラー：辞書側からの応答無し\n");
        return;
    }
    window_.SetTitleRows(Medium::Card, {});
    // Taken before the format check but used only after it, to leave an empty card's rows cleared.
    const bool empty = catalogue_.Titles(Medium::Card).Count() == 0;
    // A format asked for before connecting runs now, whatever the card holds: that is what
    // the user confirmed twice.
    if (hooks_.IsFormatPending()) {
        hooks_.ClearFormatPending();
        hooks_.RunFormat();
        return;
    }
    // An empty card keeps the rows emptied above; the chain goes on to the user ID either way.
    if (!empty)
        catalogue_.RebuildTitleList(Medium::Card, window_);
    IssueSetUserId(STATE_SDUSERID);
}

// NG means no card: the chain goes on with the internal model, or runs a pending format and
// disconnects without a box.
void SessionController::OnSdCheck(Step step) {
    if (step == Step::Progress)
        return;
    if (step == Step::Ng) {
        cardPresent_ = false;
        window_.SetMode(false, kModeCardPresent);
        if (hooks_.IsFormatPending()) {
            hooks_.ClearFormatPending();
            hooks_.RunFormat();
            DisConnectProc(false);
            return;
        }
        IssueRecvModel(STATE_DICMODEL);
        return;
    }
    // With a card present the medium switches to it, and the SetPath's completion runs OnSetPath
    // again, this time for the card.
    cardPresent_ = true;
    SetCurrentMedium(Medium::Card);
    cardUsable_ = true;
    window_.ShowPanels(true, true, true);
    window_.SetMode(true, kModeCardPresent);
    std::string path = std::string(obex::kCardRootPath) + "\\" + obex::kSoundFolderName;
    Issue(DOPS_SetPath(&context_, path.c_str(), kNoCreate, window_.GetSafeHwnd()), STATE_SETPATH,
          "メモリーカードへ移動(関数DOPS_SetPath)で通信エラー：辞書側からの応答無し\n");
}

// Reached only on the no-card path; the internal model is followed by the user ID in
// STATE_DICUSERID.
void SessionController::OnDicModel(Step step) {
    if (TakeModel(step, "ファイル受信(関数DOPS_Recv)で通信エラー：電子辞書からNGが返ってきた\n",
                  "機種情報が不定\n"))
        IssueSetUserId(STATE_DICUSERID);
}

// Last step of both connect paths; each ends in a capacity request.
void SessionController::OnUserId(Step step) {
    if (step == Step::Progress)
        return;
    if (step == Step::Ng) {
        log_.LogText(
            "ユーザーID（画面表示用）の設定(関数DOPS_SetUserId)"
            "で通信エラー：電子辞書からNGが返ってきた\n");
        DisConnectProc(true);
        return;
    }
    // No-card path: MarkSentToCard runs with the PC contents before internal capacity is asked
    // for; currentMedium_ is still internal here.
    if (state_ == STATE_DICUSERID) {
        MarkSentToCard(catalogue_.PcContents(), hooks_.CurrentUser(), SettingsPath());
        RequestCapacity(currentMedium_ == Medium::Internal);
        return;
    }
    // Card path: internal capacity comes first, and cardCapacityWanted_ makes OnCapacity ask for
    // the card's afterwards.
    cardCapacityWanted_ = true;
    RequestCapacity(true);
}

// --- Capacity --------------------------------------------------------------------------------

bool SessionController::RequestCapacity(bool internal) {
    // The root chosen selects both the medium asked about and the state that routes the answer.
    return Issue(
        DOPS_GetCapacity(&context_, internal ? obex::kInternalRootPath : obex::kCardRootPath,
                         window_.GetSafeHwnd()),
        internal ? STATE_DICCAPA : STATE_SDCAPA, CapacityRefusedLog(internal));
}

// Always asks about internal memory, but under its own state so OnCapacity takes its default
// branch and does not hand the answer to ContinueWaitingFlow.
bool SessionController::RequestCapacityAfterRemoval() {
    return Issue(DOPS_GetCapacity(&context_, obex::kInternalRootPath, window_.GetSafeHwnd()),
                 STATE_DICCAPA_ONLYFOR_REMOVE_COMMONDIR, CapacityRefusedLog(true));
}

// Reissues the capacity request without BeginRequest, so state_ keeps the step whose answer failed
// and the retry's answer reaches the same handler.
bool SessionController::CapacityRetry(SessionState state) {
    // A send asks about the medium currently shown; the other capacity states ask about internal
    // memory.
    bool internal = state == STATE_DICCAPA || state == STATE_DICCAPA_ONLYFOR_REMOVE_COMMONDIR ||
                    (state == STATE_STARTSEND && currentMedium_ == Medium::Internal);
    if (!DOPS_GetCapacity(&context_, internal ? obex::kInternalRootPath : obex::kCardRootPath,
                          window_.GetSafeHwnd())) {
        log_.LogText(CapacityRefusedLog(internal));
        capacityRetries_ = 0;
        ObexErrorProc();
        return false;
    }
    // Marked in flight again so a close asked for during the retry waits for its answer.
    outstanding_ = true;
    return true;
}

// Counts failed answers: for a limit of 2, NG at count 0 retries (count 1), NG retries (count 2),
// the next NG gives up and logs 3.
void SessionController::CapacityNg(const char* stateName, bool startSend) {
    log_.LogFormat(
        "空き容量の取得(関数DOPS_GetCapacity)で通信エラー：電子辞書からNGが返ってきた(%s)\n",
        stateName);
    // Giving up disconnects with a box; a send waiting for this answer is cleared so it does not
    // wait for ever.
    if (capacityRetries_ >= kCapacityRetryLimit) {
        log_.LogFormat("空き容量の取得(関数DOPS_GetCapacity)で通信エラー：リトライ%d回NG\n",
                       capacityRetries_ + 1);
        capacityRetries_ = 0;
        DisConnectProc(true);
        if (startSend)
            hooks_.ClearRunningTransfer();
        return;
    }
    // The count rises only when the retry was accepted; a refused retry has already reset it and
    // ended the session.
    if (CapacityRetry(state_)) {
        ++capacityRetries_;
        log_.LogFormat("空き容量の取得(関数DOPS_GetCapacity)で通信エラー：リトライ回数%d\n",
                       capacityRetries_);
    }
}

// Turns a capacity answer into the gauge and label of one medium, then decides the next step by
// which request it answered.
void SessionController::OnCapacity(plat::WPARAM code, plat::LPARAM lParam) {
    if (code == DOPS_PROGRESS)
        return;
    const SessionState state = state_;
    if (code != DOPS_OK) {
        CapacityNg(StateName(state), false);
        return;
    }
    // A good answer resets the retry count, so the limit applies to consecutive failures only.
    capacityRetries_ = 0;
    // lParam points to the library's capacity record; a zero lParam is read as an empty record,
    // which the total check below turns into an error.
    capacity_ = lParam ? *reinterpret_cast<const DopsCapacity*>(lParam) : DopsCapacity{};
    // A total of zero cannot give a used share, so it ends the session.
    if (capacity_.total == 0) {
        ObexErrorProc();
        return;
    }
    // Free space is clamped to the total, e.g. total 100 and free 120 give free 100 and a
    // full-free view.
    if (capacity_.free > capacity_.total)
        capacity_.free = capacity_.total;
    // Only STATE_SDCAPA answers for the card; both other capacity states answer for internal
    // memory, and only they update internalFree_.
    const Medium medium = state == STATE_SDCAPA ? Medium::Card : Medium::Internal;
    if (medium == Medium::Internal)
        internalFree_ = capacity_.free;
    CapacityView view = MakeCapacityView(capacity_.total, capacity_.free);
    views_[Index(medium)] = view;
    viewValid_[Index(medium)] = true;
    window_.SetCapacityLabel(medium, res::LoadString(view.FormatId()), view.value);
    window_.SetGauge(medium, view.usedWidth);
    hooks_.CapacityShown(medium);

    switch (state) {
        case STATE_DICCAPA:
            // ContinueWaitingFlow may take over the next step; then the card capacity is not asked
            // for here.
            if (currentMedium_ == Medium::Internal) {
                if (hooks_.ContinueWaitingFlow())
                    return;
                hooks_.ClearWaitingFlag(Medium::Internal);
                hooks_.ClearWaitingFlag(Medium::Card);
            }
            // The card is asked about only when the connect chain or a refresh wanted it and a
            // card was found usable.
            if (cardCapacityWanted_ && cardUsable_)
                RequestCapacity(false);
            break;
        // The card's answer ends the wanted request, whether or not the waiting flow goes on.
        case STATE_SDCAPA:
            cardCapacityWanted_ = false;
            if (!hooks_.ContinueWaitingFlow()) {
                hooks_.ClearWaitingFlag(Medium::Internal);
                hooks_.ClearWaitingFlag(Medium::Card);
            }
            break;
        default:  // STATE_DICCAPA_ONLYFOR_REMOVE_COMMONDIR
            hooks_.ClearWaitingFlag(Medium::Internal);
            if (cardCapacityWanted_ && cardUsable_)
                RequestCapacity(false);
            break;
    }
}

// Answer to a capacity request made for a send; an NG goes through the retry with startSend set,
// so giving up clears the running transfer.
void SessionController::OnStartSend(plat::WPARAM code, plat::LPARAM lParam) {
    if (code == DOPS_PROGRESS)
        return;
    if (code != DOPS_OK) {
        CapacityNg(StateName(STATE_STARTSEND), true);
        return;
    }
    capacityRetries_ = 0;
    // A zero lParam hands an all-zero record to the hook.
    capacity_ = lParam ? *reinterpret_cast<const DopsCapacity*>(lParam) : DopsCapacity{};
    hooks_.OnStartSendCapacity(capacity_);
}

// --- Refresh loop ----------------------------------------------------------------------------

void SessionController::StartRefresh(Medium medium, std::vector<std::string> slots) {
    // The loop advances by index over refreshSlots_, one pair of SetPath requests per slot, and
    // ends in NextRefreshStep.
    refreshMedium_ = medium;
    SetCurrentMedium(medium);
    refreshSlots_ = std::move(slots);
    refreshIndex_ = 0;
    StartRefreshSlot();
}

void SessionController::StartRefreshSlot() {
    std::string path = rootPath_ + "\\" + obex::kSoundFolderName;
    // A refused SetPath skips to the next slot; when that also fails, the session ends with the
    // communication box.
    if (!Issue(DOPS_SetPath(&context_, path.c_str(), kNoCreate, window_.GetSafeHwnd()),
               STATE_REFRESH_SETPATH)) {
        // Issue without a log text does not end the session on refusal, so that is decided here.
        if (!NextRefreshStep())
            ObexErrorProc();
    }
}

void SessionController::OnRefresh(Step step) {
    if (step == Step::Progress)
        return;
    // Only an OK in the first state issues the second SetPath; an NG in either state, or an answer
    // in STATE_REFRESH_NEXT, moves to the next slot.
    if (state_ == STATE_REFRESH_SETPATH && step == Step::Ok) {
        std::string path = rootPath_ + "\\" + obex::kSoundFolderName;
        if (Issue(DOPS_SetPath(&context_, path.c_str(), kNoCreate, window_.GetSafeHwnd()),
                  STATE_REFRESH_NEXT))
            return;
    }
    // A false return has already cleared or failed its step and needs the communication box.
    if (!NextRefreshStep())
        ObexErrorProc();
}

// Returns false when the caller must run ObexErrorProc; a refused card check already ran it, and
// its set guard turns the caller's second call into a no-op.
bool SessionController::NextRefreshStep() {
    ++refreshIndex_;
    // e.g. with three slots, indexes 1 and 2 start further slots and index 3 finishes the loop.
    if (refreshIndex_ < refreshSlots_.size()) {
        StartRefreshSlot();
        return true;
    }
    // After an internal refresh, a session whose lists were already rebuilt goes back to the card
    // check; otherwise only internal capacity is read.
    if (refreshMedium_ == Medium::Internal) {
        catalogue_.RebuildTitleList(Medium::Internal, window_);
        if (listsRebuilt_) {
            if (!Issue(DOPS_IsSdAvailable(&context_, window_.GetSafeHwnd()), STATE_SDCHECK,
                       "メモリーカード存在チェック(関数DOPS_IsSdAvailable)"
                       "で通信エラー：辞書側からの応答無し\n"))
                return false;
        } else {
            window_.FocusControl(res::IDC_CD_TITLE);
            RequestCapacity(true);
        }
        return true;
    }
    // A pending format takes the place of the card's list rebuild; a failed format clears the
    // pending flag and ends the session.
    if (hooks_.IsFormatPending()) {
        if (!hooks_.RunFormat()) {
            hooks_.ClearFormatPending();
            return false;
        }
        hooks_.AfterRefreshFormat();
        hooks_.ClearFormatPending();
        return true;
    }
    catalogue_.RebuildTitleList(Medium::Card, window_);
    // After a card refresh, a session whose lists were already rebuilt goes on with the user ID;
    // otherwise internal capacity is read, followed by the card's.
    if (listsRebuilt_) {
        IssueSetUserId(STATE_SDUSERID);
    } else {
        window_.FocusControl(res::IDC_CD_TITLE);
        cardCapacityWanted_ = true;
        RequestCapacity(true);
    }
    return true;
}

// --- Ending ----------------------------------------------------------------------------------

bool SessionController::RequestDisconnect() {
    // A refused Disconnect clears the exit flags, so a close that follows does not end the main
    // dialog; an accepted one ends in CloseSession through STATE_DISCONNECT.
    if (!DOPS_Disconnect(&context_, window_.GetSafeHwnd())) {
        exitOnClose_[0] = exitOnClose_[1] = false;
        return false;
    }
    BeginRequest(STATE_DISCONNECT);
    return true;
}

// Changes only the window and flags; the library and the files are left to RequestDisconnect or
// CloseSession.
void SessionController::ShowDisconnected() {
    connected_ = false;
    window_.SetMode(false, kModeConnected);
    window_.SetMode(false, kModeCardPresent);
    window_.ShowPanels(false, false, true);
    cardUsable_ = false;
    window_.SetConnectedLook(false);
    hooks_.ClearWaitingFlag(Medium::Internal);
    hooks_.ClearWaitingFlag(Medium::Card);
}

bool SessionController::CloseSession() {
    // The flag is cleared before DOPS_Deinit, so a close reached again through ObexErrorProc skips
    // the library and only does the clean-up.
    if (sessionOpen_) {
        sessionOpen_ = false;
        hooks_.UpdateSizeEstimate();
        if (DOPS_Deinit(&context_) != 0) {
            ObexErrorProc();
            HonourExitFlags();
            return false;
        }
    }
    outstanding_ = false;
    closeWaiting_ = false;
    // A session that ends by an ordinary disconnect leaves the window disconnected too.
    if (connected_)
        ShowDisconnected();
    CloseFile();
    // Removes the intermediate files but leaves the folder; the destructor removes it once it is
    // empty.
    std::error_code ec;
    for (const char* name : kClosedNames)
        std::filesystem::remove(WorkFolder() / name, ec);
    SetLinkDown(true);
    HonourExitFlags();
    return true;
}

// A time-out's box is shown only when show is true; the session ends either way.
void SessionController::TimeoutProc(bool show) {
    FailureProcedure(FailureKind::Timeout, show);
}

void SessionController::DisConnectProc(bool show) {
    FailureProcedure(FailureKind::Disconnect, show);
}

void SessionController::ObexErrorProc() {
    FailureProcedure(FailureKind::ObexError, true);
}

// Each kind runs at most once until ClearGuards, so failures raised while this one is handled
// cannot stack boxes or close the session twice.
void SessionController::FailureProcedure(FailureKind kind, bool show) {
    bool& guard = guards_[static_cast<int>(kind)];
    if (guard)
        return;
    guard = true;
    switch (kind) {
        case FailureKind::Timeout:
            if (show)
                ShowBox(res::IDS_TIMEOUT, "通信タイムアウトエラーのメッセージ表示：「%s」\n",
                        plat::MB_ICONERROR);
            break;
        case FailureKind::Disconnect:
            if (show)
                ShowBox(res::IDS_COMM_ERROR,
                        "通信エラー(関数DisConnectProc()-DOPS_**関数NGリターン)"
                        "のメッセージ表示：「%s」\n",
                        plat::MB_ICONERROR);
            break;
        case FailureKind::ObexError:
            ShowBox(res::IDS_COMM_ERROR,
                    "通信エラー(関数ObexErrorProc()-DOPS_**関数FALSEリターン)のメッセージ表示：「%"
                    "s」\n",
                    plat::MB_ICONERROR);
            break;
    }
    // Tells the hook whether a box was shown; an OBEX error always shows one.
    hooks_.FailureProcedureRan(kind, show || kind == FailureKind::ObexError);
    ShowDisconnected();
    // While the window is not active the session is closed at once instead of waiting for a
    // Disconnect answer.
    if (window_.IsNotActive()) {
        CloseSession();
    } else if (kind == FailureKind::Timeout) {
        // After a time-out the library stays busy until DOPS_Deinit: the Disconnect is only a
        // courtesy to the dictionary and the session closes at once.
        DOPS_Disconnect(&context_, window_.GetSafeHwnd());
        // With this state, neither the close-waiting branch of OnDeviceCompletion nor
        // OnCatalogueCompletion acts on a late answer.
        state_ = STATE_DISCONNECT_CLOSE;
        CloseSession();
    } else {
        RequestDisconnect();
    }
    SetLinkDown(true);
}

// --- Power and session events ----------------------------------------------------------------

plat::LRESULT SessionController::OnPowerBroadcast(plat::WPARAM event, plat::LPARAM) {
    // Only a query-suspend failure, suspend, low battery and a power status change are left alone;
    // every other event, resumes and unknown codes included, ends the process.
    log_.LogFormat("OnPowerBroadcast[%s]\n", PowerEventName(event));
    switch (event) {
        case plat::PBT_APMQUERYSUSPENDFAILED:
        case plat::PBT_APMSUSPEND:
        case plat::PBT_APMBATTERYLOW:
        case plat::PBT_APMPOWERSTATUSCHANGE:
            break;
        default:
            Terminate();
            break;
    }
    // The same result is returned for every event, whether or not it ended the process.
    return plat::BROADCAST_QUERY_DENY;
}

// Disconnect, logoff and lock are ignored; every other change, unknown codes included, ends the
// process.
plat::LRESULT SessionController::OnSessionChange(plat::WPARAM event, plat::LPARAM) {
    log_.LogFormat("OnWtSessionChange[%s]\n", SessionEventName(event));
    switch (event) {
        case plat::WTS_CONSOLE_DISCONNECT:
        case plat::WTS_SESSION_LOGOFF:
        case plat::WTS_SESSION_LOCK:
            break;
        default:
            Terminate();
            break;
    }
    return 0;
}

// Drops the device without waiting for any answer, and leaves nothing in flight and no file open
// whether or not a session was open.
void SessionController::ReleaseDevice() {
    if (sessionOpen_) {
        // Release the device at once: the handle first, then the library's own teardown.
        const plat::HWND waiting = context_.notifyWindow;
        // The handle is closed before DOPS_Deinit runs, and is then marked closed so it is not
        // closed twice.
        if (context_.transport.handle >= 0)
            ::close(context_.transport.handle);
        context_.transport.handle = -1;
        DOPS_Deinit(&context_);
        sessionOpen_ = false;
        connected_ = false;
        // The teardown dropped the request in flight; a dialog waiting for it (the connect
        // dialog cannot be closed otherwise) gets its failure.
        if (waiting && waiting != window_.GetSafeHwnd())
            plat::PostMessage(waiting, DOPS_MESSAGE, DOPS_NG, 0);
    }
    // Cleared outside the test as well, so nothing waits on a request after a release.
    outstanding_ = false;
    file_.reset();
}

// Releases the device first, then ripping, then blocks the window's commands; the notice and exit
// follow only once per process.
void SessionController::Terminate() {
    ReleaseDevice();
    hooks_.DeinitRipping();
    terminating_ = true;
    // The window's commands do nothing from now on.
    window_.SetNoticeUp(true);
    g_terminating = true;
    // While a modal notice is up the exit waits: SetModalNoticeUp(false) shows the termination
    // notice later.
    if (g_modalNoticeUp || g_terminationNoticeShown.exchange(true))
        return;
    plat::MessageBox(window_.GetSafeHwnd(), res::LoadString(res::IDS_TERMINATING), "", plat::MB_OK);
    hooks_.ExitProcess(0);
}

// Records whether a notice that must not be interrupted is up; closing it while a termination
// waits shows the deferred notice and exits.
void SessionController::SetModalNoticeUp(bool up) {
    g_modalNoticeUp = up;
    if (up || !g_terminating || g_terminationNoticeShown.exchange(true))
        return;
    plat::MessageBox(window_.GetSafeHwnd(), res::LoadString(res::IDS_TERMINATING), "", plat::MB_OK);
    hooks_.ExitProcess(0);
}

// --- Routing ---------------------------------------------------------------------------------

bool RouteSessionMessage(DeviceSession& session, plat::UINT msg, plat::WPARAM wParam,
                         plat::LPARAM lParam, plat::LRESULT* result) {
    // Returns true when the message was handled; a DOPS completion and the connect click report 0
    // as result.
    plat::LRESULT r = 0;
    switch (msg) {
        case DOPS_MESSAGE:
            session.OnDeviceCompletion(wParam, lParam);
            break;
        case plat::WM_POWERBROADCAST:
            r = session.OnPowerBroadcast(wParam, lParam);
            break;
        case plat::WM_WTSSESSION_CHANGE:
            r = session.OnSessionChange(wParam, lParam);
            break;
        // Only a click of the connect button is taken; any other command is left to the caller.
        case plat::WM_COMMAND:
            if (plat::LOWORD(wParam) != res::IDC_CONNECT ||
                plat::HIWORD(wParam) != plat::BN_CLICKED)
                return false;
            session.OnConnectCommand();
            break;
        default:
            return false;
    }
    // A null result pointer is allowed; the handled flag is returned either way.
    if (result)
        *result = r;
    return true;
}

}  // namespace sonabrix
