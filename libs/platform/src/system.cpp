/*
 * Supplies Windows-style last-error, thread id, tick count, sleep and calendar time calls on
 * Linux. Installing a ManualClock swaps in a shared State. While it is installed, tick queries
 * return its counter, Sleep advances that counter instead of blocking, and wall time is a base
 * plus the ticks since that base was set. Every change to the manual time is followed by
 * internal::WakeAllQueues.
 */
#include "platform/system.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "clock_internal.h"

namespace plat {

// Wall time is wallBaseMs + (now - wallTick). For example, a clock built at tick 1000 with real
// wall time W reads W + 500 after Advance(500).
struct ManualClock::State {
    std::atomic<ULONGLONG> now{0};
    std::atomic<bool> autoAdvance{false};
    // Wall time: UTC milliseconds since 1970 at tick `wallTick`.
    std::atomic<std::int64_t> wallBaseMs{0};
    std::atomic<ULONGLONG> wallTick{0};
};

namespace {

thread_local DWORD t_lastError = ERROR_SUCCESS;

// The installed manual clock, if any. A shared_ptr so that a reader racing with the clock's
// destruction still holds a live state.
std::atomic<std::shared_ptr<ManualClock::State>> g_manual;

std::shared_ptr<ManualClock::State> Manual() {
    return g_manual.load(std::memory_order_acquire);
}

std::int64_t RealWallMs() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

std::int64_t WallMs() {
    if (auto m = Manual()) {
        ULONGLONG elapsed = m->now.load() - m->wallTick.load();
        return m->wallBaseMs.load() + static_cast<std::int64_t>(elapsed);
    }
    return RealWallMs();
}

// Never moves the clock backwards, also when two threads race.
void MoveForwardTo(ManualClock::State& s, ULONGLONG ms) {
    ULONGLONG cur = s.now.load();
    // compare_exchange_weak reloads `cur` on failure, so the loop retries until the store lands or
    // another thread has already gone past `ms`.
    while (ms > cur && !s.now.compare_exchange_weak(cur, ms)) {
    }
}

void Fill(SYSTEMTIME* out, const tm& t, std::int64_t ms) {
    out->wYear = static_cast<WORD>(t.tm_year + 1900);
    out->wMonth = static_cast<WORD>(t.tm_mon + 1);
    out->wDayOfWeek = static_cast<WORD>(t.tm_wday);
    out->wDay = static_cast<WORD>(t.tm_mday);
    out->wHour = static_cast<WORD>(t.tm_hour);
    out->wMinute = static_cast<WORD>(t.tm_min);
    out->wSecond = static_cast<WORD>(t.tm_sec);
    out->wMilliseconds = static_cast<WORD>(ms % 1000);
}

}  // namespace

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD code) {
    t_lastError = code;
}

DWORD GetCurrentThreadId() {
    // The kernel thread id is fetched once per thread and cached.
    thread_local const DWORD id = static_cast<DWORD>(::syscall(SYS_gettid));
    return id;
}

ULONGLONG RealTickCount64() {
    using namespace std::chrono;
    return static_cast<ULONGLONG>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void RealSleep(DWORD ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

ULONGLONG GetTickCount64() {
    if (auto m = Manual())
        return m->now.load();
    return RealTickCount64();
}

DWORD GetTickCount() {
    // Truncates to 32 bits, wrapping about every 49.7 days; for example, 4,294,967,396 ms reads as
    // 100.
    return static_cast<DWORD>(GetTickCount64());
}

void Sleep(DWORD ms) {
    if (auto m = Manual()) {
        // A zero sleep only yields and leaves the manual time unchanged.
        if (ms > 0) {
            m->now.fetch_add(ms);
            internal::WakeAllQueues();
        }
        std::this_thread::yield();
        return;
    }
    RealSleep(ms);
}

void GetLocalTime(SYSTEMTIME* out) {
    std::int64_t ms = WallMs();
    time_t secs = static_cast<time_t>(ms / 1000);
    tm t{};
    localtime_r(&secs, &t);
    Fill(out, t, ms);
}

void GetSystemTime(SYSTEMTIME* out) {
    std::int64_t ms = WallMs();
    time_t secs = static_cast<time_t>(ms / 1000);
    tm t{};
    gmtime_r(&secs, &t);
    Fill(out, t, ms);
}

ManualClock::ManualClock(ULONGLONG startMs) : state_(std::make_shared<State>()) {
    state_->now = startMs;
    state_->wallTick = startMs;
    state_->wallBaseMs = RealWallMs();
    // Keeps the clock it replaces so the destructor can put it back.
    previous_ = g_manual.exchange(state_);
    internal::WakeAllQueues();
}

ManualClock::~ManualClock() {
    // Restores the clock that was installed before this one, unless a newer one is in place
    // (then that one restores `previous_` when it goes).
    std::shared_ptr<State> expected = state_;
    g_manual.compare_exchange_strong(expected, previous_);
    internal::WakeAllQueues();
}

ULONGLONG ManualClock::Now() const {
    return state_->now.load();
}

void ManualClock::Advance(ULONGLONG ms) {
    state_->now.fetch_add(ms);
    internal::WakeAllQueues();
}

// Unlike Advance, this never moves the time backwards: AdvanceTo(500) on a clock at 800 changes
// nothing.
void ManualClock::AdvanceTo(ULONGLONG ms) {
    MoveForwardTo(*state_, ms);
    internal::WakeAllQueues();
}

void ManualClock::SetAutoAdvance(bool on) {
    state_->autoAdvance = on;
    internal::WakeAllQueues();
}

void ManualClock::SetLocalTime(const SYSTEMTIME& local) {
    tm t{};
    t.tm_year = local.wYear - 1900;
    t.tm_mon = local.wMonth - 1;
    t.tm_mday = local.wDay;
    t.tm_hour = local.wHour;
    t.tm_min = local.wMinute;
    t.tm_sec = local.wSecond;
    t.tm_isdst = -1;
    // tm_isdst = -1 lets mktime decide on daylight saving. The wall base is then re-anchored at
    // the current tick, so later advances count on from this local time.
    time_t secs = mktime(&t);
    state_->wallTick = state_->now.load();
    state_->wallBaseMs = static_cast<std::int64_t>(secs) * 1000 + local.wMilliseconds;
}

namespace internal {

bool ManualClockInstalled() {
    return Manual() != nullptr;
}

bool ManualClockAutoAdvance() {
    auto m = Manual();
    return m && m->autoAdvance.load();
}

// Does nothing when no manual clock is installed.
void AdvanceManualClockTo(std::uint64_t ms) {
    auto m = Manual();
    if (!m)
        return;
    MoveForwardTo(*m, ms);
    WakeAllQueues();
}

}  // namespace internal

}  // namespace plat
