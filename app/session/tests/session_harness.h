// The session controller as the main window runs it, against the emulator: a headless main
// dialog (template 102) that routes the session's messages, recording hooks, the headless UI
// port, a manual platform clock for the UI thread's waits, and the operation log in a scratch
// program folder.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/oplog.h"
#include "emulator.h"
#include "platform/dialog.h"
#include "platform/system.h"
#include "platform/ui_port.h"
#include "session/main_window_model.h"
#include "session/session_controller.h"
#include "session/session_host_dialog.h"

namespace sonabrix::testing {

class RecordingHooks : public SessionHooks {
  public:
    std::string user = "Anna";
    bool chooseResult = true;
    bool refreshResult = true;
    int chooseCalls = 0;
    int sizeEstimates = 0;
    int titleModifiedCleared = 0;
    int rippingDeinits = 0;
    std::vector<int> exits;
    std::vector<std::pair<FailureKind, bool>> failures;
    std::vector<Medium> capacities;
    std::vector<Medium> waitingCleared;
    // The state the session was in when each failure procedure ran.
    const SessionController* session = nullptr;
    std::vector<SessionState> failureStates;

    bool ChooseUser() override {
        ++chooseCalls;
        return chooseResult;
    }
    std::string CurrentUser() const override { return user; }
    void UpdateSizeEstimate() override { ++sizeEstimates; }
    bool RefreshCdTrackList() override { return refreshResult; }
    void ClearTitleModified() override { ++titleModifiedCleared; }
    void ClearWaitingFlag(Medium medium) override { waitingCleared.push_back(medium); }
    void DeinitRipping() override { ++rippingDeinits; }
    void ExitProcess(int code) override { exits.push_back(code); }
    void FailureProcedureRan(FailureKind kind, bool shown) override {
        failures.emplace_back(kind, shown);
        if (session)
            failureStates.push_back(session->State());
    }
    void CapacityShown(Medium medium) override { capacities.push_back(medium); }
};

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the emulator with `args`; the product's endpoint follows it.
    bool StartEmulator(const std::vector<std::string>& args = {});
    // Presses Connect; then runs the message loop until no request is outstanding.
    void ConnectAndSettle();
    // Runs the UI thread's messages until `done` (false when `limitMs` of real time passed).
    bool RunUntil(const std::function<bool()>& done, int limitMs = 30000);
    // Runs until no request to the main window is outstanding.
    bool Settle(int limitMs = 30000);
    // Waits (pumping nothing) until a final completion for the main window is queued.
    bool WaitForQueuedCompletion(int limitMs = 30000);

    // The operation log's bytes; LogHas looks for a fixed text (UTF-8 here, Shift-JIS there)
    // followed by nothing else on its line unless `insert` (ANSI) and `tail` say so.
    std::string LogBytes() const;
    bool LogHas(const std::string& fixedUtf8) const;
    bool LogHasBox(const std::string& fixedHeadUtf8, int stringId) const;
    int LogCount(const std::string& fixedUtf8) const;

    // Texts of the recorded boxes in UTF-8.
    std::vector<std::string> BoxTexts() const;
    // The rows of list 1001 / 1002 in UTF-8.
    std::vector<std::string> Rows(int list) const;

    void WriteSettings(const std::string& text);

    Emulator emulator_;
    RecordingHooks hooks_;
    std::shared_ptr<plat::HeadlessUi> ui_;
    std::unique_ptr<plat::ManualClock> clock_;
    std::unique_ptr<SessionHostDialog> dialog_;
    MainWindowModel* window_ = nullptr;
    std::unique_ptr<CQuorinLibLog> log_;
    std::unique_ptr<SessionController> session_;
    std::filesystem::path programFolder_;
    std::filesystem::path installFolder_;
};

}  // namespace sonabrix::testing
