/*
 * Checks that injected power and session events reach only the message windows registered for
 * them: each Inject call returns how many windows it posted to, and the messages are read after
 * the thread pumps its queue. Session events are filtered by a session id fixed through
 * XDG_SESSION_ID, which each test restores afterwards before draining the thread queue. Destroyed
 * windows leave the lists, events cross threads to the owning window, and the logind listener may
 * start or decline, but must stop cleanly either way.
 */
#include "platform/sysevents.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <thread>

#include <string>

#include "queue_test_support.h"

namespace plat {
namespace {

using testsupport_msg::CollectingWindow;

class SysEvents : public ::testing::Test {
  protected:
    // Saves any existing value, so TearDown can restore it or remove the variable again.
    void SetUp() override {
        // A fixed session id, whatever session the test happens to run in.
        const char* old = getenv("XDG_SESSION_ID");
        saved_ = old ? std::optional<std::string>(old) : std::nullopt;
        setenv("XDG_SESSION_ID", "3", 1);
    }
    void TearDown() override {
        if (saved_) {
            setenv("XDG_SESSION_ID", saved_->c_str(), 1);
        } else {
            unsetenv("XDG_SESSION_ID");
        }
        // Drains messages left on this thread's queue so they cannot reach windows in the next
        // test.
        testsupport_msg::DrainThreadQueue();
    }
    std::optional<std::string> saved_;
};

// Pumps pending messages, then keeps only power and session-change messages, as pairs of message
// and wParam in arrival order.
std::vector<std::pair<UINT, WPARAM>> Pump(const CollectingWindow& w) {
    PumpMessages();
    std::vector<std::pair<UINT, WPARAM>> got;
    for (const MSG& m : w.received()) {
        if (m.message == WM_POWERBROADCAST || m.message == WM_WTSSESSION_CHANGE) {
            got.emplace_back(m.message, m.wParam);
        }
    }
    return got;
}

TEST_F(SysEvents, PowerEventsReachRegisteredWindowsInOrder) {
    CollectingWindow registered;
    CollectingWindow other;
    ASSERT_TRUE(RegisterForPowerBroadcasts(registered.hwnd()));
    // Only the registered window is in the list, so each injection reaches exactly one window.
    EXPECT_EQ(InjectPowerEvent(PBT_APMQUERYSUSPEND), 1);
    EXPECT_EQ(InjectPowerEvent(PBT_APMRESUMEAUTOMATIC), 1);
    EXPECT_EQ(Pump(registered),
              (std::vector<std::pair<UINT, WPARAM>>{{WM_POWERBROADCAST, PBT_APMQUERYSUSPEND},
                                                    {WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC}}));
    EXPECT_TRUE(Pump(other).empty());
    EXPECT_TRUE(UnregisterForPowerBroadcasts(registered.hwnd()));
    // A second unregister fails because the window is no longer listed, and an event after that
    // reaches no one.
    EXPECT_FALSE(UnregisterForPowerBroadcasts(registered.hwnd()));
    EXPECT_EQ(InjectPowerEvent(PBT_APMSUSPEND), 0);
}

TEST_F(SysEvents, SessionEventsHonourTheSessionFilter) {
    EXPECT_EQ(CurrentSessionId(), 3u);
    CollectingWindow thisSession;
    CollectingWindow allSessions;
    ASSERT_TRUE(WTSRegisterSessionNotification(thisSession.hwnd(), NOTIFY_FOR_THIS_SESSION));
    ASSERT_TRUE(WTSRegisterSessionNotification(allSessions.hwnd(), NOTIFY_FOR_ALL_SESSIONS));
    // 7 is neither session filter and is refused.
    EXPECT_FALSE(WTSRegisterSessionNotification(allSessions.hwnd(), 7));
    EXPECT_EQ(InjectSessionEvent(WTS_SESSION_LOCK), 2);
    // Session 9 is not this session 3, so only the all-sessions window gets the logon, with the
    // session id in lParam.
    EXPECT_EQ(InjectSessionEvent(WTS_SESSION_LOGON, 9), 1);  // another user's session
    PumpMessages();
    ASSERT_EQ(allSessions.CountOf(WM_WTSSESSION_CHANGE), 2);
    ASSERT_EQ(thisSession.CountOf(WM_WTSSESSION_CHANGE), 1);
    const MSG& last = allSessions.received().back();
    EXPECT_EQ(last.wParam, WTS_SESSION_LOGON);
    EXPECT_EQ(last.lParam, 9);
    EXPECT_TRUE(WTSUnRegisterSessionNotification(thisSession.hwnd()));
    EXPECT_TRUE(WTSUnRegisterSessionNotification(allSessions.hwnd()));
    EXPECT_EQ(InjectSessionEvent(WTS_SESSION_UNLOCK), 0);
}

TEST_F(SysEvents, DestroyedWindowsDropOut) {
    HWND h = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    ASSERT_TRUE(RegisterForPowerBroadcasts(h));
    ASSERT_TRUE(WTSRegisterSessionNotification(h, NOTIFY_FOR_ALL_SESSIONS));
    // Destroying the window removes it from both lists, and a destroyed handle cannot be
    // registered again.
    DestroyWindow(h);
    EXPECT_EQ(InjectPowerEvent(PBT_APMSUSPEND), 0);
    EXPECT_FALSE(UnregisterForPowerBroadcasts(h));  // gone from the list already
    EXPECT_FALSE(RegisterForPowerBroadcasts(h));
    EXPECT_FALSE(WTSRegisterSessionNotification(h, NOTIFY_FOR_THIS_SESSION));
}

TEST_F(SysEvents, EventsCrossThreadsToTheOwner) {
    CollectingWindow w;
    ASSERT_TRUE(RegisterForPowerBroadcasts(w.hwnd()));
    // The event is injected from another thread; this thread's pump then delivers it to the window
    // it owns.
    std::thread source([] { InjectPowerEvent(PBT_APMRESUMESUSPEND); });
    source.join();
    EXPECT_EQ(Pump(w),
              (std::vector<std::pair<UINT, WPARAM>>{{WM_POWERBROADCAST, PBT_APMRESUMESUSPEND}}));
    UnregisterForPowerBroadcasts(w.hwnd());
}

// Without logind the start returns false; either way stop must leave it not running and may be
// called twice.
TEST_F(SysEvents, LogindListenerStartsOrDeclinesHarmlessly) {
    bool started = StartSessionEventListener();
    EXPECT_EQ(SessionEventListenerRunning(), started);
    if (started) {
        EXPECT_TRUE(StartSessionEventListener());  // already running
    }
    StopSessionEventListener();
    EXPECT_FALSE(SessionEventListenerRunning());
    StopSessionEventListener();  // twice is fine
    if (!started)
        GTEST_SKIP() << "no system D-Bus with logind here; only the fallback ran";
}

}  // namespace
}  // namespace plat
