/*
 * Tests the platform shims for tick counts, local time, the last error, thread ids and the Windows
 * word helpers. A ManualClock installs a fake clock for its lifetime: GetTickCount,
 * GetTickCount64, Sleep and GetLocalTime read or move it, and an inner clock gives way to the
 * outer one when it is destroyed. RealTickCount64 always reads real time, and without a
 * ManualClock Sleep truly waits.
 */
#include "platform/system.h"

#include <gtest/gtest.h>

#include <thread>

namespace plat {
namespace {

TEST(SystemClock, ManualSleepReturnsAtOnceAndAdvances) {
    ManualClock clock(5000);
    EXPECT_EQ(GetTickCount64(), 5000u);
    // Under a manual clock Sleep returns at once and moves the clock on by the delay: 5000 + 2000
    // = 7000.
    Sleep(2000);
    EXPECT_EQ(GetTickCount64(), 7000u);
    EXPECT_EQ(clock.Now(), 7000u);
    clock.Advance(3000);
    EXPECT_EQ(GetTickCount(), 10000u);
    clock.AdvanceTo(9000);  // never backwards
    EXPECT_EQ(GetTickCount(), 10000u);
}

// 0xFFFFFF00 + 0x200 = 0x100000100; its low 32 bits are 0x100, and 0x100 - 0xFFFFFF00 wraps back
// to 0x200 in DWORD arithmetic.
TEST(SystemClock, TickCountWrapsAt32Bits) {
    ManualClock clock(0xFFFFFF00ull);
    DWORD before = GetTickCount();
    Sleep(0x200);
    DWORD after = GetTickCount();
    EXPECT_EQ(after, 0x100u);
    EXPECT_EQ(static_cast<DWORD>(after - before), 0x200u);  // unsigned difference still right
    EXPECT_EQ(GetTickCount64(), 0x100000100ull);
}

TEST(SystemClock, NestedManualClocksRestoreInTurn) {
    ManualClock outer(100);
    {
        ManualClock inner(900);
        EXPECT_EQ(GetTickCount64(), 900u);
    }
    EXPECT_EQ(GetTickCount64(), 100u);
}

TEST(SystemClock, RealClockIgnoresTheManualClock) {
    ULONGLONG realBefore = RealTickCount64();
    ManualClock clock(1);
    Sleep(100000);
    EXPECT_EQ(GetTickCount64(), 100001u);
    // Real time moved by far less than the manual clock did (loose: a loaded machine).
    EXPECT_LT(RealTickCount64() - realBefore, 50000u);
}

TEST(SystemClock, RealSleepWaitsAtLeastTheTime) {
    ULONGLONG before = GetTickCount64();
    Sleep(20);
    EXPECT_GE(GetTickCount64() - before, 20u);
}

TEST(SystemClock, ManualLocalTimeFollowsTheClock) {
    ManualClock clock;
    // Fields in order are year, month, day of week, day, hour, minute, second, milliseconds; the
    // day of week is given as 0 and comes back as 3, so it is worked out from the date.
    SYSTEMTIME set{2013, 1, 0, 2, 8, 0, 59, 500};
    clock.SetLocalTime(set);
    // 59.500 s + 1.500 s = 61.000 s, which carries into the minute: 08:01:01.000.
    clock.Advance(1500);  // 08:00:59.500 + 1.5 s
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_EQ(now.wYear, 2013);
    EXPECT_EQ(now.wMonth, 1);
    EXPECT_EQ(now.wDay, 2);
    EXPECT_EQ(now.wDayOfWeek, 3);  // a Wednesday
    EXPECT_EQ(now.wHour, 8);
    EXPECT_EQ(now.wMinute, 1);
    EXPECT_EQ(now.wSecond, 1);
    EXPECT_EQ(now.wMilliseconds, 0);
}

TEST(SystemClock, RealLocalTimeIsPlausible) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_GE(now.wYear, 2023);
    EXPECT_GE(now.wMonth, 1);
    EXPECT_LE(now.wMonth, 12);
}

TEST(SystemLastError, IsPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    DWORD seenByOther = 1;
    std::thread t([&] {
        // A new thread starts with ERROR_SUCCESS, not the value its creator set.
        seenByOther = GetLastError();
        SetLastError(ERROR_TIMEOUT);
    });
    t.join();
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(SystemThreads, ThreadIdsDiffer) {
    DWORD other = 0;
    std::thread t([&] { other = GetCurrentThreadId(); });
    t.join();
    EXPECT_NE(other, 0u);
    EXPECT_NE(other, GetCurrentThreadId());
    EXPECT_EQ(GetCurrentThreadId(), GetCurrentThreadId());
}

TEST(SystemTypes, WordHelpersMatchWindows) {
    EXPECT_EQ(LOWORD(0x12345678u), 0x5678);
    EXPECT_EQ(HIWORD(0x12345678u), 0x1234);
    EXPECT_EQ(MAKEWPARAM(1019, 0), 1019u);
    // MAKELONG takes the low word first: 0x0300 low, 0x0001 high.
    EXPECT_EQ(MAKELONG(0x0300, 0x0001), 0x00010300u);
    static_assert(sizeof(WPARAM) == sizeof(void*) && sizeof(LPARAM) == sizeof(void*));
    static_assert(sizeof(LONG) == 4 && sizeof(DWORD) == 4);
}

}  // namespace
}  // namespace plat
