// The basic Windows types, the thread's last error, and the one platform clock.
//
// Usage:
//   DWORD start = plat::GetTickCount();        // milliseconds, wraps at 2^32 like Windows
//   plat::Sleep(500);                          // blocks, or returns at once with a manual clock
//   plat::SetLastError(plat::ERROR_INVALID_PARAMETER);  // per thread, read with GetLastError()
//   plat::SYSTEMTIME now; plat::GetLocalTime(&now);
//
// Tests of UI-thread logic install a manual clock for the whole process:
//   plat::ManualClock clock;       // installed until destroyed; GetTickCount() follows it
//   plat::Sleep(2000);             // returns at once and moves the clock by 2000 ms
//   clock.Advance(5000);           // timers due by then fire at the owner's next GetMessage
//
// Threads that must really wait whatever clock is installed (the OBEX idle tick, transport
// time-outs) use RealTickCount64() and RealSleep(): they always follow the monotonic clock,
// so a test's manual clock never stalls or hurries them.
#pragma once

#include <cstdint>
#include <memory>

namespace plat {

// Windows' integer types with their Windows widths (LONG stays 32 bits on Linux).
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = std::uint32_t;
using INT = std::int32_t;
using BOOL = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
// Message parameters and results are pointer-sized, so a pointer fits in wParam or lParam.
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

constexpr WORD LOWORD(DWORD_PTR v) {
    return static_cast<WORD>(v & 0xFFFF);
}
constexpr WORD HIWORD(DWORD_PTR v) {
    return static_cast<WORD>((v >> 16) & 0xFFFF);
}
constexpr DWORD MAKELONG(WORD lo, WORD hi) {
    return static_cast<DWORD>(lo) | (static_cast<DWORD>(hi) << 16);
}
constexpr WPARAM MAKEWPARAM(WORD lo, WORD hi) {
    return static_cast<WPARAM>(MAKELONG(lo, hi));
}
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
    return static_cast<LPARAM>(MAKELONG(lo, hi));
}

// Error codes a platform call leaves as the thread's last error (Windows values).
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_TIMER_NOT_FOUND = 1402;
inline constexpr DWORD ERROR_INVALID_THREAD_ID = 1444;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;

// The calling thread's last error. Every thread starts at ERROR_SUCCESS.
DWORD GetLastError();
void SetLastError(DWORD code);

// Kernel thread id of the calling thread (gettid), as message queues are keyed by it.
DWORD GetCurrentThreadId();

// --- The platform clock --------------------------------------------------------------------

// Milliseconds of the platform clock: the monotonic clock (time since boot), or the installed
// manual clock. GetTickCount() is its low 32 bits and wraps after 49.7 days, as on Windows;
// compare tick counts by unsigned difference.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// Waits `ms` milliseconds of the platform clock. With a manual clock installed it returns at
// once after advancing that clock by `ms` (so timers that fall due fire at the next
// GetMessage). Sleep(0) only yields. Does not dispatch messages.
void Sleep(DWORD ms);

// The monotonic clock whatever clock is installed, for worker threads that must really wait.
ULONGLONG RealTickCount64();
void RealSleep(DWORD ms);

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;      // 1..12
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// Local time (time zone from TZ / the system) and UTC. With a manual clock they are the
// clock's wall time (see ManualClock::SetLocalTime) plus what the clock advanced since.
void GetLocalTime(SYSTEMTIME* out);
void GetSystemTime(SYSTEMTIME* out);

// A manual platform clock, installed for the whole process while the object lives (a newer
// one shadows an older one until it is destroyed). Only the test that owns it advances it;
// threads blocked in GetMessage are woken when it moves, and never wait for real time while
// it is installed.
class ManualClock {
  public:
    // `startMs` is the first tick value; tests may start near 2^32 to see the 32-bit wrap.
    // Wall time starts at the real local time of construction.
    explicit ManualClock(ULONGLONG startMs = 1'000'000);
    ~ManualClock();
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    ULONGLONG Now() const;
    // Moves the clock forward and wakes every thread waiting for a message or a timer.
    void Advance(ULONGLONG ms);
    // Moves the clock to `ms` when that is later than now.
    void AdvanceTo(ULONGLONG ms);

    // When on, a thread that would block in GetMessage (or a modal loop) with nothing queued
    // but a timer pending moves the clock straight to that timer's due time. Handy for a
    // single-threaded flow full of polls; off by default because it races with real threads
    // that are still about to post.
    void SetAutoAdvance(bool on);

    // Sets the wall time that GetLocalTime reports now (interpreted as local time).
    void SetLocalTime(const SYSTEMTIME& local);

    struct State;

  private:
    std::shared_ptr<State> state_;
    std::shared_ptr<State> previous_;
};

}  // namespace plat
