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

std::string WithoutTrailingSeparator(std::string path) {
    while (path.size() > 1 && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    return path;
}

}  // namespace

// --- CAboutDlg -------------------------------------------------------------------------------

CAboutDlg::CAboutDlg() : Dialog(IDD_ABOUTBOX) {}

bool CAboutDlg::OnInitDialog() {
    SetWindowText(LoadString(179));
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

void CQuorinDlg::RestoreThisRunsBackup() {
    parts_.backup->RunBackupRestore(GetSafeHwnd(), PlayerBackup::kRestore, true, backupFolder_,
                                    parts_.backup->PlayerDataFolder());
}

bool CQuorinDlg::OnInitDialog() {
    Dialog::OnInitDialog();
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
    SetMode(true, 0);
    const plat::HWND self = GetSafeHwnd();
    const plat::UINT error = plat::MB_OK | plat::MB_ICONERROR;
    const plat::UINT warning = plat::MB_OK | plat::MB_ICONWARNING;

    // 1. Power and session notifications (the device session handles them).
    plat::WTSRegisterSessionNotification(self, plat::NOTIFY_FOR_ALL_SESSIONS);
    plat::RegisterForPowerBroadcasts(self);
    sessionRegistered_ = true;

    // 2. The installation's registry keys.
    if (!RegistryKeyExists(kRetryKey) || !RegistryKeyExists(kTimeoutKey)) {
        Box(285, 138, error);
        return Fail();
    }

    // 3. The skinned window.
    BuildSkin();

    // 4. The install folder.
    std::string installFolder;
    if (!ReadInstallFolder(&installFolder)) {
        Box(285, 138, error);
        return Fail();
    }
    SetInstallFolder(installFolder);

    // 5. The views repaint from the control model by themselves; then the data folder (empty
    // when the local application data folder is unknown).
    std::filesystem::path appData = plat::LocalAppDataFolder();
    dataFolder_ = appData.empty() ? std::string() : PathText(appData / "Sonabrix");
    SetDataFolder(dataFolder_);

    // 6. A backup left by a run that did not finish.
    PlayerBackup& backup = *parts_.backup;
    std::string leftover = backup.FindLeftoverBackup(dataFolder_);
    if (!leftover.empty()) {
        if (Box(289, 234, plat::MB_ICONWARNING | plat::MB_YESNO) == plat::IDYES) {
            if (player_.IsPlayerRunning()) {
                Box(227, IDS_APP_TITLE, warning);
                terminate_(0);
                return Fail();
            }
            Box(235, 226, warning);
            // Its outcome is not checked: the run goes on with a backup of its own.
            backup.RunBackupRestore(self, PlayerBackup::kRestore, true,
                                    JoinPath(dataFolder_, leftover), backup.PlayerDataFolder());
        } else {
            Box(233, 226, warning);
            UpdateDeleteButton();
            return Fail();
        }
    }

    // 7. This run's backup.
    backupFolder_ = backup.NewBackupFolderName(dataFolder_);
    std::uint32_t code = backup.RunBackupRestore(self, PlayerBackup::kBackup, true,
                                                 backup.PlayerDataFolder(), backupFolder_);
    if (IsErrorCode(code)) {
        Box(ErrorMessageFor(code), 138, error);
        backup.DeleteFolder(backupFolder_);
        return Fail();
    }

    // 8. The delete button's look.
    UpdateDeleteButton();

    // 9. The settings file.
    if (!IsPlainFile(SettingsPath())) {
        Box(285, 138, error);
        Box(235, 226, warning);
        RestoreThisRunsBackup();
        return Fail();
    }

    // 10. Transport settings and the per-operation time-outs of the device library.
    ReadTransportSettings(&transport_, &timeouts_);
    parts_.session->Configure(transport_, timeouts_);

    // 11. The final look.
    FinalLook();

    // 12. The ripping library.
    {
        plat::WaitCursor wait;
        int major = 0, minor = 0, build = 0, revision = 0;
        if (parts_.ripping->WmpGetVersion(&major, &minor, &build, &revision) == 0 && major >= 11) {
            parts_.service->StopNetworkService();
            serviceTimer_ = SetTimer(kServiceTimer, kServicePeriod);
        }
        RippingStart::Result started = parts_.ripping->Init(self, dataFolder_);
        ripWorkFolder_ = parts_.ripping->RipWorkFolder();
        if (started.code != 0) {
            std::string text = started.noDrive ? LoadString(297) : ErrorTextFor(started.code);
            AppendErrorCode(text, started.code);
            Box(text, 138, error);
            Box(235, 226, warning);
            RestoreThisRunsBackup();
            return Fail();
        }
        if (!parts_.cdStore->InitStore(dataFolder_))
            Box(317, IDS_APP_TITLE, warning);
        plat::Sleep(500);
    }
    rippingReady_ = true;

    // 13. Drive, idle state, the restore at the end, send buttons, focus.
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

    // 14. Connect as soon as the message loop runs.
    PostMessage(plat::WM_COMMAND, plat::MAKEWPARAM(IDC_CONNECT, plat::BN_CLICKED), 0);
    plat::Sleep(500);

    // 15. The CD poll.
    SetTimer(kCdPollTimer, kCdPollPeriod);
    PostMessage(RunningMessage(), 0, 0);
    return true;
}

void CQuorinDlg::BuildSkin() {
    const plat::HWND self = GetSafeHwnd();
    plat::ShowWindow(self, plat::SW_HIDE);
    // Buttons: normal, pressed, (no focus image), disabled.
    const struct {
        int id;
        std::vector<int> images;
    } buttons[] = {
        {IDC_SEND_INTERNAL, {141, 142, 0, 204}},   {IDC_SEND_CARD, {208, 209, 0, 210}},
        {IDC_DELETE_INTERNAL, {183, 184, 0, 205}}, {IDC_DELETE_CARD, {185, 186, 0, 206}},
        {IDC_CONNECT, {222, 223, 0, 222}},         {IDC_FUNCTION, {189, 190, 0, 189}},
        {IDC_HELP_BUTTON, {191, 192, 0, 191}},     {IDC_MINIMIZE, {144, 147, 0, 144}},
        {IDC_CLOSE, {146, 145, 0, 146}},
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
    SetControlImages(IDC_TRACK_PANEL, {131});
    InsertColumn(IDC_TRACK_LIST, 0, LoadString(103), plat::LVCFMT_LEFT, 230);
    InsertColumn(IDC_TRACK_LIST, 1, LoadString(104), plat::LVCFMT_RIGHT, 78);
    InsertColumn(IDC_INTERNAL_LIST, 0, LoadString(288), plat::LVCFMT_LEFT, 308);
    InsertColumn(IDC_CARD_LIST, 0, LoadString(288), plat::LVCFMT_LEFT, 308);
    ModifyStyleEx(IDC_TRACK_LIST, 0, plat::LVS_EX_FULLROWSELECT | plat::LVS_EX_DOUBLEBUFFER);
    plat::ShowWindow(self, plat::SW_SHOW);
}

void CQuorinDlg::FinalLook() {
    ModifyStyleEx(IDC_TRACK_LIST, 0, plat::LVS_EX_CHECKBOXES);
    SetWindowText(LoadString(IDS_APP_TITLE));
    SetCapacityLabel(Medium::Internal, LoadString(158), 0.0);
    SetCapacityLabel(Medium::Card, LoadString(158), 0.0);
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
    if (parts_.ripRouter->OnRipNotify(id, header))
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
    if (Box(160, 159, plat::MB_ICONWARNING | plat::MB_YESNO) == plat::IDYES && !IsNoticeUp())
        parts_.session->DisconnectAndExit(DeviceSession::ExitBy::CloseButton);
}

void CQuorinDlg::OnClose() {
    // The system menu's Close: no notice or mode check before asking.
    if (IsNotActive()) {
        EndDialog(plat::IDCANCEL);
        return;
    }
    if (Box(160, 159, plat::MB_ICONWARNING | plat::MB_YESNO) == plat::IDYES && !IsNoticeUp())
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
    if (msg == kDeviceCompletion) {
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
