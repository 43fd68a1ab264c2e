// The main dialog: its start-up sequence, its shut-down sequence, and the routing of commands,
// timers and messages to the parts. It is the program's MainWindow; the flows see it only
// through that interface.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "base/main_window.h"
#include "base/oplog.h"
#include "base/settings.h"
#include "devops/dops.h"
#include "platform/dialog.h"
#include "session/main_window_model.h"
#include "shell/parts_factory.h"
#include "users/user_profiles.h"

namespace sonabrix {

inline constexpr plat::UINT_PTR kServiceTimer = 300;
inline constexpr plat::UINT kServicePeriod = 30000;

// Dialog 100: the version box.
class CAboutDlg : public plat::Dialog {
  public:
    CAboutDlg();

  protected:
    bool OnInitDialog() override;
};

class CQuorinDlg : public plat::Dialog, public MainWindow {
  public:
    CQuorinDlg(const PlayerEnvironment& player, PartsFactory parts,
               std::function<void(plat::DWORD)> terminateProcess);
    ~CQuorinDlg() override;

    // --- MainWindow ---------------------------------------------------------------------------
    plat::HWND GetSafeHwnd() const override { return plat::Dialog::GetSafeHwnd(); }
    plat::Dialog& Controls() override { return *this; }
    // The window state lives in the control model; MainWindowModel keeps its rules.
    plat::DWORD GetMode() const override { return window_.GetMode(); }
    void SetMode(bool set, plat::DWORD bit) override { window_.SetMode(set, bit); }
    void ShowPanels(bool internal, bool card, bool redraw) override {
        window_.ShowPanels(internal, card, redraw);
    }
    void UpdateDeleteButton() override { window_.UpdateDeleteButton(); }
    void SetTitleRows(Medium medium, const std::vector<std::string>& rows) override {
        window_.SetTitleRows(medium, rows);
    }
    void SetCapacityLabel(Medium medium, const std::string& format, double value) override {
        window_.SetCapacityLabel(medium, format, value);
    }
    void SetGauge(Medium medium, int usedWidth) override { window_.SetGauge(medium, usedWidth); }
    void SetConnectedLook(bool connected) override { window_.SetConnectedLook(connected); }
    void FocusControl(int id) override { window_.FocusControl(id); }
    bool IsNotActive() const override { return window_.IsNotActive(); }
    void SetNotActive(bool notActive) override { window_.SetNotActive(notActive); }
    bool IsNoticeUp() const override { return window_.IsNoticeUp(); }
    void SetNoticeUp(bool up) override { window_.SetNoticeUp(up); }
    void EndMainDialog(int result) override { EndDialog(result); }

    // --- State of the start-up and shut-down ---------------------------------------------------
    bool BackupTaken() const { return backupTaken_; }
    bool RippingReady() const { return rippingReady_; }
    plat::UINT_PTR ServiceTimerId() const { return serviceTimer_; }
    const std::string& BackupFolder() const { return backupFolder_; }
    const TransportSettings& Transport() const { return transport_; }
    const OperationTimeouts& Timeouts() const { return timeouts_; }
    CQuorinLibLog& Log() { return log_; }
    UserProfiles& Users() { return users_; }
    // The ripping front end the parts work on; null when the parts have none.
    RipFrontEnd* RipFront() { return parts_.ripFrontEnd.get(); }
    // How often another start asked this window to come to the front.
    int ActivationRequests() const { return activations_; }
    // The caption as last set, readable from any thread (the running-instance probe).
    std::string CaptionForFind() const;
    // Asks the window (any thread) to come to the front; false when it is gone.
    bool PostBringToFront();
    // The desktop ends the program (UI thread): the device is released at once and the close
    // button is pressed, so the program ends through its shut-down (the media player's
    // settings and service restored) without asking.
    void EndForDesktop();

    // Called on the UI thread once the start-up is done and the Connect command was handled.
    void SetRunningHook(std::function<void(CQuorinDlg&)> hook) { runningHook_ = std::move(hook); }
    // Called on the UI thread when another start asked the window to come to the front.
    void SetBroughtForwardHook(std::function<void(CQuorinDlg&)> hook) {
        broughtForwardHook_ = std::move(hook);
    }

  protected:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code) override;
    bool OnNotify(int id, plat::NMHDR* header, plat::LRESULT* result) override;
    void OnTimer(plat::UINT_PTR id) override;
    void OnClose() override;
    void OnOK() override {}
    void OnCancel() override {}
    void OnDestroy() override;
    bool OnKickIdle(long idleCount) override;
    bool PreTranslateMessage(plat::MSG& msg) override;
    plat::LRESULT WindowProc(plat::UINT msg, plat::WPARAM wParam, plat::LPARAM lParam) override;

  private:
    bool Fail();  // ends the dialog with 0 during start-up
    int Box(const std::string& text, int captionId, plat::UINT flags);
    int Box(int textId, int captionId, plat::UINT flags);
    // The start-up steps of OnInitDialog, in their order. The bool ones return false after
    // showing why the program cannot run.
    void KeepCaptionForFind();
    void RegisterForSystemEvents();
    bool InstallationKeysPresent();
    void BuildSkin();
    bool TakeInstallFolder();
    void TakeDataFolder();
    bool HandleLeftoverBackup();
    bool BackUpPlayerData();
    bool SettingsFilePresent();
    void ConfigureDeviceSession();
    void FinalLook();
    bool StartRipping();
    void ShowReadyWindow();
    void ConnectOnceRunning();
    void StartCdPoll();
    void RestoreThisRunsBackup();
    void DeleteWorkFolders();
    void OnCloseButton();
    void OnFunctionButton();

    const PlayerEnvironment& player_;
    PartsFactory partsFactory_;
    std::function<void(plat::DWORD)> terminate_;
    CQuorinLibLog log_;
    UserProfiles users_;
    ShellParts parts_;
    MainWindowModel window_{*this};
    bool backupTaken_ = false;
    bool rippingReady_ = false;
    plat::UINT_PTR serviceTimer_ = 0;
    std::string dataFolder_;
    std::string backupFolder_;
    std::string ripWorkFolder_;
    TransportSettings transport_;
    OperationTimeouts timeouts_;
    int activations_ = 0;
    bool sessionRegistered_ = false;
    mutable std::mutex captionMutex_;
    std::string caption_;
    std::function<void(CQuorinDlg&)> runningHook_;
    std::function<void(CQuorinDlg&)> broughtForwardHook_;
};

}  // namespace sonabrix
