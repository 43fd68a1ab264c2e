// Costs of the message queues: what a completion, a progress event or a control operation
// pays on its way from one thread to a window's procedure.
#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

#include "platform/dialog.h"
#include "platform/messages.h"

namespace {

using namespace plat;

// A thread with one window that answers WM_APP and echoes WM_APP + 1 back to `replyTo`.
class Echo {
  public:
    // The thread creates the window and records its id, while the constructor spins on `ready`;
    // `ready` lives in this constructor's frame and is captured by reference, so the constructor
    // must not return before the thread has set it, and hwnd_ and threadId_ are filled in before
    // anyone calls hwnd() or the destructor.
    explicit Echo(HWND replyTo) {
        std::atomic<bool> ready{false};
        thread_ = std::thread([&, replyTo] {
            // The procedure returns `wp` for every message, so SendMessage(WM_APP, 5) yields 5.
            // Only WM_APP + 1 posts WM_APP + 2 back to `replyTo`, which is why a nullptr `replyTo`
            // is enough when only WM_APP is sent.
            hwnd_ = CreateMessageWindow([replyTo](HWND, UINT msg, WPARAM wp, LPARAM) -> LRESULT {
                if (msg == WM_APP + 1)
                    PostMessage(replyTo, WM_APP + 2, wp, 0);
                return static_cast<LRESULT>(wp);
            });
            threadId_ = GetCurrentThreadId();
            ready = true;
            RunMessageLoop();
        });
        while (!ready)
            std::this_thread::yield();
    }
    // WM_QUIT goes to the recorded thread id rather than to the window, so that its message loop
    // can end and join() can return.
    ~Echo() {
        PostThreadMessage(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }

  private:
    std::thread thread_;
    HWND hwnd_ = nullptr;
    DWORD threadId_ = 0;
};

// Each iteration queues `batch` posts and then dispatches them all on this same thread, so queue
// growth is timed as well; Arg(5000) counts 5000 items per iteration.
void BM_PostAndDispatchSameThread(benchmark::State& state) {
    long handled = 0;
    HWND h = CreateMessageWindow([&](HWND, UINT, WPARAM, LPARAM) -> LRESULT {
        ++handled;
        return 0;
    });
    const int batch = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            PostMessage(h, WM_APP, static_cast<WPARAM>(i), 0);
        PumpMessages();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    DestroyWindow(h);
    benchmark::DoNotOptimize(handled);
}
BENCHMARK(BM_PostAndDispatchSameThread)->Arg(1)->Arg(100)->Arg(5000);

// SendMessage blocks until the echo thread's procedure has returned. The work is on another
// thread, so real time is measured.
void BM_CrossThreadSendMessage(benchmark::State& state) {
    Echo echo(nullptr);
    WPARAM i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(SendMessage(echo.hwnd(), WM_APP, ++i, 0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CrossThreadSendMessage)->UseRealTime();

// `me` must exist before Echo is built, because Echo's procedure posts its replies to it;
// GetMessage, filtered to `me` and WM_APP + 2, waits for each reply, so one iteration is one full
// round trip.
void BM_CrossThreadPostRoundTrip(benchmark::State& state) {
    HWND me = CreateMessageWindow([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    Echo echo(me);
    MSG m;
    for (auto _ : state) {
        PostMessage(echo.hwnd(), WM_APP + 1, 1, 0);
        GetMessage(&m, me, WM_APP + 2, WM_APP + 2);
    }
    state.SetItemsProcessed(state.iterations());
    DestroyWindow(me);
}
BENCHMARK(BM_CrossThreadPostRoundTrip)->UseRealTime();

// The text alternates between "a" and "b", so no call sets the text the control already holds.
void BM_DialogSetTextWithObserver(benchmark::State& state) {
    Dialog d(1, DialogTemplate{0, "", {{1017, ControlKind::Static}}});
    d.Create(nullptr, false);
    long seen = 0;
    d.AddObserver([&](Dialog&, const ControlChange&) { ++seen; });
    int i = 0;
    for (auto _ : state)
        d.SetDlgItemText(1017, (++i & 1) ? "a" : "b");
    state.SetItemsProcessed(state.iterations());
    d.DestroyWindow();
    benchmark::DoNotOptimize(seen);
}
BENCHMARK(BM_DialogSetTextWithObserver);

}  // namespace

BENCHMARK_MAIN();
