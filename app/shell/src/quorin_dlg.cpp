#include "shell/quorin_dlg.h"

#include <cstdio>

#include "base/app_paths.h"
#include "base/errors.h"
#include "base/function_menu.h"
#include "base/text_cut.h"
#include "platform/codepage.h"
#include "platform/folders.h"
#include "platform/shell.h"
#include "platform/sysevents.h"
#include "platform/ui_port.h"
#include "res/dialogs.h"
#include "res/strings.h"

namespace sonabrix {
namespace {

using namespace res;

// Posted to the main dialog by another start of the program, and after the start-up.
plat::UINT BringToFrontMessage() {
    static const plat::UINT id = plat::RegisterWindowMessage("SONABRIX_BRING_TO_FRONT");
    return id;
}
plat::UINT RunningMessage() {
    static const plat::UINT id = plat::RegisterWindowMessage("SONABRIX_MAIN_RUNNING");
    return id;
}

constexpr plat::UINT kErrorBox = plat::MB_OK | plat::MB_ICONERROR;
constexpr plat::UINT kWarningBox = plat::MB_OK | plat::MB_ICONWARNING;
// The two fixed pauses of the start-up (see StartRipping and ConnectOnceRunning).
constexpr plat::DWORD kRippingSettleMs = 500;
constexpr plat::DWORD kConnectSettleMs = 500;

std::string WithoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    return path;
}

}  // namespace

// --- CAboutDlg -------------------------------------------------------------------------------

CAboutDlg::CAboutDlg() : Dialog(IDD_ABOUTBOX) {}

bool CAboutDlg::OnInitDialog() {
    SetWindowText(LoadString(IDS_VERSION_INFO));
    SetControlImages(IDC_ABOUT_ICON, {IDI_MAINFRAME});
    return true;
}

// --- CQuorinDlg ------------------------------------------------------------------------------

CQuorinDlg::CQuorinDlg(const PlayerEnvironment& player, PartsFactory parts,
                       std::function<void(plat::DWORD)> terminateProcess)
    : Dialog(IDD_MAIN),
      player_(player),
      partsFactory_(std::move(parts)),
      terminate_(std::move(terminateProcess)),
      users_(log_) {
    PartsContext context{*this, log_, users_, player_};
    // The parts are made before the backup exists; they reach it through the dialog.
    context.libraryChangedAndSwitched = [this] {
        return backupTaken_ && parts_.backup->LibraryChangedAndSwitchedAgain(backupFolder_);
    };
    context.restorePlayer = [this] {
        if (!backupTaken_)
            return;
        RestoreThisRunsBackup();
        backupTaken_ = false;  // the restore deleted it; the shut-down must not try again
    };
    if (partsFactory_)
        parts_ = partsFactory_(context);
    ShellParts defaults = DefaultParts(context);
    if (!parts_.backup)
        parts_.backup = std::move(defaults.backup);
    if (!parts_.service)
        parts_.service = std::move(defaults.service);
    if (!parts_.ripping)
        parts_.ripping = std::move(defaults.ripping);
    if (!parts_.cdStore)
        parts_.cdStore = std::move(defaults.cdStore);
    if (!parts_.drive)
        parts_.drive = std::move(defaults.drive);
    if (!parts_.session)
        parts_.session = std::move(defaults.session);
    if (!parts_.ripRouter)
        parts_.ripRouter = std::move(defaults.ripRouter);
    if (!parts_.ripFrontEnd)
        parts_.ripFrontEnd = std::move(defaults.ripFrontEnd);
    if (!parts_.transfer)
        parts_.transfer = std::move(defaults.transfer);
}

CQuorinDlg::~CQuorinDlg() {
    // The window goes first (its shut-down uses the parts), then the parts.
    if (plat::Dialog::GetSafeHwnd())
        DestroyWindow();
}

int CQuorinDlg::Box(const std::string& text, int captionId, plat::UINT flags) {
    return plat::MessageBox(GetSafeHwnd(), text, LoadString(captionId), flags);
}

int CQuorinDlg::Box(int textId, int captionId, plat::UINT flags) {
    return Box(LoadString(textId), captionId, flags);
}

bool CQuorinDlg::Fail() {
    EndDialog(0);
    return false;
}

std::string CQuorinDlg::CaptionForFind() const {
    std::lock_guard lk(captionMutex_);
    return caption_;
}

bool CQuorinDlg::PostBringToFront() {
    return PostMessage(BringToFrontMessage(), 0, 0);
}

void CQuorinDlg::EndForDesktop() {
    parts_.session->ReleaseDevice();
    log_.LogEnd();
    EndDialog(0);
}

void CQuorinDlg::RestoreThisRunsBackup() {
    parts_.backup->RunBackupRestore(GetSafeHwnd(), PlayerBackup::kRestore, true, backupFolder_,
                                    parts_.backup->PlayerDataFolder());
}

// The start-up in its fixed order. A step that fails has shown its box (and restored what it
// must); the dialog then ends with 0.
bool CQuorinDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    KeepCaptionForFind();
    SetMode(true, 0);
    RegisterForSystemEvents();
    if (!InstallationKeysPresent())
        return Fail();
    BuildSkin();
    if (!TakeInstallFolder())
        return Fail();
    TakeDataFolder();
    if (!HandleLeftoverBackup())
        return Fail();
    if (!BackUpPlayerData())
        return Fail();
    UpdateDeleteButton();
    if (!SettingsFilePresent())
        return Fail();
    ConfigureDeviceSession();
    FinalLook();
    if (!StartRipping())
        return Fail();
    rippingReady_ = true;
    ShowReadyWindow();
    ConnectOnceRunning();
    StartCdPoll();
    return true;
}

// A second start of the program finds this window by its caption from another thread.
void CQuorinDlg::KeepCaptionForFind() {
    {
        std::lock_guard lk(captionMutex_);
        caption_ = GetWindowText();
    }
    AddObserver([this](plat::Dialog& d, const plat::ControlChange& change) {
        if (change.aspect == plat::Aspect::Caption) {
            std::lock_guard lk(captionMutex_);
            caption_ = d.GetWindowText();
        }
    });
}

// Power and session notifications (the device session handles them).
void CQuorinDlg::RegisterForSystemEvents() {
    const plat::HWND self = GetSafeHwnd();
    plat::WTSRegisterSessionNotification(self, plat::NOTIFY_FOR_ALL_SESSIONS);
    plat::RegisterForPowerBroadcasts(self);
    sessionRegistered_ = true;
}

// The installation's registry keys.
bool CQuorinDlg::InstallationKeysPresent() {
    if (!RegistryKeyExists(kRetryKey) || !RegistryKeyExists(kTimeoutKey)) {
        Box(IDS_NOT_INSTALLED, IDS_ERROR_CAPTION, kErrorBox);
        return false;
    }
    return true;
}

bool CQuorinDlg::TakeInstallFolder() {
    std::string installFolder;
    if (!ReadInstallFolder(&installFolder)) {
        Box(IDS_NOT_INSTALLED, IDS_ERROR_CAPTION, kErrorBox);
        return false;
    }
    SetInstallFolder(installFolder);
    return true;
}

// The views repaint from the control model by themselves; the data folder is empty when the
// local application data folder is unknown.
void CQuorinDlg::TakeDataFolder() {
    std::filesystem::path appData = plat::LocalAppDataFolder();
    dataFolder_ = appData.empty() ? std::string() : PathText(appData / "Sonabrix");
    SetDataFolder(dataFolder_);
}

// A backup left by a run that did not finish: restore it, or stop when the user declines.
bool CQuorinDlg::HandleLeftoverBackup() {
    PlayerBackup& backup = *parts_.backup;
    std::string leftover = backup.FindLeftoverBackup(dataFolder_);
    if (leftover.empty())
        return true;
    if (Box(IDS_BACKUP_FOUND, IDS_CONFIRM_CAPTION, plat::MB_ICONWARNING | plat::MB_YESNO) !=
        plat::IDYES) {
        Box(IDS_LIBRARY_MAY_CHANGE, IDS_WARNING_CAPTION, kWarningBox);
        UpdateDeleteButton();
        return false;
    }
    if (player_.IsPlayerRunning()) {
        Box(IDS_PLAYER_RUNNING, IDS_APP_TITLE, kWarningBox);
        terminate_(0);
        return false;
    }
    Box(IDS_LIBRARY_RESTORE, IDS_WARNING_CAPTION, kWarningBox);
    // Its outcome is not checked: the run goes on with a backup of its own.
    backup.RunBackupRestore(GetSafeHwnd(), PlayerBackup::kRestore, true,
                            JoinPath(dataFolder_, leftover), backup.PlayerDataFolder());
    return true;
}

// This run's backup of the media player's data.
bool CQuorinDlg::BackUpPlayerData() {
    PlayerBackup& backup = *parts_.backup;
    backupFolder_ = backup.NewBackupFolderName(dataFolder_);
    std::uint32_t code = backup.RunBackupRestore(GetSafeHwnd(), PlayerBackup::kBackup, true,
                                                 backup.PlayerDataFolder(), backupFolder_);
    if (IsErrorCode(code)) {
        Box(ErrorMessageFor(code), IDS_ERROR_CAPTION, kErrorBox);
        backup.DeleteFolder(backupFolder_);
        return false;
    }
    return true;
}

bool CQuorinDlg::SettingsFilePresent() {
    if (IsPlainFile(SettingsPath()))
        return true;
    Box(IDS_NOT_INSTALLED, IDS_ERROR_CAPTION, kErrorBox);
    Box(IDS_LIBRARY_RESTORE, IDS_WARNING_CAPTION, kWarningBox);
    RestoreThisRunsBackup();
    return false;
}

// Transport settings and the per-operation time-outs of the device library.
void CQuorinDlg::ConfigureDeviceSession() {
    ReadTransportSettings(&transport_, &timeouts_);
    parts_.session->Configure(transport_, timeouts_);
}

// The ripping library and the CD information store, under a wait cursor.
bool CQuorinDlg::StartRipping() {
    plat::WaitCursor wait;
    int major = 0, minor = 0, build = 0, revision = 0;
    if (parts_.ripping->WmpGetVersion(&major, &minor, &build, &revision) == 0 && major >= 11) {
        parts_.service->StopNetworkService();
        serviceTimer_ = SetTimer(kServiceTimer, kServicePeriod);
    }
    RippingStart::Result started = parts_.ripping->Init(GetSafeHwnd(), dataFolder_);
    ripWorkFolder_ = parts_.ripping->RipWorkFolder();
    if (started.code != 0) {
        std::string text =
            started.noDrive ? LoadString(IDS_NO_CD_DRIVE) : ErrorTextFor(started.code);
        AppendErrorCode(text, started.code);
        Box(text, IDS_ERROR_CAPTION, kErrorBox);
        Box(IDS_LIBRARY_RESTORE, IDS_WARNING_CAPTION, kWarningBox);
        RestoreThisRunsBackup();
        return false;
    }
    if (!parts_.cdStore->InitStore(dataFolder_))
        Box(IDS_CD_INFO_STORE_FAILED, IDS_APP_TITLE, kWarningBox);
    // The ripping library's player thread opens the drives and the media library in the
    // background after Init returns; the wait cursor stays up a moment longer so that the first
    // click on the window does not land while that thread is still busy. Through the platform
    // clock, so tests with a manual clock do not wait.
    plat::Sleep(kRippingSettleMs);
    return true;
}

// Drive, idle state, the restore at the end, send buttons, focus.
void CQuorinDlg::ShowReadyWindow() {
    parts_.drive->SelectDriveFromSettings();
    parts_.session->ResetIdle();
    SetMode(false, kModeConnected);
    SetNotActive(true);
    backupTaken_ = true;
    EnableWindow(IDC_SEND_INTERNAL, false);
    EnableWindow(IDC_SEND_CARD, false);
    SetControlImages(IDC_SEND_INTERNAL_LABEL, {IDB_SEND_INTERNAL_LABEL_OFF});
    SetControlImages(IDC_SEND_CARD_LABEL, {IDB_SEND_CARD_LABEL_OFF});
    SetFocus(IDC_CD_TITLE);
    SetItemState(IDC_TRACK_LIST, 0, plat::LVIS_SELECTED | plat::LVIS_FOCUSED,
                 plat::LVIS_SELECTED | plat::LVIS_FOCUSED);
}

// Connect as soon as the message loop runs.
void CQuorinDlg::ConnectOnceRunning() {
    PostMessage(plat::WM_COMMAND, plat::MAKEWPARAM(IDC_CONNECT, plat::BN_CLICKED), 0);
    // The Connect posted above is the first message the loop takes. The pause gives the worker
    // threads started so far (the ripping library's, the views') their first turn before the
    // device session's first DOPS_Init and the CD poll compete with them; the program has
    // always started this way. Through the platform clock, so tests with a manual clock do not
    // wait.
    plat::Sleep(kConnectSettleMs);
}

void CQuorinDlg::StartCdPoll() {
    SetTimer(kCdPollTimer, kCdPollPeriod);
    PostMessage(RunningMessage(), 0, 0);
}

void CQuorinDlg::BuildSkin() {
    const plat::HWND self = GetSafeHwnd();
    plat::ShowWindow(self, plat::SW_HIDE);
    // Buttons: normal, pressed, (no focus image), disabled.
    const struct {
        int id;
        std::vector<int> images;
    } buttons[] = {
        {IDC_SEND_INTERNAL,
         {IDB_SEND_INTERNAL, IDB_SEND_INTERNAL_PRESSED, 0, IDB_SEND_INTERNAL_DISABLED}},
        {IDC_SEND_CARD, {IDB_SEND_CARD, IDB_SEND_CARD_PRESSED, 0, IDB_SEND_CARD_DISABLED}},
        {IDC_DELETE_INTERNAL,
         {IDB_DELETE_INTERNAL, IDB_DELETE_INTERNAL_PRESSED, 0, IDB_DELETE_INTERNAL_DISABLED}},
        {IDC_DELETE_CARD, {IDB_DELETE_CARD, IDB_DELETE_CARD_PRESSED, 0, IDB_DELETE_CARD_DISABLED}},
        {IDC_CONNECT, {IDB_CONNECT_OFF, IDB_CONNECT_OFF_PRESSED, 0, IDB_CONNECT_OFF}},
        {IDC_FUNCTION, {IDB_FUNCTION, IDB_FUNCTION_PRESSED, 0, IDB_FUNCTION}},
        {IDC_HELP_BUTTON, {IDB_HELP, IDB_HELP_PRESSED, 0, IDB_HELP}},
        {IDC_MINIMIZE, {IDB_MINIMIZE, IDB_MINIMIZE_PRESSED, 0, IDB_MINIMIZE}},
        {IDC_CLOSE, {IDB_CLOSE, IDB_CLOSE_PRESSED, 0, IDB_CLOSE}},
    };
    for (const auto& b : buttons)
        SetControlImages(b.id, b.images);
    SetControlImages(IDC_SEND_INTERNAL_LABEL, {IDB_SEND_INTERNAL_LABEL_ON});
    SetControlImages(IDC_SEND_CARD_LABEL, {IDB_SEND_CARD_LABEL_ON});
    SetControlImages(IDC_DELETE_LABEL, {IDB_DELETE_LABEL_OFF});
    SetControlImages(IDC_INTERNAL_PANEL, {IDB_INTERNAL_PANEL_SHOWN});
    SetControlImages(IDC_CARD_PANEL, {IDB_CARD_PANEL_SHOWN});
    SetControlImages(IDC_INTERNAL_GAUGE, {IDB_GAUGE});
    SetControlImages(IDC_CARD_GAUGE, {IDB_GAUGE});
    SetControlImages(IDC_TRACK_PANEL, {IDB_TRACK_PANEL});
    InsertColumn(IDC_TRACK_LIST, 0, LoadString(IDS_TRACK_COLUMN), plat::LVCFMT_LEFT, 230);
    InsertColumn(IDC_TRACK_LIST, 1, LoadString(IDS_LENGTH_COLUMN), plat::LVCFMT_RIGHT, 78);
    InsertColumn(IDC_INTERNAL_LIST, 0, LoadString(IDS_CD_TITLE_COLUMN), plat::LVCFMT_LEFT, 308);
    InsertColumn(IDC_CARD_LIST, 0, LoadString(IDS_CD_TITLE_COLUMN), plat::LVCFMT_LEFT, 308);
    ModifyStyleEx(IDC_TRACK_LIST, 0, plat::LVS_EX_FULLROWSELECT | plat::LVS_EX_DOUBLEBUFFER);
    plat::ShowWindow(self, plat::SW_SHOW);
}

void CQuorinDlg::FinalLook() {
    ModifyStyleEx(IDC_TRACK_LIST, 0, plat::LVS_EX_CHECKBOXES);
    SetWindowText(LoadString(IDS_APP_TITLE));
    SetCapacityLabel(Medium::Internal, LoadString(IDS_CAPACITY_MB), 0.0);
    SetCapacityLabel(Medium::Card, LoadString(IDS_CAPACITY_MB), 0.0);
    SetGauge(Medium::Internal, 0);
    SetGauge(Medium::Card, 0);
}

// --- MainWindow ------------------------------------------------------------------------------

// --- Commands, timers, messages --------------------------------------------------------------

bool CQuorinDlg::OnCommand(int id, int code) {
    if (IsNoticeUp())
        return true;  // a notice is up: every command waits
    switch (id) {
        case IDC_CONNECT:
            parts_.session->OnConnectCommand();
            return true;
        case IDC_CLOSE:
            OnCloseButton();
            return true;
        case IDC_MINIMIZE:
            plat::ShowWindow(GetSafeHwnd(), plat::SW_MINIMIZE);
            return true;
        case IDC_HELP_BUTTON:
            plat::ShowProgramHelp(GetSafeHwnd());
            return true;
        case ID_APP_ABOUT: {
            CAboutDlg about;
            about.DoModal(GetSafeHwnd());
            return true;
        }
        case ID_CHANGE_USER_NAME:
            if (!(GetMode() & kModeConnected))
                users_.RenameUsers(GetSafeHwnd());
            return true;
        case IDC_FUNCTION:
            OnFunctionButton();
            return true;
        default:
            if (parts_.transfer && parts_.transfer->OnTransferCommand(id))
                return true;
            if (parts_.ripRouter->OnRipCommand(id, code))
                return true;
            return Dialog::OnCommand(id, code);
    }
}

bool CQuorinDlg::OnNotify(int id, plat::NMHDR* header, plat::LRESULT* result) {
    if (parts_.ripRouter->OnRipNotify(id, header, result))
        return true;
    return Dialog::OnNotify(id, header, result);
}

void CQuorinDlg::OnFunctionButton() {
    // Popup 0 of menu 129, 2 pixels below the button's lower left corner.
    const std::optional<plat::Control> button = GetControl(IDC_FUNCTION);
    const int x = button ? button->rect.left : 0;
    const int y = button ? button->rect.bottom + 2 : 0;
    const int command = ShowFunctionMenu(
        GetSafeHwnd(), FunctionMenuEntries(GetMode(), parts_.ripRouter->DiscInDrive()), x, y);
    if (command != 0)
        plat::PostMessage(GetSafeHwnd(), plat::WM_COMMAND, static_cast<plat::WPARAM>(command), 0);
}

void CQuorinDlg::OnCloseButton() {
    if (IsNoticeUp() || (GetMode() & kModeInternalBusy))
        return;
    if (IsNotActive()) {
        log_.LogEnd();
        EndDialog(0);
        return;
    }
    if (Box(IDS_QUIT_WHILE_CONNECTED, IDS_APP_CAPTION, plat::MB_ICONWARNING | plat::MB_YESNO) ==
            plat::IDYES &&
        !IsNoticeUp())
        parts_.session->DisconnectAndExit(DeviceSession::ExitBy::CloseButton);
}

void CQuorinDlg::OnClose() {
    // The system menu's Close: no notice or mode check before asking.
    if (IsNotActive()) {
        EndDialog(plat::IDCANCEL);
        return;
    }
    if (Box(IDS_QUIT_WHILE_CONNECTED, IDS_APP_CAPTION, plat::MB_ICONWARNING | plat::MB_YESNO) ==
            plat::IDYES &&
        !IsNoticeUp())
        parts_.session->DisconnectAndExit(DeviceSession::ExitBy::SystemMenu);
}

void CQuorinDlg::OnTimer(plat::UINT_PTR id) {
    if (id == kCdPollTimer)
        parts_.cdStore->OnPollTimer();
    else if (id == kServiceTimer)
        parts_.service->StopNetworkService();
}

bool CQuorinDlg::OnKickIdle(long) {
    UpdateDeleteButton();
    return false;
}

bool CQuorinDlg::PreTranslateMessage(plat::MSG& msg) {
    if (msg.hwnd == GetSafeHwnd() && msg.message == plat::WM_KEYDOWN) {
        // Enter and Escape go to the focused control as ordinary keys, so they never close
        // the window; Ctrl+Break is dropped.
        if (msg.wParam == plat::VK_RETURN || msg.wParam == plat::VK_ESCAPE)
            return false;
        if (msg.wParam == plat::VK_CANCEL)
            return true;
    }
    return Dialog::PreTranslateMessage(msg);
}

plat::LRESULT CQuorinDlg::WindowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) {
    if (msg == DOPS_MESSAGE) {
        parts_.session->OnDeviceCompletion(wParam, lParam);
        return 0;
    }
    if (parts_.ripRouter->OnRipMessage(msg, wParam, lParam))
        return 0;
    if (msg == plat::WM_POWERBROADCAST)
        return parts_.session->OnPowerBroadcast(wParam, lParam);
    if (msg == plat::WM_WTSSESSION_CHANGE)
        return parts_.session->OnSessionChange(wParam, lParam);
    if (msg == BringToFrontMessage()) {
        ++activations_;
        plat::ShowWindow(GetSafeHwnd(),
                         plat::IsIconic(GetSafeHwnd()) ? plat::SW_RESTORE : plat::SW_SHOW);
        if (broughtForwardHook_)
            broughtForwardHook_(*this);
        return 0;
    }
    if (msg == RunningMessage()) {
        if (runningHook_)
            runningHook_(*this);
        return 0;
    }
    return Dialog::WindowProc(msg, wParam, lParam);
}

// --- Shut-down -------------------------------------------------------------------------------

void CQuorinDlg::OnDestroy() {
    const plat::HWND self = GetSafeHwnd();
    // 1. The CD poll and the CD information.
    KillTimer(kCdPollTimer);
    parts_.cdStore->SaveEdits();
    // 2. The ripping library.
    if (rippingReady_) {
        parts_.ripping->Deinit();
        rippingReady_ = false;
    }
    // 3. The media player as it was before this run (the restore deletes the backup).
    if (backupTaken_) {
        parts_.backup->RunBackupRestore(nullptr, PlayerBackup::kRestore, true, backupFolder_,
                                        parts_.backup->PlayerDataFolder());
    }
    // 4. The network service as it was.
    if (serviceTimer_) {
        KillTimer(serviceTimer_);
        serviceTimer_ = 0;
    }
    parts_.service->RestoreNetworkService(30000);
    // 5. Notifications.
    if (sessionRegistered_) {
        plat::WTSUnRegisterSessionNotification(self);
        plat::UnregisterForPowerBroadcasts(self);
        sessionRegistered_ = false;
    }
    // 6, 7. Work folders.
    DeleteWorkFolders();
}

void CQuorinDlg::DeleteWorkFolders() {
    if (!ripWorkFolder_.empty()) {
        const std::string standard = JoinPath(JoinPath(dataFolder_, "Ripping2"), "");
        if (EqualsNoCase(ripWorkFolder_, standard))
            plat::DeleteFolderContents(HostPath(standard));
        else
            plat::DeleteTree(HostPath(WithoutTrailingSeparator(ripWorkFolder_)));
    }
    if (dataFolder_.empty())
        return;
    std::error_code ec;
    std::filesystem::path data = HostPath(dataFolder_);
    std::vector<std::filesystem::path> doomed;
    for (std::filesystem::directory_iterator it(data, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (plat::PathMatchSpec(it->path().filename().string(), "Rip*.tmp"))
            doomed.push_back(it->path());
    }
    for (const auto& p : doomed)
        std::filesystem::remove(p, ec);  // a file, or a folder that is empty
}

}  // namespace sonabrix
