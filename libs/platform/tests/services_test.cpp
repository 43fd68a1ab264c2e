// Services: the seven states, pending states that settle after their wait hint, the errors
// of the service control manager and a state shared between processes.
#include "platform/services.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/registry.h"
#include "platform/system.h"
#include "testsupport/temp_env.h"

namespace plat {
namespace {

// The service name each test creates; one test opens it again in lower case to show that names
// ignore case.
constexpr const char* kService = "WMPNetworkSvc";
// Registry key under HKEY_LOCAL_MACHINE where the tests write the service's WaitHint,
// ControlsAccepted and Start values and read back CurrentState; it must stay in step with
// kService.
constexpr const char* kServiceKey = "SYSTEM\\CurrentControlSet\\Services\\WMPNetworkSvc";

// Each test points the environment at a new scratch directory, so CreateService finds no service
// left from another test, then opens a manager with full access and creates a demand-start
// own-process service that begins stopped.
class ServicesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::UseEnvironmentRoot(testsupport::ScratchDir("services"));
        ASSERT_EQ(OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS, manager_.Receive()),
                  ERROR_SUCCESS);
        ASSERT_EQ(CreateService(manager_.Get(), kService, "Windows Media Player Network Sharing",
                                SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                                service_.Receive()),
                  ERROR_SUCCESS);
    }
    // Writes a DWORD straight into the service's registry key, which is how the tests change the
    // wait hint, the accepted controls or the start type; an ASSERT failing here only returns from
    // this helper, not from the test.
    void SetValue(const char* name, DWORD value) {
        RegKey key;
        ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kServiceKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword(name, value), ERROR_SUCCESS);
    }
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions returning
    // void.
    SERVICE_STATUS Query() {
        SERVICE_STATUS status;
        EXPECT_EQ(QueryServiceStatus(service_.Get(), &status), ERROR_SUCCESS);
        return status;
    }

    // Manual clock owned by the fixture; the pending-state test moves it with Advance and relies
    // on Sleep moving it at once, so no fixture test waits in real time.
    ManualClock clock_;
    ScHandle manager_;
    ScHandle service_;
};

// With a 3000 ms wait hint each transition reports its pending state with checkpoint 1 and no
// accepted controls, and settles only once the whole hint has passed: Sleep(2999) leaves it
// pending, one more millisecond settles it.
TEST_F(ServicesTest, PendingStatesSettleOnceTheirWaitHintHasPassed) {
    SetValue("WaitHint", 3000);
    EXPECT_EQ(Query().dwCurrentState, SERVICE_STOPPED);
    EXPECT_EQ(Query().dwControlsAccepted, 0u);

    // One transition: the control sent (0 means StartService), the state it must report while
    // pending, and the state it must settle in.
    struct Step {
        const char* what;
        DWORD control;  // 0: StartService
        DWORD pending;
        DWORD settled;
    };
    // Order matters: each step starts from the state the previous one settled in, so the list
    // covers pausing twice and stopping from paused, ending stopped.
    const Step steps[] = {
        {"start", 0, SERVICE_START_PENDING, SERVICE_RUNNING},
        {"pause", SERVICE_CONTROL_PAUSE, SERVICE_PAUSE_PENDING, SERVICE_PAUSED},
        {"continue", SERVICE_CONTROL_CONTINUE, SERVICE_CONTINUE_PENDING, SERVICE_RUNNING},
        {"pause again", SERVICE_CONTROL_PAUSE, SERVICE_PAUSE_PENDING, SERVICE_PAUSED},
        {"stop while paused", SERVICE_CONTROL_STOP, SERVICE_STOP_PENDING, SERVICE_STOPPED},
    };
    for (const Step& step : steps) {
        SERVICE_STATUS status;
        // StartService returns no status, so only the ControlService branch can check the pending
        // state reported by the call itself.
        if (step.control == 0) {
            ASSERT_EQ(StartService(service_.Get(), 0, nullptr), ERROR_SUCCESS) << step.what;
        } else {
            ASSERT_EQ(ControlService(service_.Get(), step.control, &status), ERROR_SUCCESS)
                << step.what;
            EXPECT_EQ(status.dwCurrentState, step.pending) << step.what;
        }
        status = Query();
        EXPECT_EQ(status.dwCurrentState, step.pending) << step.what;
        EXPECT_EQ(status.dwWaitHint, 3000u) << step.what;
        EXPECT_EQ(status.dwCheckPoint, 1u) << step.what;
        // A pending service accepts no controls, so even a stop is refused with
        // ERROR_SERVICE_CANNOT_ACCEPT_CTRL.
        EXPECT_EQ(status.dwControlsAccepted, 0u) << step.what;
        EXPECT_EQ(ControlService(service_.Get(), SERVICE_CONTROL_STOP, &status),
                  ERROR_SERVICE_CANNOT_ACCEPT_CTRL)
            << step.what;
        Sleep(2999);  // what a waiting caller does; the manual clock moves at once
        EXPECT_EQ(Query().dwCurrentState, step.pending) << step.what;
        // The last millisecond: 2999 + 1 reaches the 3000 ms hint, and the next query reports the
        // settled state with hint and checkpoint both back to 0.
        clock_.Advance(1);
        status = Query();
        EXPECT_EQ(status.dwCurrentState, step.settled) << step.what;
        EXPECT_EQ(status.dwWaitHint, 0u);
        EXPECT_EQ(status.dwCheckPoint, 0u);
    }
}

// With no WaitHint value the control call still reports the pending state, but the very next query
// already sees the target state.
TEST_F(ServicesTest, WithoutWaitHintTheNextCallSeesTheTarget) {
    ASSERT_EQ(StartService(service_.Get(), 0, nullptr), ERROR_SUCCESS);
    SERVICE_STATUS status = Query();
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
    // Once running, the service accepts stop and pause/continue by default, unlike the stopped
    // service at setup, which accepts none.
    EXPECT_EQ(status.dwControlsAccepted, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_PAUSE_CONTINUE);
    EXPECT_EQ(status.dwServiceType, SERVICE_WIN32_OWN_PROCESS);
    ASSERT_EQ(ControlService(service_.Get(), SERVICE_CONTROL_STOP, &status), ERROR_SUCCESS);
    EXPECT_EQ(status.dwCurrentState, SERVICE_STOP_PENDING);
    EXPECT_EQ(Query().dwCurrentState, SERVICE_STOPPED);
    DWORD state = 0;
    RegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kServiceKey), ERROR_SUCCESS);
    ASSERT_EQ(key.QueryDword("CurrentState", &state), ERROR_SUCCESS);
    EXPECT_EQ(state, SERVICE_STOPPED) << "the state is kept in the registry";
}

// The checks run in an order where each depends on the state left by the one before: stopped,
// running, narrowed controls, then deleted.
TEST_F(ServicesTest, ErrorsOfTheServiceControlManager) {
    SERVICE_STATUS status;
    // Stopping a service that was never started fails with ERROR_SERVICE_NOT_ACTIVE rather than
    // succeeding as a no-op.
    EXPECT_EQ(ControlService(service_.Get(), SERVICE_CONTROL_STOP, &status),
              ERROR_SERVICE_NOT_ACTIVE);
    ASSERT_EQ(StartService(service_.Get(), 0, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(StartService(service_.Get(), 0, nullptr), ERROR_SERVICE_ALREADY_RUNNING);
    EXPECT_EQ(ControlService(service_.Get(), SERVICE_CONTROL_CONTINUE, &status), ERROR_SUCCESS);
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING) << "continuing a running service is a no-op";
    // Interrogate is accepted on a running service, while an unknown control code such as 77 is
    // rejected as an invalid parameter.
    EXPECT_EQ(ControlService(service_.Get(), SERVICE_CONTROL_INTERROGATE, &status), ERROR_SUCCESS);
    EXPECT_EQ(ControlService(service_.Get(), 77, &status), ERROR_INVALID_PARAMETER);

    // Narrowing ControlsAccepted in the registry to stop only turns pause into an invalid control
    // for this running service.
    SetValue("ControlsAccepted", SERVICE_ACCEPT_STOP);
    EXPECT_EQ(ControlService(service_.Get(), SERVICE_CONTROL_PAUSE, &status),
              ERROR_INVALID_SERVICE_CONTROL);

    ScHandle queryOnly;
    ASSERT_EQ(
        OpenService(manager_.Get(), "wmpnetworksvc", SERVICE_QUERY_STATUS, queryOnly.Receive()),
        ERROR_SUCCESS)
        << "service names ignore case";
    // A handle opened with only SERVICE_QUERY_STATUS may query but not control.
    EXPECT_EQ(ControlService(queryOnly.Get(), SERVICE_CONTROL_STOP, &status), ERROR_ACCESS_DENIED);
    EXPECT_EQ(QueryServiceStatus(queryOnly.Get(), &status), ERROR_SUCCESS);

    // A manager opened with GENERIC_EXECUTE can still open an existing service with start, stop,
    // pause and query rights, but cannot create one.
    ScHandle executeManager, viaGeneric;
    ASSERT_EQ(OpenSCManager(nullptr, nullptr, GENERIC_EXECUTE, executeManager.Receive()),
              ERROR_SUCCESS);
    ASSERT_EQ(
        OpenService(executeManager.Get(), kService,
                    SERVICE_PAUSE_CONTINUE | SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS,
                    viaGeneric.Receive()),
        ERROR_SUCCESS);
    ScHandle none;
    EXPECT_EQ(
        OpenService(executeManager.Get(), "NoSuchService", SERVICE_QUERY_STATUS, none.Receive()),
        ERROR_SERVICE_DOES_NOT_EXIST);
    EXPECT_EQ(CreateService(executeManager.Get(), "Other", nullptr, SERVICE_ALL_ACCESS,
                            SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, none.Receive()),
              ERROR_ACCESS_DENIED);
    // A second service under an existing name is refused even with full access.
    EXPECT_EQ(CreateService(manager_.Get(), kService, nullptr, SERVICE_ALL_ACCESS,
                            SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, none.Receive()),
              ERROR_SERVICE_EXISTS);
    // Only the local machine is served; a remote machine name yields RPC_S_SERVER_UNAVAILABLE.
    EXPECT_EQ(OpenSCManager("\\\\other", nullptr, SC_MANAGER_CONNECT, none.Receive()),
              RPC_S_SERVER_UNAVAILABLE);

    // After deletion, another handle still open on the same service reports
    // ERROR_SERVICE_MARKED_FOR_DELETE, and a handle value never handed out is rejected on close.
    ASSERT_EQ(DeleteService(service_.Get()), ERROR_SUCCESS);
    EXPECT_EQ(QueryServiceStatus(viaGeneric.Get(), &status), ERROR_SERVICE_MARKED_FOR_DELETE);
    EXPECT_EQ(CloseServiceHandle(reinterpret_cast<SC_HANDLE>(std::uintptr_t{12345})),
              ERROR_INVALID_HANDLE);
}

// A Start value of SERVICE_DISABLED makes StartService fail and leaves the service stopped.
TEST_F(ServicesTest, DisabledServiceDoesNotStart) {
    SetValue("Start", SERVICE_DISABLED);
    EXPECT_EQ(StartService(service_.Get(), 0, nullptr), ERROR_SERVICE_DISABLED);
    EXPECT_EQ(Query().dwCurrentState, SERVICE_STOPPED);
}

// The child opens the service with only connect and start rights and starts it; the parent's own
// handle then sees it running, so the state is not kept per process.
TEST_F(ServicesTest, AnotherProcessSeesTheSameService) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Another program starts the service, as something may while the guard runs.
        ScHandle manager, service;
        // Each failing call adds one to the exit code, so the parent's check for 0 means all three
        // calls succeeded.
        int bad = OpenSCManager(nullptr, nullptr, SC_MANAGER_CONNECT, manager.Receive()) != 0;
        bad += OpenService(manager.Get(), kService, SERVICE_START, service.Receive()) != 0;
        bad += StartService(service.Get(), 0, nullptr) != 0;
        // _exit skips the exit handlers and stdio flushing the forked child inherited from the
        // parent.
        _exit(bad);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(Query().dwCurrentState, SERVICE_RUNNING);
}

// Uses the real clock and no fixture, with a 30 ms hint: sleeping the hint in real time must be
// enough for the next query to see the service running.
TEST(ServicesRealClock, PendingStateSettlesAfterSleepingTheWaitHint) {
    testsupport::UseEnvironmentRoot(testsupport::ScratchDir("services-clock"));
    ScHandle manager, service;
    ASSERT_EQ(OpenSCManager(nullptr, nullptr, SC_MANAGER_ALL_ACCESS, manager.Receive()),
              ERROR_SUCCESS);
    ASSERT_EQ(CreateService(manager.Get(), kService, nullptr, SERVICE_ALL_ACCESS,
                            SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, service.Receive()),
              ERROR_SUCCESS);
    RegKey key;
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, kServiceKey, KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("WaitHint", 30), ERROR_SUCCESS);
    ASSERT_EQ(StartService(service.Get(), 0, nullptr), ERROR_SUCCESS);
    // What a caller that waits for a service does: sleep the hint, then ask again.
    Sleep(30);
    SERVICE_STATUS status;
    ASSERT_EQ(QueryServiceStatus(service.Get(), &status), ERROR_SUCCESS);
    EXPECT_EQ(status.dwCurrentState, SERVICE_RUNNING);
}

}  // namespace
}  // namespace plat
