/*
 * Exercises the Windows-style message layer of the platform library: window lifetime and stale
 * handles, posted and sent messages within and across threads, peek filters, the quit message,
 * timers driven by a manual clock, idle hooks, pumping and pluggable loop drivers. Windows are
 * made either with CreateMessageWindow and a lambda procedure or through the helper classes from
 * the test support header. Several tests start extra threads to own windows, post messages or move
 * the clock. Tests that install an idle hook or a loop driver remove it at their end. The fixture
 * drains the calling thread's queue after every test.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>
#include <time.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "queue_test_support.h"

namespace plat {
namespace {

using testsupport_msg::CollectingWindow;
using testsupport_msg::DrainThreadQueue;
using testsupport_msg::Latch;
using testsupport_msg::WindowThread;

class Messages : public ::testing::Test {
  protected:
    // Runs after every test, pass or fail, so that whatever a test left queued on this thread
    // cannot turn up in the next test's peeks or loops.
    void TearDown() override { DrainThreadQueue(); }
};

TEST_F(Messages, PostToDestroyedWindowFails) {
    CollectingWindow w;
    HWND h = w.hwnd();
    // This post succeeds while the window lives; the peek further down checks that the queued
    // message was discarded along with the window.
    ASSERT_TRUE(PostMessage(h, WM_APP + 1, 7, 8));
    ASSERT_TRUE(DestroyWindow(h));
    EXPECT_FALSE(IsWindow(h));
    // Cleared first, so the error code checked below can only come from the failed post.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(PostMessage(h, WM_APP + 2));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    // A send to a dead handle comes back with 0 instead of calling anything.
    EXPECT_EQ(SendMessage(h, WM_APP + 3), 0);
    EXPECT_FALSE(DestroyWindow(h));
    // The message posted before the destruction went with the window.
    MSG m;
    // With no filter at all nothing is found, so destruction removed WM_APP + 1 from the queue.
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(w.received().empty() || w.received().back().message != WM_APP + 1);
}

TEST_F(Messages, StaleHandleStaysInvalidWhileNewWindowsComeAndGo) {
    HWND first = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    ASSERT_TRUE(DestroyWindow(first));
    // 3000 create and destroy rounds give any handle reuse scheme many chances to hand out the old
    // value again; every new handle must differ from the destroyed one, and the old one must still
    // be refused afterwards.
    for (int i = 0; i < 3000; ++i) {
        HWND h = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
        ASSERT_NE(h, first);
        ASSERT_TRUE(DestroyWindow(h));
    }
    EXPECT_FALSE(PostMessage(first, WM_APP));
}

TEST_F(Messages, DestroySendsDestroyThenNcDestroyAndDropsTimers) {
    ManualClock clock;
    CollectingWindow w;
    // A live 100 ms timer is set before destruction to show that destruction removes it.
    ASSERT_NE(SetTimer(w.hwnd(), 5, 100), 0u);
    ASSERT_TRUE(w.Destroy());
    // WM_DESTROY and then WM_NCDESTROY must be the last two messages the window receives.
    ASSERT_GE(w.received().size(), 2u);
    EXPECT_EQ(w.received()[w.received().size() - 2].message, WM_DESTROY);
    EXPECT_EQ(w.received().back().message, WM_NCDESTROY);
    // 1000 ms is ten periods of the timer; had it survived, at least one WM_TIMER would now be
    // pending.
    clock.Advance(1000);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Messages, OwnedWindowsAreDestroyedFirst) {
    std::vector<std::string> order;
    HWND owner = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_DESTROY)
            order.push_back("owner");
        return 0;
    });
    HWND owned = CreateMessageWindow(
        [&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
            if (msg == WM_DESTROY)
                order.push_back("owned");
            return 0;
        },
        owner);
    // Destroying the owner destroys the owned window too, and the recorded order shows the owned
    // window gets WM_DESTROY before its owner does.
    ASSERT_TRUE(DestroyWindow(owner));
    EXPECT_FALSE(IsWindow(owned));
    EXPECT_EQ(order, (std::vector<std::string>{"owned", "owner"}));
}

TEST_F(Messages, CreateFailsWhenCreateReturnsMinusOne) {
    bool destroyed = false;
    HWND h = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        // Returning -1 from WM_CREATE makes creation fail with a null handle, yet the window still
        // receives WM_DESTROY, which the flag records.
        if (msg == WM_CREATE)
            return -1;
        if (msg == WM_DESTROY)
            destroyed = true;
        return 0;
    });
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(destroyed);
}

TEST_F(Messages, MessageOrderAcrossThreads) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<int> lastSeen(kThreads, -1);
    int total = 0;
    bool inOrder = true;
    HWND h = CreateMessageWindow([&](HWND, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_APP) {
            int t = static_cast<int>(wp);
            int seq = static_cast<int>(lp);
            // Each producer numbers its posts 0..499 in lParam and sends its own index in wParam.
            // Any gap or swap within one producer's sequence clears inOrder. Posts from different
            // producers may interleave freely.
            if (seq != lastSeen[t] + 1)
                inOrder = false;
            lastSeen[t] = seq;
            // The 2000th message (4 x 500) posts the quit, so RunMessageLoop returns its code 0.
            if (++total == kThreads * kPerThread)
                PostQuitMessage(0);
        }
        return 0;
    });
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([h, t] {
            for (int i = 0; i < kPerThread; ++i) {
                ASSERT_TRUE(PostMessage(h, WM_APP, static_cast<WPARAM>(t), i));
                // Yielding every 50 posts makes the producers more likely to interleave.
                if (i % 50 == 0)
                    std::this_thread::yield();
            }
        });
    }
    // The procedure only runs while this thread, which owns h, pumps; the producers are joined
    // after the loop has ended.
    EXPECT_EQ(RunMessageLoop(), 0);
    for (auto& p : producers)
        p.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(total, kThreads * kPerThread);
    DestroyWindow(h);
}

TEST_F(Messages, SendMessageOnOwnThreadIsDirect) {
    int calls = 0;
    HWND h = CreateMessageWindow([&](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        if (msg == WM_APP)
            ++calls;
        return static_cast<LRESULT>(wp * 2);
    });
    // A send on the window's own thread calls the procedure directly: 21 * 2 = 42 comes back, the
    // procedure ran exactly once, and the peek finds nothing queued.
    EXPECT_EQ(SendMessage(h, WM_APP, 21), 42);
    EXPECT_EQ(calls, 1);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(h);
}

TEST_F(Messages, CrossThreadSendRunsOnTheOwnerAndReturnsItsResult) {
    WindowThread worker([](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        if (msg == WM_APP)
            return static_cast<LRESULT>(GetCurrentThreadId() + wp);
        return 0;
    });
    // The procedure adds wp to the id of the thread it runs on, so a result of the worker's id + 1
    // proves it ran on the worker and not on the sender.
    LRESULT r = SendMessage(worker.hwnd(), WM_APP, 1);
    EXPECT_EQ(r, static_cast<LRESULT>(worker.threadId() + 1));
    EXPECT_NE(worker.threadId(), GetCurrentThreadId());
}

TEST_F(Messages, CrossThreadSendsToEachOtherDoNotDeadlock) {
    // The main thread sends to the worker; the worker's handler sends back to the main
    // thread's window before answering. The main thread must run that message while it waits.
    HWND mine = CreateMessageWindow([](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        if (msg == WM_APP + 1)
            return static_cast<LRESULT>(wp + 100);
        return 0;
    });
    // Atomic because the worker thread reads it.
    std::atomic<HWND> back{mine};
    WindowThread worker([&](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        if (msg == WM_APP)
            return SendMessage(back.load(), WM_APP + 1, wp) + 1000;
        return 0;
    });
    EXPECT_EQ(SendMessage(worker.hwnd(), WM_APP, 5), 1105);
    DestroyWindow(mine);
}

TEST_F(Messages, SendToAThreadThatEndsWithoutPumpingReturnsZero) {
    Latch created;
    std::atomic<HWND> target{nullptr};
    std::thread owner([&] {
        // The owner never pumps, so this procedure is never called and 77 is never returned.
        target = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 77; });
        created.Set();
        RealSleep(30);  // never pumps; its window goes when the thread ends
    });
    // Waits until the window exists, so the send targets a real handle.
    created.Wait();
    // Whether the send is queued before or after the owner ends, it must come back with 0.
    EXPECT_EQ(SendMessage(target.load(), WM_APP), 0);
    owner.join();
    // The window is gone once its thread has ended.
    EXPECT_FALSE(IsWindow(target.load()));
}

TEST_F(Messages, PeekMessageRangesDiscardMouseAndKeyboardOnly) {
    CollectingWindow w;
    // Nine posts: WM_APP + 1 and WM_APP + 2, four in the mouse range (move, left button down, X
    // button double click, horizontal wheel) and three in the keyboard range (key down, char,
    // unichar).
    const UINT posted[] = {WM_APP + 1, WM_MOUSEMOVE,     WM_KEYDOWN, WM_LBUTTONDOWN, WM_APP + 2,
                           WM_CHAR,    WM_XBUTTONDBLCLK, WM_UNICHAR, WM_MOUSEHWHEEL};
    for (UINT m : posted)
        ASSERT_TRUE(PostMessage(w.hwnd(), m));
    MSG m;
    // A non-removing peek limited to the keyboard range skips WM_APP + 1 and WM_MOUSEMOVE, reports
    // WM_KEYDOWN and leaves it queued.
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_KEYDOWN);
    int discarded = 0;
    while (PeekMessage(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE))
        ++discarded;
    while (PeekMessage(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_REMOVE))
        ++discarded;
    // 4 mouse + 3 keyboard messages = 7 removed.
    EXPECT_EQ(discarded, 7);
    std::vector<UINT> left;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        left.push_back(m.message);
    // Only the two non-input messages remain, still in their posting order.
    EXPECT_EQ(left, (std::vector<UINT>{WM_APP + 1, WM_APP + 2}));
}

TEST_F(Messages, WindowFilterAndThreadMessages) {
    CollectingWindow a;
    CollectingWindow b;
    ASSERT_TRUE(PostMessage(a.hwnd(), WM_APP + 1));
    ASSERT_TRUE(PostMessage(b.hwnd(), WM_APP + 2));
    ASSERT_TRUE(PostMessage(nullptr, WM_APP + 3));
    MSG m;
    // A window filter returns only that window's messages, even though the older message for a is
    // ahead in the queue.
    ASSERT_TRUE(PeekMessage(&m, b.hwnd(), 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_APP + 2u);
    // kThreadMessagesOnly picks out messages posted with a null window; they arrive with a null
    // hwnd.
    ASSERT_TRUE(PeekMessage(&m, kThreadMessagesOnly, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_APP + 3u);
    EXPECT_EQ(m.hwnd, nullptr);
    // A null filter takes anything; only a's message is left.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_APP + 1u);
}

TEST_F(Messages, QuitComesAfterPostedMessagesAndPassesEveryFilter) {
    CollectingWindow w;
    ASSERT_TRUE(PostMessage(w.hwnd(), WM_APP));
    PostQuitMessage(3);
    MSG m;
    // WM_QUIT is reported even through a mouse-only range filter that rejects it by number, while
    // the earlier WM_APP, outside the range, is skipped.
    ASSERT_TRUE(PeekMessage(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_QUIT);
    // GetMessage returns 1 for the ordinary message first, then 0 for the quit, which carries the
    // code 3 in wParam.
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_APP);
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.wParam, 3u);
    // Taking the quit removed it; the queue is now empty.
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Messages, PostThreadMessageReachesAThreadWithAQueue) {
    std::promise<DWORD> id;
    std::promise<UINT> got;
    std::thread t([&] {
        MSG m;
        PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);  // makes the queue, as on Windows
        id.set_value(GetCurrentThreadId());
        // Blocks until the posted thread message arrives.
        GetMessage(&m, nullptr, 0, 0);
        got.set_value(m.message);
    });
    // The id is published only after the queue exists, so the post cannot arrive before there is a
    // queue.
    DWORD tid = id.get_future().get();
    EXPECT_TRUE(PostThreadMessage(tid, WM_APP + 9));
    EXPECT_EQ(got.get_future().get(), WM_APP + 9u);
    t.join();
    // Once the thread has ended, its id no longer has a queue and the post fails with
    // ERROR_INVALID_THREAD_ID.
    EXPECT_FALSE(PostThreadMessage(tid, WM_APP));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
}

TEST_F(Messages, PostedQueueHasAQuota) {
    CollectingWindow w;
    // Exactly kPostedMessageLimit posts fit; the next one is refused with ERROR_NOT_ENOUGH_QUOTA.
    for (std::size_t i = 0; i < kPostedMessageLimit; ++i)
        ASSERT_TRUE(PostMessage(w.hwnd(), WM_APP));
    EXPECT_FALSE(PostMessage(w.hwnd(), WM_APP));
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_QUOTA);
}

TEST_F(Messages, DestroyFromAnotherThreadIsRefused) {
    CollectingWindow w;
    bool ok = true;
    DWORD err = 0;
    std::thread t([&] {
        // Only the window's own thread may destroy it. GetLastError is read on the thread that
        // made the call, where the error was set.
        ok = DestroyWindow(w.hwnd());
        err = GetLastError();
    });
    t.join();
    EXPECT_FALSE(ok);
    EXPECT_EQ(err, ERROR_ACCESS_DENIED);
    EXPECT_TRUE(IsWindow(w.hwnd()));
}

TEST_F(Messages, RegisteredMessagesAreStableAndCaseInsensitive) {
    UINT a = RegisterWindowMessage("SonabrixInput");
    // Registered numbers lie in 0xC000..0xFFFF; the same name in another letter case maps to the
    // same number, and a different name gets a different one.
    EXPECT_GE(a, 0xC000u);
    EXPECT_LE(a, 0xFFFFu);
    EXPECT_EQ(RegisterWindowMessage("sonabrixinput"), a);
    EXPECT_NE(RegisterWindowMessage("SonabrixOther"), a);
}

TEST_F(Messages, WindowTextAndStateWorkAcrossThreads) {
    WindowThread worker([](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        return DefWindowProc(h, msg, wp, lp);
    });
    // The text holds non-ASCII characters and must come back byte for byte from the other thread's
    // window; DefWindowProc gives the default handling.
    EXPECT_TRUE(SetWindowText(worker.hwnd(), "传输中"));
    EXPECT_EQ(GetWindowText(worker.hwnd()), "传输中");
    // EnableWindow returns whether the window was disabled before the call: false at first, true
    // after it was disabled.
    EXPECT_FALSE(EnableWindow(worker.hwnd(), false));  // was enabled
    EXPECT_FALSE(IsWindowEnabled(worker.hwnd()));
    EXPECT_TRUE(EnableWindow(worker.hwnd(), true));  // was disabled
    // ShowWindow returns whether the window was visible before: false, since it started hidden.
    EXPECT_FALSE(ShowWindow(worker.hwnd(), SW_SHOW));
    EXPECT_TRUE(IsWindowVisible(worker.hwnd()));
}

// --- Timers ----------------------------------------------------------------------------------

TEST_F(Messages, TimerFiresThroughTheQueueAndReArms) {
    ManualClock clock;
    CollectingWindow w;
    // A window timer is identified by the id it was given, so SetTimer returns 100.
    ASSERT_EQ(SetTimer(w.hwnd(), 100, 5000), 100u);
    MSG m;
    // At 4999 ms of the 5000 ms period nothing is due; one more millisecond makes it due.
    clock.Advance(4999);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    clock.Advance(1);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE));  // not re-armed by a peek
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.hwnd, w.hwnd());
    EXPECT_EQ(m.wParam, 100u);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    clock.Advance(5000);  // re-armed one period later
    EXPECT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    // The timer fired at 5000 and at 10000; after this jump the clock stands at 32000. The four
    // missed due times 15000, 20000, 25000 and 30000 collapse into a single WM_TIMER, and the next
    // due time is 35000, on the original 5000 ms grid rather than 32000 + 5000.
    clock.Advance(22000);  // four periods missed: still one WM_TIMER, phase kept
    EXPECT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    clock.Advance(3000);  // 5000 after the 25000 boundary
    EXPECT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_TRUE(KillTimer(w.hwnd(), 100));
    clock.Advance(50000);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    // A timer that is already killed cannot be killed again.
    EXPECT_FALSE(KillTimer(w.hwnd(), 100));
}

TEST_F(Messages, TimersComeAfterPostedMessagesAndInDueOrder) {
    ManualClock clock;
    CollectingWindow w;
    // After 1000 ms all three timers are due. The WM_APP posted afterwards still comes first; then
    // timers follow by due time (1 at 200 before 2 and 3 at 300), and the 300 ms tie keeps the
    // order in which they were set.
    SetTimer(w.hwnd(), 2, 300);
    SetTimer(w.hwnd(), 1, 200);
    SetTimer(w.hwnd(), 3, 300);
    clock.Advance(1000);
    PostMessage(w.hwnd(), WM_APP);
    std::vector<WPARAM> order;
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
        order.push_back(m.message == WM_TIMER ? m.wParam : 0);
        // The cap keeps the loop bounded should any timer be queued again.
        if (order.size() == 4)
            break;
    }
    EXPECT_EQ(order, (std::vector<WPARAM>{0, 1, 2, 3}));
}

TEST_F(Messages, SetTimerAgainRestartsThePeriod) {
    ManualClock clock;
    CollectingWindow w;
    SetTimer(w.hwnd(), 7, 1000);
    clock.Advance(900);
    // Setting the same id again restarts its period from now, so it is due at 1900 and not 1000:
    // nothing at 1800, a message at 1900.
    SetTimer(w.hwnd(), 7, 1000);
    clock.Advance(900);
    MSG m;
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    clock.Advance(100);
    EXPECT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
}

// Records the id of every WM_TIMER it is called with, in a list shared through the test support
// header.
void CountingTimerProc(HWND, UINT msg, UINT_PTR id, DWORD) {
    if (msg == WM_TIMER)
        testsupport_msg::TimerProcCalls().push_back(id);
}

TEST_F(Messages, ThreadTimerWithProcIsCalledByDispatch) {
    ManualClock clock;
    testsupport_msg::TimerProcCalls().clear();
    // Thread timers with a null window and id 0 get nonzero ids chosen by SetTimer, distinct for
    // each call.
    UINT_PTR a = SetTimer(nullptr, 0, 100, CountingTimerProc);
    UINT_PTR b = SetTimer(nullptr, 0, 100, CountingTimerProc);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_NE(a, b);
    clock.Advance(100);
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessage(&m);
    EXPECT_EQ(testsupport_msg::TimerProcCalls(), (std::vector<UINT_PTR>{a, b}));
    // A forged WM_TIMER naming no live timer's procedure is not called.
    KillTimer(nullptr, a);
    KillTimer(nullptr, b);
    // Built by hand to look like a's WM_TIMER, with the procedure's address in lParam, after both
    // timers are killed; dispatching it must leave the count at 2.
    MSG forged{nullptr, WM_TIMER, a, reinterpret_cast<LPARAM>(&CountingTimerProc), 0, {0, 0}};
    DispatchMessage(&forged);
    EXPECT_EQ(testsupport_msg::TimerProcCalls().size(), 2u);
}

TEST_F(Messages, GetMessageWakesWhenAnotherThreadMovesTheManualClock) {
    ManualClock clock;
    CollectingWindow w;
    // While GetMessage blocks, another thread moves the manual clock in 10000 ms steps, so the
    // blocked call must notice the clock move and wake once the 60000 ms timer is due.
    SetTimer(w.hwnd(), 1, 60000);
    std::atomic<bool> got{false};
    std::thread mover([&] {
        while (!got) {
            clock.Advance(10000);
            RealSleep(2);
        }
    });
    MSG m;
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    got = true;
    mover.join();
    EXPECT_EQ(m.message, WM_TIMER);
    // The mover may overshoot, so only a lower bound is checked: 60000 past the starting value of
    // 1'000'000 that these tests assume.
    EXPECT_GE(clock.Now(), 1'060'000u);
}

// --- Loops and idle --------------------------------------------------------------------------

TEST_F(Messages, IdleHookRunsWhenTheQueueRunsEmpty) {
    std::vector<std::string> events;
    int idleCalls = 0;
    HWND h = CreateMessageWindow([&](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
        if (msg == WM_APP)
            events.push_back("msg" + std::to_string(wp));
        return 0;
    });
    PostMessage(h, WM_APP, 1);
    PostMessage(h, WM_APP, 2);
    // The hook gets a count of consecutive idle calls and returns whether it wants another call
    // while the queue stays empty. Trace: msg1 and msg2 are dispatched and the queue empties;
    // idle0 posts msg3 and returns false; msg3 is dispatched and the count restarts at idle0,
    // which returns true; so idle1 follows at once and posts quit 9.
    SetIdleHook([&](long count) {
        ++idleCalls;
        events.push_back("idle" + std::to_string(count));
        if (idleCalls == 1)
            PostMessage(h, WM_APP, 3);
        if (idleCalls == 3)
            PostQuitMessage(9);
        return idleCalls == 2;  // asks for one more call while the queue stays empty
    });
    EXPECT_EQ(RunMessageLoop(), 9);
    // Removes the hook so that later loops do not call into this test's finished locals.
    SetIdleHook(nullptr);
    EXPECT_EQ(events,
              (std::vector<std::string>{"msg1", "msg2", "idle0", "msg3", "idle0", "idle1"}));
    DestroyWindow(h);
}

TEST_F(Messages, IdleHookCanDriveTheManualClock) {
    ManualClock clock;
    int ticks = 0;
    HWND h = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_TIMER && ++ticks == 3)
            PostQuitMessage(0);
        return 0;
    });
    SetTimer(h, 100, 5000);
    // Each idle call moves the clock 1000 ms and asks to be called again, so the loop itself moves
    // time forward. The 5000 ms timer fires at 5000, 10000 and 15000 past the start, and the third
    // tick quits, leaving the clock exactly 15000 past 1'000'000.
    SetIdleHook([&](long) {
        clock.Advance(1000);
        return true;  // keep being called while nothing is queued
    });
    EXPECT_EQ(RunMessageLoop(), 0);
    SetIdleHook(nullptr);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(clock.Now(), 1'000'000u + 15000u);
    DestroyWindow(h);
}

TEST_F(Messages, AutoAdvanceJumpsToTheNextTimer) {
    ManualClock clock;
    // With auto advance, a loop that would otherwise wait jumps the clock straight to the next
    // timer's due time, so the ticks land exactly on 5000, 10000 and 15000 past the start.
    clock.SetAutoAdvance(true);
    std::vector<ULONGLONG> at;
    HWND h = CreateMessageWindow([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
        if (msg == WM_TIMER) {
            at.push_back(GetTickCount64() - 1'000'000u);
            if (at.size() == 3)
                PostQuitMessage(0);
        }
        return 0;
    });
    SetTimer(h, 100, 5000);
    EXPECT_EQ(RunMessageLoop(), 0);
    EXPECT_EQ(at, (std::vector<ULONGLONG>{5000, 10000, 15000}));
    DestroyWindow(h);
}

TEST_F(Messages, PumpMessagesDispatchesPendingAndKeepsQuit) {
    CollectingWindow w;
    PostMessage(w.hwnd(), WM_APP, 1);
    PostMessage(w.hwnd(), WM_APP, 2);
    // Both pending messages are dispatched, and true means no quit was seen.
    EXPECT_TRUE(PumpMessages());
    EXPECT_EQ(w.CountOf(WM_APP), 2);
    PostQuitMessage(4);
    // A quit makes it return false instead of swallowing it; the peek below finds the quit again
    // with its code 4.
    EXPECT_FALSE(PumpMessages());
    MSG m;
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));  // re-posted for the outer loop
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 4u);
}

// Swallows WM_KEYDOWN during pre-translation and records every message its procedure sees, with
// 0xFFFF marking the PostNcDestroy call.
class PreTranslatingWindow : public Window {
  public:
    std::vector<UINT> seen;
    // Returning true keeps the message from being dispatched to WindowProc.
    bool PreTranslateMessage(MSG& msg) override { return msg.message == WM_KEYDOWN; }

  protected:
    LRESULT WindowProc(UINT msg, WPARAM wp, LPARAM lp) override {
        seen.push_back(msg);
        // The base call keeps the default handling, which the test relies on to destroy the window
        // on WM_CLOSE.
        return Window::WindowProc(msg, wp, lp);
    }
    void PostNcDestroy() override { seen.push_back(0xFFFF); }
};

TEST_F(Messages, WindowObjectGetsItsMessagesAndPreTranslation) {
    PreTranslatingWindow w;
    ASSERT_NE(w.CreateWindowObject(), nullptr);
    w.PostMessage(WM_KEYDOWN, 27);
    w.PostMessage(WM_APP);
    PumpMessages();
    // WM_KEYDOWN never reaches WindowProc because PreTranslateMessage took it; WM_APP does, after
    // the WM_CREATE sent during creation.
    EXPECT_EQ(w.seen, (std::vector<UINT>{WM_CREATE, WM_APP}));
    w.SendMessage(WM_CLOSE);  // default handling destroys the window
    // After destruction the object holds no handle, and PostNcDestroy runs last, after
    // WM_NCDESTROY.
    EXPECT_EQ(w.GetSafeHwnd(), nullptr);
    EXPECT_EQ(w.seen,
              (std::vector<UINT>{WM_CREATE, WM_APP, WM_CLOSE, WM_DESTROY, WM_NCDESTROY, 0xFFFF}));
}

// --- Loop drivers ----------------------------------------------------------------------------

double ThreadCpuMs() {
    // Counts only the calling thread's CPU time, in milliseconds: seconds times 1000 plus
    // nanoseconds over 1e6, so 1 s and 250000000 ns give 1250.
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

TEST_F(Messages, StdDriverSleepsInsteadOfSpinning) {
    // A thread waits about 300 ms of real time for a timer, then for a post. Its CPU time must
    // stay far below that; a loose bound, only to catch a busy wait.
    double cpuMs = -1;
    Latch waiting;
    std::atomic<HWND> target{nullptr};
    std::thread t([&] {
        HWND h = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
        SetTimer(h, 1, 150);
        target = h;
        // Measured from here, so window creation and timer setup are not counted.
        double start = ThreadCpuMs();
        MSG m;
        GetMessage(&m, nullptr, 0, 0);  // the timer, after ~150 ms
        KillTimer(h, 1);
        // Signals only after the timer was taken and killed, so the main thread's 150 ms sleep
        // times the second wait.
        waiting.Set();
        GetMessage(&m, nullptr, 0, 0);  // the post, after ~150 ms more
        cpuMs = ThreadCpuMs() - start;
        DestroyWindow(h);
    });
    waiting.Wait();
    RealSleep(150);
    PostMessage(target.load(), WM_APP);
    t.join();
    // -1 would mean the thread never recorded a value.
    EXPECT_GE(cpuMs, 0);
    EXPECT_LT(cpuMs, 100.0);
}

// Records each requested timeout and counts wakes, then forwards both to the standard driver, so
// the loop still really waits.
class RecordingDriver : public LoopDriver {
  public:
    // Guards waits, which the loop thread appends to and the test and mover threads read.
    std::mutex m;
    std::vector<std::optional<std::chrono::milliseconds>> waits;
    std::atomic<int> wakes{0};
    std::shared_ptr<LoopDriver> inner = MakeStdLoopDriver();

    void WaitForWork(std::optional<std::chrono::milliseconds> timeout) override {
        {
            std::lock_guard lk(m);
            waits.push_back(timeout);
        }
        inner->WaitForWork(timeout);
    }
    void Wake() override {
        ++wakes;
        inner->Wake();
    }
};

TEST_F(Messages, CustomDriverIsAskedToWaitWithTheTimerTimeout) {
    auto driver = std::make_shared<RecordingDriver>();
    SetLoopDriver(driver);
    CollectingWindow w;
    SetTimer(w.hwnd(), 1, 60);
    MSG m;
    ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
    EXPECT_EQ(m.message, WM_TIMER);
    KillTimer(w.hwnd(), 1);
    {
        std::lock_guard lk(driver->m);
        ASSERT_FALSE(driver->waits.empty());
        ASSERT_TRUE(driver->waits.front().has_value());
        // With the real clock the wait is bounded by the time left until the 60 ms timer is due,
        // so the first recorded timeout is at most 60.
        EXPECT_LE(driver->waits.front()->count(), 60);
    }
    // With a manual clock the driver waits without a time limit and is woken by the clock.
    {
        ManualClock clock;
        SetTimer(w.hwnd(), 2, 1000);
        std::size_t waitsBefore;
        {
            std::lock_guard lk(driver->m);
            waitsBefore = driver->waits.size();
        }
        std::thread mover([&] {
            for (;;) {  // moves the clock only once the loop is really waiting
                {
                    std::lock_guard lk(driver->m);
                    if (driver->waits.size() > waitsBefore)
                        break;
                }
                RealSleep(1);
            }
            clock.Advance(1000);
        });
        ASSERT_EQ(GetMessage(&m, nullptr, 0, 0), 1);
        mover.join();
        KillTimer(w.hwnd(), 2);
        std::lock_guard lk(driver->m);
        // The first wait after waitsBefore had no limit, because real time alone cannot make a
        // timer on the manual clock due; the clock's Advance woke it.
        EXPECT_FALSE(driver->waits[waitsBefore].has_value());
    }
    int before = driver->wakes;
    PostMessage(w.hwnd(), WM_APP);
    // A post must wake the driver, so that a loop blocked in WaitForWork sees the new message.
    EXPECT_GT(driver->wakes, before);
    // Restores the default driver for later tests.
    SetLoopDriver(nullptr);
}

}  // namespace
}  // namespace plat
