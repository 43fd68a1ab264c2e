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

#include "platform/win_error.h"
#include "platform/win_types.h"

namespace plat {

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
