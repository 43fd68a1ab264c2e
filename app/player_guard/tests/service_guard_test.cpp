// The network sharing service: stopped while the program runs, stopped again when something
// started it, and back in its former state at the end.
#include <gtest/gtest.h>

#include "platform/services.h"
#include "platform/system.h"
#include "player_guard/service_guard.h"
#include "testsupport/temp_env.h"

namespace sonabrix {
namespace {

class ServiceGuardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::UseEnvironmentRoot(testsupport::ScratchDir("service"));
    }

    // Registers the service and brings it into `state` (stopped, running or paused).
    static void MakeService(plat::DWORD state) {
        plat::ScHandle manager, service;
        // Full access on the manager so the service can be created.
        ASSERT_EQ(plat::OpenSCManager(nullptr, nullptr, plat::SC_MANAGER_ALL_ACCESS,
                                      manager.Receive()),
                  plat::ERROR_SUCCESS);
        // Registered for demand start, the service begins stopped; running is reached by starting
        // it, and paused by starting and then pausing.
        ASSERT_EQ(plat::CreateService(manager.Get(), kPlayerNetworkService, "Sharing",
                                      plat::SERVICE_ALL_ACCESS, plat::SERVICE_WIN32_OWN_PROCESS,
                                      plat::SERVICE_DEMAND_START, service.Receive()),
                  plat::ERROR_SUCCESS);
        // Receives the state found before each change, which setup does not need.
        plat::DWORD ignored = 0;
        if (state == plat::SERVICE_RUNNING || state == plat::SERVICE_PAUSED) {
            ASSERT_TRUE(
                SetServiceState(kPlayerNetworkService, plat::SERVICE_RUNNING, &ignored, 1000));
        }
        if (state == plat::SERVICE_PAUSED) {
            ASSERT_TRUE(SetServiceState(kPlayerNetworkService, state, &ignored, 1000));
        }
    }

    // Gives 0 when the service cannot be opened, as when it is not registered; otherwise its
    // current state.
    static plat::DWORD State() {
        plat::ScHandle manager, service;
        plat::OpenSCManager(nullptr, nullptr, plat::SC_MANAGER_CONNECT, manager.Receive());
        if (plat::OpenService(manager.Get(), kPlayerNetworkService, plat::SERVICE_QUERY_STATUS,
                              service.Receive()) != plat::ERROR_SUCCESS)
            return 0;
        plat::SERVICE_STATUS status;
        plat::QueryServiceStatus(service.Get(), &status);
        return status.dwCurrentState;
    }

    plat::ManualClock clock_;
};

TEST_F(ServiceGuardTest, StoppedWhileTheProgramRunsAndBackInItsStateAtTheEnd) {
    for (plat::DWORD before : {plat::SERVICE_RUNNING, plat::SERVICE_STOPPED, plat::SERVICE_PAUSED}) {
        SCOPED_TRACE(before);
        // A fresh environment each round, so the service is registered anew in the state under
        // test.
        testsupport::UseEnvironmentRoot(testsupport::ScratchDir("service-state"));
        MakeService(before);
        PlayerServiceGuard guard;
        guard.StopNetworkService();
        EXPECT_EQ(State(), plat::SERVICE_STOPPED);
        // The guard keeps the state it found, running, stopped or paused, for the restore.
        EXPECT_EQ(guard.SavedServiceState(), before);

        // Something starts it meanwhile; the next round of the timer stops it again and keeps
        // the state found first.
        plat::DWORD ignored = 0;
        ASSERT_TRUE(SetServiceState(kPlayerNetworkService, plat::SERVICE_RUNNING, &ignored, 1000));
        guard.StopNetworkService();
        EXPECT_EQ(State(), plat::SERVICE_STOPPED);
        // Still the first state found, not the running state met on the second stop.
        EXPECT_EQ(guard.SavedServiceState(), before);

        // Brings back the saved state, paused included, not just running or stopped.
        guard.RestoreNetworkService(30000);
        EXPECT_EQ(State(), before);
    }
}

TEST_F(ServiceGuardTest, NoServiceNoAction) {
    PlayerServiceGuard guard;
    guard.StopNetworkService();
    guard.RestoreNetworkService(30000);
    // With no service registered nothing is saved, and the restore registers nothing.
    EXPECT_EQ(guard.SavedServiceState(), 0u);
    EXPECT_EQ(State(), 0u);
}

TEST_F(ServiceGuardTest, ADesiredStateOutsideTheKnownOnesIsRefused) {
    MakeService(plat::SERVICE_RUNNING);
    plat::DWORD previous = 0;
    // Neither 8 nor 0 is a target the function takes; both return false and the running service is
    // left as it was.
    EXPECT_FALSE(SetServiceState(kPlayerNetworkService, 8, &previous, 1000));
    EXPECT_FALSE(SetServiceState(kPlayerNetworkService, 0, &previous, 1000));
    EXPECT_EQ(State(), plat::SERVICE_RUNNING);
}

}  // namespace
}  // namespace sonabrix
