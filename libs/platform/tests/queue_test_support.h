// Small helpers of the message and dialog tests.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/messages.h"

namespace testsupport_msg {

using namespace plat;

// Throws away whatever a test left in the calling thread's queue (WM_QUIT included).
inline void DrainThreadQueue() {
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
}

class Latch {
  public:
    // Notifies under the lock: the waiter may destroy the latch as soon as it wakes.
    void Set() {
        std::lock_guard lk(m_);
        set_ = true;
        cv_.notify_all();
    }
    void Wait() {
        std::unique_lock lk(m_);
        cv_.wait(lk, [this] { return set_; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool set_ = false;
};

// A window on the calling thread that records every message it gets.
class CollectingWindow {
  public:
    CollectingWindow() {
        hwnd_ = CreateMessageWindow([this](HWND, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
            received_.push_back(MSG{hwnd_, msg, wp, lp, 0, {0, 0}});
            return 0;
        });
    }
    ~CollectingWindow() {
        if (IsWindow(hwnd_))
            DestroyWindow(hwnd_);
    }
    HWND hwnd() const { return hwnd_; }
    bool Destroy() { return DestroyWindow(hwnd_); }
    const std::vector<MSG>& received() const { return received_; }
    int CountOf(UINT msg) const {
        int n = 0;
        for (const MSG& m : received_)
            n += m.message == msg;
        return n;
    }

  private:
    HWND hwnd_ = nullptr;
    std::vector<MSG> received_;
};

// A thread that owns one window and runs its message loop until destroyed.
class WindowThread {
  public:
    explicit WindowThread(MessageHandler handler) {
        Latch ready;
        thread_ = std::thread([&, handler] {
            hwnd_ = CreateMessageWindow(handler);
            threadId_ = GetCurrentThreadId();
            ready.Set();
            RunMessageLoop();
        });
        ready.Wait();
    }
    ~WindowThread() {
        PostThreadMessage(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND hwnd() const { return hwnd_; }
    DWORD threadId() const { return threadId_; }

  private:
    std::thread thread_;
    HWND hwnd_ = nullptr;
    DWORD threadId_ = 0;
};

inline std::vector<UINT_PTR>& TimerProcCalls() {
    static std::vector<UINT_PTR> calls;
    return calls;
}

}  // namespace testsupport_msg
