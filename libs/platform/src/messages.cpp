/*
 * Emulates Windows window handles, per-thread message queues, cross-thread SendMessage, timers and
 * message loops on top of standard threads. A global table maps each handle, built from a slot
 * index and a generation, to WindowData that points at the owning thread's ThreadQueue. A thread
 * gets its queue on first use, and loses it along with its windows when the thread ends. Posting
 * appends to the target queue and wakes its LoopDriver. Sending from another thread queues a
 * SentMessage and blocks the sender until the owner runs it. GetMessage and PeekMessage both go
 * through Retrieve, while Window objects receive their handle's messages through the virtual
 * WindowProc.
 */
#include "platform/messages.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "clock_internal.h"

namespace plat {

// Lets the handle table reach the private parts of a Window object.
struct WindowAccess {
    static void SetHwnd(Window& w, HWND h) { w.hwnd_ = h; }
    static LRESULT Proc(Window& w, UINT m, WPARAM wp, LPARAM lp) { return w.WindowProc(m, wp, lp); }
    // The handle is cleared before PostNcDestroy runs, because PostNcDestroy may delete the
    // object.
    static void NcDestroyed(Window& w) {
        w.hwnd_ = nullptr;
        w.PostNcDestroy();
    }
};

namespace {

struct ThreadQueue;

// A message sent from another thread, waiting for the owner to run it.
struct SentMessage {
    HWND hwnd = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    // The sending thread's queue. Its mutex guards result and done, and its sendCv is signalled
    // once they are set.
    std::shared_ptr<ThreadQueue> sender;
    LRESULT result = 0;
    bool done = false;  // guarded by sender->m
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT interval;
    // The absolute GetTickCount64 time at which the timer next fires.
    ULONGLONG due;
    TIMERPROC proc;
    std::uint64_t seq;  // creation order breaks ties between equally due timers
};

class StdLoopDriver final : public LoopDriver {
  public:
    void WaitForWork(std::optional<std::chrono::milliseconds> timeout) override {
        std::unique_lock lk(m_);
        if (timeout) {
            // signaled_ latches a Wake that arrives before the wait, so the wake is not lost. One
            // wait consumes any number of earlier wakes.
            cv_.wait_for(lk, *timeout, [this] { return signaled_; });
        } else {
            cv_.wait(lk, [this] { return signaled_; });
        }
        signaled_ = false;
    }
    void Wake() override {
        {
            std::lock_guard lk(m_);
            signaled_ = true;
        }
        cv_.notify_one();
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool signaled_ = false;
};

struct ThreadQueue {
    explicit ThreadQueue(DWORD id) : threadId(id), driver(MakeStdLoopDriver()) {}

    const DWORD threadId;
    std::mutex m;
    // Holds at most kPostedMessageLimit entries, which PostLocked enforces.
    std::deque<MSG> posted;
    std::deque<std::shared_ptr<SentMessage>> sent;
    // Wakes this thread while it waits for the reply to its own SendMessage: set by replies
    // and by messages sent to it. Separate from the driver so that a GUI driver's events are
    // not dispatched in the middle of a SendMessage.
    std::condition_variable sendCv;
    // WM_QUIT is kept as a flag plus a code rather than as a queued message, so Retrieve can hand
    // it out only after the posted messages.
    bool quit = false;
    int quitCode = 0;
    std::vector<Timer> timers;
    // Next candidate id for a timer with no window. SetTimer skips 0 and any id already in use.
    UINT_PTR nextThreadTimerId = 1;
    std::uint64_t timerSeq = 0;
    std::shared_ptr<LoopDriver> driver;
    // Cleared by ThreadExit. After that, posts fail with ERROR_INVALID_THREAD_ID and sends fail
    // with an invalid window handle.
    bool alive = true;

    // The caller holds m. Both the loop driver and sendCv are signalled, because the thread may be
    // blocked in either one.
    void WakeLocked() {
        driver->Wake();
        sendCv.notify_all();
    }
};

struct WindowData {
    HWND hwnd = nullptr;
    MessageHandler handler;
    std::shared_ptr<ThreadQueue> queue;
    HWND owner = nullptr;
    Window* object = nullptr;  // owner thread only
    bool alive = true;         // guarded by the table mutex
    bool destroying = false;   // owner thread only
    // The atomic flags are read and exchanged from any thread by the Enable/Show queries, without
    // holding a lock.
    std::atomic<bool> enabled{true};
    std::atomic<bool> visible{false};
    std::atomic<bool> iconic{false};
    std::string text;  // owner thread only
};

struct Slot {
    // Bumped on each reuse of the slot, so an older handle to the same index stops matching.
    std::uint16_t gen = 0;
    std::shared_ptr<WindowData> data;
};

// Lock order: `table` before any queue's `m`; a queue's lock is never held while calling out.
struct Globals {
    std::mutex table;
    std::vector<Slot> slots;
    // Freed indices in FIFO order, so the slot freed longest ago is reused first.
    std::deque<std::uint32_t> freeSlots;
    std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>> threads;

    std::mutex registeredMutex;
    std::map<std::string, UINT> registered;
    // Ids for registered message names are handed out upward from 0xC000.
    UINT nextRegistered = 0xC000;
};

// Never destroyed: threads may still post while the process runs its exit handlers.
Globals& G() {
    static Globals* g = new Globals;
    return *g;
}

// A handle keeps index+1 in its low 16 bits, so at most 0xFFFF slots fit.
constexpr std::uint32_t kMaxSlots = 0xFFFF;
// Freed slots are reused only once this many wait, so a stale handle stays invalid for long.
constexpr std::size_t kFreeSlotReserve = 1024;

HWND MakeHandle(std::uint32_t index, std::uint16_t gen) {
    // For example, index 4 with gen 2 gives 0x20005. The +1 keeps the low half nonzero, which
    // SplitHandle requires.
    std::uintptr_t v = (static_cast<std::uintptr_t>(gen) << 16) | (index + 1);
    return reinterpret_cast<HWND>(v);
}

bool SplitHandle(HWND h, std::uint32_t& index, std::uint16_t& gen) {
    auto v = reinterpret_cast<std::uintptr_t>(h);
    if (v == 0 || v > 0xFFFFFFFFu || (v & 0xFFFF) == 0)
        return false;
    index = static_cast<std::uint32_t>(v & 0xFFFF) - 1;
    gen = static_cast<std::uint16_t>(v >> 16);
    return true;
}

std::shared_ptr<WindowData> LookupLocked(HWND h) {
    std::uint32_t index;
    std::uint16_t gen;
    if (!SplitHandle(h, index, gen))
        return nullptr;
    Globals& g = G();
    if (index >= g.slots.size())
        return nullptr;
    const Slot& s = g.slots[index];
    // A reused slot carries a newer gen, so an old handle fails here. The alive check rejects data
    // that is being torn down.
    if (s.gen != gen || !s.data || !s.data->alive)
        return nullptr;
    return s.data;
}

std::shared_ptr<WindowData> Lookup(HWND h) {
    std::lock_guard lk(G().table);
    return LookupLocked(h);
}

void ThreadExit(const std::shared_ptr<ThreadQueue>& q);

struct ThreadState {
    std::shared_ptr<ThreadQueue> queue;
    IdleHook idleHook;
    ~ThreadState() {
        if (queue)
            ThreadExit(queue);
    }
};

thread_local ThreadState t_state;

std::shared_ptr<ThreadQueue> CurrentQueue() {
    // The queue is created on first use and entered in threads so that PostThreadMessage can find
    // it. t_state's destructor removes it when the thread exits.
    if (!t_state.queue) {
        auto q = std::make_shared<ThreadQueue>(GetCurrentThreadId());
        std::lock_guard lk(G().table);
        G().threads[q->threadId] = q;
        t_state.queue = q;
    }
    return t_state.queue;
}

bool OnOwnerThread(const WindowData& d) {
    return d.queue->threadId == GetCurrentThreadId();
}

// A live window of the calling thread, else nullptr with Windows' last error.
std::shared_ptr<WindowData> OwnWindow(HWND hwnd) {
    auto d = Lookup(hwnd);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    if (!OnOwnerThread(*d)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return d;
}

void Complete(const std::shared_ptr<SentMessage>& s, LRESULT result) {
    // The sender's lock is held while setting done, so the sender's loop in SendMessage can't
    // check done and then miss this notification.
    std::lock_guard lk(s->sender->m);
    s->result = result;
    s->done = true;
    s->sender->sendCv.notify_all();
}

void RunSent(const std::shared_ptr<SentMessage>& s) {
    LRESULT result = 0;
    // The handle is looked up again because the window may have been destroyed since queuing, or
    // may now belong elsewhere. In that case the sender gets 0.
    auto d = Lookup(s->hwnd);
    if (d && OnOwnerThread(*d))
        result = d->handler(s->hwnd, s->msg, s->wParam, s->lParam);
    Complete(s, result);
}

// Runs every message other threads have sent to this thread. True when it ran any.
bool RunIncomingSent(ThreadQueue& q, std::unique_lock<std::mutex>& lk) {
    bool ran = false;
    while (!q.sent.empty()) {
        ran = true;
        auto s = q.sent.front();
        q.sent.pop_front();
        // The lock is dropped while each handler runs so the handler can post, send or lock q
        // itself. Messages that arrive meanwhile are run in the same loop.
        lk.unlock();
        RunSent(s);
        lk.lock();
    }
    return ran;
}

bool PostLocked(ThreadQueue& q, const MSG& m) {
    if (!q.alive) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return false;
    }
    if (q.posted.size() >= kPostedMessageLimit) {
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return false;
    }
    q.posted.push_back(m);
    q.WakeLocked();
    return true;
}

bool HwndMatches(HWND msgHwnd, HWND filter) {
    // kThreadMessagesOnly takes only messages without a window, and nullptr takes every message.
    if (filter == kThreadMessagesOnly)
        return msgHwnd == nullptr;
    return filter == nullptr || msgHwnd == filter;
}

bool RangeMatches(UINT msg, UINT msgMin, UINT msgMax) {
    // The range 0..0 means no filter, as in Windows.
    if (msgMin == 0 && msgMax == 0)
        return true;
    return msg >= msgMin && msg <= msgMax;
}

Timer* DueTimerLocked(ThreadQueue& q, HWND filter, ULONGLONG now) {
    Timer* best = nullptr;
    for (Timer& t : q.timers) {
        if (t.due > now || !HwndMatches(t.hwnd, filter))
            continue;
        // The earliest due timer wins, and seq breaks ties so equal timers fire in creation order.
        if (!best || t.due < best->due || (t.due == best->due && t.seq < best->seq))
            best = &t;
    }
    return best;
}

// One retrieval step of GetMessage/PeekMessage, in Windows' order.
bool Retrieve(ThreadQueue& q, MSG* out, HWND filter, UINT msgMin, UINT msgMax, UINT flags) {
    // Messages sent from other threads run first, then the first matching posted message in FIFO
    // order, then WM_QUIT, then a due timer. Without PM_REMOVE, nothing is consumed.
    std::unique_lock lk(q.m);
    RunIncomingSent(q, lk);
    const bool remove = (flags & PM_REMOVE) != 0;
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (HwndMatches(it->hwnd, filter) && RangeMatches(it->message, msgMin, msgMax)) {
            *out = *it;
            if (remove)
                q.posted.erase(it);
            return true;
        }
    }
    // WM_QUIT ignores the window and range filters, but comes only after the matching posted
    // messages. A peek leaves the flag set.
    if (q.quit) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), {0, 0}};
        if (remove)
            q.quit = false;
        return true;
    }
    if (RangeMatches(WM_TIMER, msgMin, msgMax)) {
        ULONGLONG now = GetTickCount64();
        if (Timer* t = DueTimerLocked(q, filter, now)) {
            *out = MSG{t->hwnd,
                       WM_TIMER,
                       t->id,
                       reinterpret_cast<LPARAM>(t->proc),
                       static_cast<DWORD>(now),
                       {0, 0}};
            if (remove) {
                // One WM_TIMER however many periods were missed; the period keeps its phase.
                ULONGLONG missed = (now - t->due) / t->interval + 1;
                t->due += missed * t->interval;
            }
            return true;
        }
    }
    return false;
}

// Blocks the calling thread until something may be retrievable. `filter`/`timersCount` say
// which timers the caller would take, so a due timer it filters out cannot make it spin.
void WaitForWork(ThreadQueue& q, HWND filter, bool timersCount) {
    std::shared_ptr<LoopDriver> driver;
    std::optional<ULONGLONG> due;
    {
        std::lock_guard lk(q.m);
        // A pending sent message is work to do now, so there is no wait.
        if (!q.sent.empty())
            return;
        if (timersCount) {
            for (const Timer& t : q.timers) {
                // Only the earliest timer the caller would accept bounds the wait.
                if (HwndMatches(t.hwnd, filter) && (!due || t.due < *due))
                    due = t.due;
            }
        }
        driver = q.driver;
    }
    std::optional<std::chrono::milliseconds> timeout;
    if (due) {
        // With a manual clock and no auto-advance, timeout stays empty and the wait lasts until
        // something wakes the thread.
        if (internal::ManualClockInstalled()) {
            // Manual time moves only when the test moves it (which wakes us), or here.
            if (internal::ManualClockAutoAdvance()) {
                internal::AdvanceManualClockTo(*due);
                return;
            }
        } else {
            ULONGLONG now = RealTickCount64();
            // A timer that is already past due gives a zero timeout, so the wait returns at once.
            timeout = std::chrono::milliseconds(*due > now ? *due - now : 0);
        }
    }
    driver->WaitForWork(timeout);
}

std::shared_ptr<WindowData> NewWindow(MessageHandler handler, HWND owner, Window* object) {
    auto q = CurrentQueue();
    auto d = std::make_shared<WindowData>();
    d->handler = std::move(handler);
    d->queue = q;
    d->owner = owner;
    d->object = object;
    Globals& g = G();
    std::lock_guard lk(g.table);
    std::uint32_t index;
    // New slots are appended until 1024 freed slots are waiting or 0xFFFF slots exist. After that,
    // the oldest freed slot is reused. If none is free, creation fails.
    if (g.slots.size() < kMaxSlots && g.freeSlots.size() < kFreeSlotReserve) {
        index = static_cast<std::uint32_t>(g.slots.size());
        g.slots.emplace_back();
    } else if (!g.freeSlots.empty()) {
        index = g.freeSlots.front();
        g.freeSlots.pop_front();
    } else {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    Slot& s = g.slots[index];
    // Each use of the slot bumps gen, skipping 0, so a new handle differs from every recent one on
    // the same index.
    s.gen = static_cast<std::uint16_t>(s.gen + 1);
    if (s.gen == 0)
        s.gen = 1;
    s.data = d;
    d->hwnd = MakeHandle(index, s.gen);
    return d;
}

// Takes the handle out of the table and drops what is queued for it.
void Invalidate(const std::shared_ptr<WindowData>& d) {
    std::deque<std::shared_ptr<SentMessage>> orphans;
    {
        Globals& g = G();
        std::lock_guard lk(g.table);
        // A second call returns here, so invalidating a window twice is harmless.
        if (!d->alive)
            return;
        d->alive = false;
        std::uint32_t index;
        std::uint16_t gen;
        if (SplitHandle(d->hwnd, index, gen) && index < g.slots.size()) {
            g.slots[index].data.reset();
            g.freeSlots.push_back(index);
        }
        ThreadQueue& q = *d->queue;
        std::lock_guard ql(q.m);
        std::erase_if(q.posted, [&](const MSG& m) { return m.hwnd == d->hwnd; });
        std::erase_if(q.timers, [&](const Timer& t) { return t.hwnd == d->hwnd; });
        for (auto it = q.sent.begin(); it != q.sent.end();) {
            if ((*it)->hwnd == d->hwnd) {
                orphans.push_back(*it);
                it = q.sent.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Waiting senders of dropped messages get 0. This happens only after both locks are released,
    // since Complete takes the sender's queue lock.
    for (auto& s : orphans)
        Complete(s, 0);
}

void ThreadExit(const std::shared_ptr<ThreadQueue>& q) {
    std::deque<std::shared_ptr<SentMessage>> orphans;
    {
        Globals& g = G();
        std::lock_guard lk(g.table);
        // Every window of the exiting thread is dropped without WM_DESTROY, and its slot is freed.
        for (std::uint32_t i = 0; i < g.slots.size(); ++i) {
            Slot& s = g.slots[i];
            if (s.data && s.data->queue == q) {
                s.data->alive = false;
                s.data.reset();
                g.freeSlots.push_back(i);
            }
        }
        g.threads.erase(q->threadId);
        std::lock_guard ql(q->m);
        q->alive = false;
        q->posted.clear();
        q->timers.clear();
        orphans.swap(q->sent);
    }
    for (auto& s : orphans)
        Complete(s, 0);
}

}  // namespace

// --- Windows ---------------------------------------------------------------------------------

HWND CreateMessageWindow(MessageHandler handler, HWND owner) {
    if (!handler) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto d = NewWindow(std::move(handler), owner, nullptr);
    if (!d)
        return nullptr;
    // If the handler rejects WM_CREATE with -1, the handle is destroyed again and no window is
    // returned.
    if (d->handler(d->hwnd, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(d->hwnd);
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return d->hwnd;
}

bool DestroyWindow(HWND hwnd) {
    auto d = OwnWindow(hwnd);
    if (!d)
        return false;
    // The destroying flag makes a nested call from the window's own WM_DESTROY or WM_NCDESTROY a
    // no-op that reports success.
    if (d->destroying)
        return true;  // called again from its own WM_DESTROY
    d->destroying = true;
    std::vector<HWND> owned;
    {
        std::lock_guard lk(G().table);
        for (const Slot& s : G().slots) {
            // Only owned windows of the same thread are collected, since DestroyWindow works only
            // on the caller's own windows.
            if (s.data && s.data->alive && s.data->owner == hwnd && s.data->queue == d->queue) {
                owned.push_back(s.data->hwnd);
            }
        }
    }
    // Owned windows are destroyed before their owner, each one recursively.
    for (HWND h : owned)
        DestroyWindow(h);
    d->handler(hwnd, WM_DESTROY, 0, 0);
    d->handler(hwnd, WM_NCDESTROY, 0, 0);
    Invalidate(d);
    d->object = nullptr;
    return true;
}

bool IsWindow(HWND hwnd) {
    return Lookup(hwnd) != nullptr;
}

DWORD GetWindowThreadId(HWND hwnd) {
    auto d = Lookup(hwnd);
    return d ? d->queue->threadId : 0;
}

HWND GetWindowOwner(HWND hwnd) {
    auto d = Lookup(hwnd);
    return d ? d->owner : nullptr;
}

bool EnableWindow(HWND hwnd, bool enable) {
    auto d = Lookup(hwnd);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // WM_ENABLE is sent only when the state changes, and through SendMessage, so another thread's
    // window hears it too. The return value is true when the window was disabled before.
    bool wasEnabled = d->enabled.exchange(enable);
    if (wasEnabled != enable)
        SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    return !wasEnabled;
}

bool IsWindowEnabled(HWND hwnd) {
    auto d = Lookup(hwnd);
    return d && d->enabled.load();
}

bool ShowWindow(HWND hwnd, int cmdShow) {
    auto d = Lookup(hwnd);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    bool show = cmdShow != SW_HIDE;
    d->iconic = cmdShow == SW_MINIMIZE || cmdShow == SW_SHOWMINIMIZED;
    bool wasVisible = d->visible.exchange(show);
    if (wasVisible != show)
        SendMessage(hwnd, WM_SHOWWINDOW, show ? 1 : 0, 0);
    // Returns the visibility from before the call, as ShowWindow does on Windows.
    return wasVisible;
}

bool IsWindowVisible(HWND hwnd) {
    auto d = Lookup(hwnd);
    return d && d->visible.load();
}

bool IsIconic(HWND hwnd) {
    auto d = Lookup(hwnd);
    return d && d->iconic.load();
}

bool SetWindowText(HWND hwnd, const std::string& text) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // SendMessage blocks until the handler finishes, so the c_str pointer stays valid for the
    // whole call. The handler returns nonzero on success.
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) != 0;
}

std::string GetWindowText(HWND hwnd) {
    LRESULT len = SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0);
    if (len <= 0)
        return {};
    // For example, a length of 5 gives a 6-byte buffer. The handler's count is clamped to 0..5
    // before trimming.
    std::string buf(static_cast<std::size_t>(len) + 1, '\0');
    LRESULT got = SendMessage(hwnd, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
    buf.resize(static_cast<std::size_t>(std::clamp<LRESULT>(got, 0, len)));
    return buf;
}

LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_SYSCOMMAND:
            // The low four bits of the command are masked off before comparing.
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    SendMessage(hwnd, WM_CLOSE, 0, 0);
                    break;
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    break;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_RESTORE);
                    break;
                default:
                    break;
            }
            return 0;
        case WM_SETTEXT:
        case WM_GETTEXT:
        case WM_GETTEXTLENGTH: {
            auto d = Lookup(hwnd);
            // The text is owner-only state, so it is served only on the owner thread. Elsewhere
            // the result is 0.
            if (!d || !OnOwnerThread(*d))
                return 0;
            if (msg == WM_SETTEXT) {
                d->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
                return 1;
            }
            if (msg == WM_GETTEXTLENGTH)
                return static_cast<LRESULT>(d->text.size());
            if (wParam == 0 || lParam == 0)
                return 0;
            // Room is kept for the terminator. For example, "hello" with wParam 4 copies "hel" and
            // returns 3.
            std::size_t n = std::min<std::size_t>(wParam - 1, d->text.size());
            auto* out = reinterpret_cast<char*>(lParam);
            std::memcpy(out, d->text.data(), n);
            out[n] = '\0';
            return static_cast<LRESULT>(n);
        }
        default:
            return 0;
    }
}

// --- Posting and sending -------------------------------------------------------------------

bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    MSG m{hwnd, msg, wParam, lParam, GetTickCount(), {0, 0}};
    // A null handle posts a thread message to the calling thread's own queue.
    if (!hwnd) {
        auto q = CurrentQueue();
        std::lock_guard lk(q->m);
        return PostLocked(*q, m);
    }
    Globals& g = G();
    // The table lock makes the liveness check and the enqueue one step against DestroyWindow.
    std::lock_guard lk(g.table);
    auto d = LookupLocked(hwnd);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    std::lock_guard ql(d->queue->m);
    if (!PostLocked(*d->queue, m)) {
        // A window whose thread has ended is reported as an invalid window, not as a bad thread.
        if (GetLastError() == ERROR_INVALID_THREAD_ID)
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return true;
}

bool PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam) {
    MSG m{nullptr, msg, wParam, lParam, GetTickCount(), {0, 0}};
    Globals& g = G();
    std::lock_guard lk(g.table);
    // Only threads that have touched the message functions have a queue to post to.
    auto it = g.threads.find(threadId);
    if (it == g.threads.end()) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return false;
    }
    std::lock_guard ql(it->second->m);
    return PostLocked(*it->second, m);
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto d = Lookup(hwnd);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // On the owner thread the handler is called directly, with no queuing.
    if (OnOwnerThread(*d))
        return d->handler(hwnd, msg, wParam, lParam);

    auto me = CurrentQueue();
    auto s = std::make_shared<SentMessage>();
    s->hwnd = hwnd;
    s->msg = msg;
    s->wParam = wParam;
    s->lParam = lParam;
    s->sender = me;
    {
        Globals& g = G();
        std::lock_guard lk(g.table);
        // This re-check happens under the table lock, because the window may have been destroyed
        // after the Lookup above.
        if (!d->alive) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        std::lock_guard ql(d->queue->m);
        if (!d->queue->alive) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        d->queue->sent.push_back(s);
        d->queue->WakeLocked();
    }
    std::unique_lock lk(me->m);
    // While it waits, the sender runs messages sent to it, so two threads sending to each other
    // can't deadlock.
    while (!s->done) {
        if (!me->sent.empty()) {
            RunIncomingSent(*me, lk);
            continue;
        }
        me->sendCv.wait(lk);
    }
    return s->result;
}

void PostQuitMessage(int exitCode) {
    auto q = CurrentQueue();
    std::lock_guard lk(q->m);
    // A second call before the quit is retrieved only replaces the exit code.
    q->quit = true;
    q->quitCode = exitCode;
    q->WakeLocked();
}

UINT RegisterWindowMessage(const std::string& name) {
    if (name.empty()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string key = name;
    // Names are compared case-insensitively, so "MyMsg" and "MYMSG" get the same id.
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    Globals& g = G();
    std::lock_guard lk(g.registeredMutex);
    auto it = g.registered.find(key);
    if (it != g.registered.end())
        return it->second;
    // Ids run from 0xC000 to 0xFFFF, which allows 16384 distinct names.
    if (g.nextRegistered > 0xFFFF) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    UINT id = g.nextRegistered++;
    g.registered.emplace(key, id);
    return id;
}

// --- Reading the queue -----------------------------------------------------------------------

BOOL GetMessage(MSG* msg, HWND hwnd, UINT msgMin, UINT msgMax) {
    // Returns -1 for a handle that is dead or belongs to another thread. Otherwise it loops until
    // Retrieve finds a message, returning 0 for WM_QUIT and 1 for anything else.
    if (hwnd && hwnd != kThreadMessagesOnly && !OwnWindow(hwnd))
        return -1;
    auto q = CurrentQueue();
    for (;;) {
        if (Retrieve(*q, msg, hwnd, msgMin, msgMax, PM_REMOVE)) {
            return msg->message == WM_QUIT ? 0 : 1;
        }
        // The wait considers timers only when the range admits WM_TIMER, so an excluded due timer
        // can't make the loop spin.
        WaitForWork(*q, hwnd, RangeMatches(WM_TIMER, msgMin, msgMax));
    }
}

bool PeekMessage(MSG* msg, HWND hwnd, UINT msgMin, UINT msgMax, UINT removeFlags) {
    auto q = CurrentQueue();
    // Never waits. Unlike GetMessage, it does not check the window filter first.
    return Retrieve(*q, msg, hwnd, msgMin, msgMax, removeFlags);
}

bool WaitMessage() {
    auto q = CurrentQueue();
    {
        std::unique_lock lk(q->m);
        RunIncomingSent(*q, lk);
        // Returns at once when work is already queued. Any due timer counts, whatever its window.
        if (!q->posted.empty() || q->quit)
            return true;
        ULONGLONG now = GetTickCount64();
        for (const Timer& t : q->timers) {
            if (t.due <= now)
                return true;
        }
    }
    WaitForWork(*q, nullptr, true);
    return true;
}

LRESULT DispatchMessage(const MSG* msg) {
    // A timer callback is called only if a live timer on this thread still has the same window, id
    // and procedure. A stale or forged lParam does nothing.
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        // Only a procedure that a live timer of this thread registered is called.
        TIMERPROC proc = nullptr;
        if (auto& q = t_state.queue) {
            std::lock_guard lk(q->m);
            for (const Timer& t : q->timers) {
                if (t.hwnd == msg->hwnd && t.id == msg->wParam &&
                    reinterpret_cast<LPARAM>(t.proc) == msg->lParam) {
                    proc = t.proc;
                }
            }
        }
        if (proc)
            proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    // Thread messages have no window to go to and are dropped here.
    if (!msg->hwnd)
        return 0;
    auto d = Lookup(msg->hwnd);
    if (!d) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (!OnOwnerThread(*d)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
    }
    return d->handler(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void TranslateAndDispatch(MSG& msg) {
    if (msg.hwnd) {
        auto d = Lookup(msg.hwnd);
        // The Window object may consume the message in PreTranslateMessage. That is only possible
        // on the owner thread and while the object is still attached.
        if (d && OnOwnerThread(*d) && d->object && d->object->PreTranslateMessage(msg))
            return;
    }
    DispatchMessage(&msg);
}

// --- Timers ----------------------------------------------------------------------------------

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc) {
    if (hwnd && !OwnWindow(hwnd))
        return 0;
    // The interval is clamped into the allowed range before computing the due time.
    ms = std::clamp(ms, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
    auto q = CurrentQueue();
    std::lock_guard lk(q->m);
    ULONGLONG due = GetTickCount64() + ms;
    auto existing = std::find_if(q->timers.begin(), q->timers.end(),
                                 [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    UINT_PTR result;
    // An existing window timer, or a thread timer with a nonzero id, is reset in place with the
    // new interval, due time and callback.
    if (existing != q->timers.end() && (hwnd || id != 0)) {
        existing->interval = ms;
        existing->due = due;
        existing->proc = proc;
        result = id;
    } else {
        // A thread timer with no match gets a fresh nonzero id that is unique among the thread's
        // timers without a window.
        if (!hwnd) {
            // Thread timers get a fresh id, as the caller's id names no existing timer.
            do {
                id = q->nextThreadTimerId++;
            } while (id == 0 || std::any_of(q->timers.begin(), q->timers.end(),
                                            [&](const Timer& t) { return !t.hwnd && t.id == id; }));
        }
        q->timers.push_back(Timer{hwnd, id, ms, due, proc, q->timerSeq++});
        result = id;
    }
    q->WakeLocked();
    // A window timer with id 0 still returns 1, so success stays nonzero.
    return result != 0 ? result : 1;
}

bool KillTimer(HWND hwnd, UINT_PTR id) {
    if (hwnd && !OwnWindow(hwnd))
        return false;
    // The existing queue is used without creating one. A thread without a queue has no timers, so
    // the call fails.
    auto& q = t_state.queue;
    if (q) {
        std::lock_guard lk(q->m);
        auto n =
            std::erase_if(q->timers, [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        if (n > 0)
            return true;
    }
    SetLastError(ERROR_TIMER_NOT_FOUND);
    return false;
}

// --- Loops -----------------------------------------------------------------------------------

void SetIdleHook(IdleHook hook) {
    t_state.idleHook = std::move(hook);
}

bool RunIdleHook(long idleCount) {
    if (!t_state.idleHook)
        return false;
    auto hook = t_state.idleHook;  // the hook may replace itself
    return hook(idleCount);
}

int RunMessageLoop() {
    bool idle = true;
    long idleCount = 0;
    for (;;) {
        MSG msg;
        // While no message is waiting, the idle hook runs with counts 0, 1, 2 and so on until it
        // returns false. Only then does the loop block in WaitMessage. Any dispatched message
        // resets the count.
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (idle) {
                if (!RunIdleHook(idleCount++))
                    idle = false;
                continue;
            }
            WaitMessage();
            continue;
        }
        if (msg.message == WM_QUIT)
            return static_cast<int>(msg.wParam);
        TranslateAndDispatch(msg);
        idle = true;
        idleCount = 0;
    }
}

bool PumpMessages() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // WM_QUIT is posted again so that an outer loop still sees it, and false tells the
            // caller to stop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        TranslateAndDispatch(msg);
    }
    return true;
}

std::shared_ptr<LoopDriver> MakeStdLoopDriver() {
    return std::make_shared<StdLoopDriver>();
}

void SetLoopDriver(std::shared_ptr<LoopDriver> driver) {
    auto q = CurrentQueue();
    // Passing nullptr restores the standard driver.
    if (!driver)
        driver = MakeStdLoopDriver();
    std::lock_guard lk(q->m);
    q->driver = std::move(driver);
    q->WakeLocked();
}

namespace internal {

void WakeAllQueues() {
    Globals& g = G();
    std::lock_guard lk(g.table);
    // Wakes every registered thread so each one re-checks its queue and timers. The table lock is
    // taken before each queue lock, following the lock order.
    for (auto& [id, q] : g.threads) {
        std::lock_guard ql(q->m);
        q->WakeLocked();
    }
}

}  // namespace internal

// --- Window objects --------------------------------------------------------------------------

Window::~Window() {
    if (HWND h = hwnd_.load()) {
        if (auto d = Lookup(h)) {
            // The handle is dropped without WM_DESTROY. object is cleared first so that no later
            // message reaches the object being destroyed.
            d->object = nullptr;
            Invalidate(d);
        }
        hwnd_ = nullptr;
    }
}

HWND Window::CreateWindowObject(HWND owner) {
    // An object that already has a live window cannot create a second one.
    if (IsWindow(hwnd_.load())) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto d = NewWindow(
        [this](HWND, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
            LRESULT r = WindowAccess::Proc(*this, m, wp, lp);
            // PostNcDestroy may delete the object; nothing touches it afterwards.
            if (m == WM_NCDESTROY)
                WindowAccess::NcDestroyed(*this);
            return r;
        },
        owner, this);
    if (!d)
        return nullptr;
    hwnd_ = d->hwnd;
    // WM_CREATE goes straight to WindowProc. A result of -1 destroys the new window, which then
    // runs WM_DESTROY and WM_NCDESTROY.
    if (WindowProc(WM_CREATE, 0, 0) == -1) {
        DestroyWindow();
        return nullptr;
    }
    return hwnd_.load();
}

bool Window::DestroyWindow() {
    HWND h = hwnd_.load();
    // Fails when the object has no handle, or when the handle is dead or belongs to another
    // thread.
    return h && plat::DestroyWindow(h);
}

bool Window::PostMessage(UINT msg, WPARAM wParam, LPARAM lParam) const {
    HWND h = hwnd_.load();
    if (!h) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    return plat::PostMessage(h, msg, wParam, lParam);
}

LRESULT Window::SendMessage(UINT msg, WPARAM wParam, LPARAM lParam) const {
    return plat::SendMessage(hwnd_.load(), msg, wParam, lParam);  // null: invalid handle
}

UINT_PTR Window::SetTimer(UINT_PTR id, UINT ms, TIMERPROC proc) {
    HWND h = hwnd_.load();
    if (!h) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return plat::SetTimer(h, id, ms, proc);
}

bool Window::KillTimer(UINT_PTR id) {
    HWND h = hwnd_.load();
    return h && plat::KillTimer(h, id);
}

bool Window::PreTranslateMessage(MSG&) {
    return false;
}

LRESULT Window::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd_.load(), msg, wParam, lParam);
}

}  // namespace plat
