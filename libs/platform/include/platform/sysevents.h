// Power and session notifications: WM_POWERBROADCAST and WM_WTSSESSION_CHANGE for the windows
// that asked for them.
//
// Usage:
//   plat::RegisterForPowerBroadcasts(hwnd);                       // WM_POWERBROADCAST
//   plat::WTSRegisterSessionNotification(hwnd, plat::NOTIFY_FOR_ALL_SESSIONS);
//   ...
//   plat::WTSUnRegisterSessionNotification(hwnd);                 // before the window goes
//
//   plat::InjectPowerEvent(plat::PBT_APMQUERYSUSPEND);            // tests, or a system source
//   plat::InjectSessionEvent(plat::WTS_SESSION_UNLOCK);
//
// Events are posted (not sent), so a handler's return value (BROADCAST_QUERY_DENY) reaches
// nobody; the order of events for one window is the order injected. A destroyed window drops
// out of the lists by itself.
//
// StartSessionEventListener() feeds real events from systemd-logind over the system D-Bus:
// PrepareForSleep(true) -> PBT_APMSUSPEND, PrepareForSleep(false) -> PBT_APMRESUMEAUTOMATIC
// then PBT_APMRESUMESUSPEND, Lock/Unlock of this process's session -> WTS_SESSION_LOCK/UNLOCK.
// It loads libsystemd at run time and simply reports false where that library, the system
// bus or logind is missing.
#pragma once

#include "platform/messages.h"

namespace plat {

// WM_POWERBROADCAST wParam codes.
inline constexpr WPARAM PBT_APMQUERYSUSPEND = 0x0000;
inline constexpr WPARAM PBT_APMQUERYSTANDBY = 0x0001;
inline constexpr WPARAM PBT_APMQUERYSUSPENDFAILED = 0x0002;
inline constexpr WPARAM PBT_APMQUERYSTANDBYFAILED = 0x0003;
inline constexpr WPARAM PBT_APMSUSPEND = 0x0004;
inline constexpr WPARAM PBT_APMSTANDBY = 0x0005;
inline constexpr WPARAM PBT_APMRESUMECRITICAL = 0x0006;
inline constexpr WPARAM PBT_APMRESUMESUSPEND = 0x0007;
inline constexpr WPARAM PBT_APMRESUMESTANDBY = 0x0008;
inline constexpr WPARAM PBT_APMBATTERYLOW = 0x0009;
inline constexpr WPARAM PBT_APMPOWERSTATUSCHANGE = 0x000A;
inline constexpr WPARAM PBT_APMOEMEVENT = 0x000B;
inline constexpr WPARAM PBT_APMRESUMEAUTOMATIC = 0x0012;
inline constexpr WPARAM PBT_POWERSETTINGCHANGE = 0x8013;
inline constexpr LRESULT BROADCAST_QUERY_DENY = 0x424D5144;

// WM_WTSSESSION_CHANGE wParam codes; lParam is the session id.
inline constexpr WPARAM WTS_CONSOLE_CONNECT = 0x1;
inline constexpr WPARAM WTS_CONSOLE_DISCONNECT = 0x2;
inline constexpr WPARAM WTS_REMOTE_CONNECT = 0x3;
inline constexpr WPARAM WTS_REMOTE_DISCONNECT = 0x4;
inline constexpr WPARAM WTS_SESSION_LOGON = 0x5;
inline constexpr WPARAM WTS_SESSION_LOGOFF = 0x6;
inline constexpr WPARAM WTS_SESSION_LOCK = 0x7;
inline constexpr WPARAM WTS_SESSION_UNLOCK = 0x8;
inline constexpr WPARAM WTS_SESSION_REMOTE_CONTROL = 0x9;

// WTSRegisterSessionNotification flags.
inline constexpr DWORD NOTIFY_FOR_THIS_SESSION = 0;
inline constexpr DWORD NOTIFY_FOR_ALL_SESSIONS = 1;

// The session this process runs in: XDG_SESSION_ID when it is a number, else 1.
DWORD CurrentSessionId();

// Power broadcasts go to every window registered here (Windows sends them to all top-level
// windows; here a window asks). False for an invalid window.
bool RegisterForPowerBroadcasts(HWND hwnd);
bool UnregisterForPowerBroadcasts(HWND hwnd);

// Session changes: with NOTIFY_FOR_THIS_SESSION only events of CurrentSessionId(). Registering
// again replaces the flags. False for an invalid window / a window not registered.
bool WTSRegisterSessionNotification(HWND hwnd, DWORD flags);
bool WTSUnRegisterSessionNotification(HWND hwnd);

// Posts the event to every registered window (any thread); returns how many got it.
int InjectPowerEvent(WPARAM event, LPARAM data = 0);
int InjectSessionEvent(WPARAM event, DWORD sessionId = CurrentSessionId());

// The logind listener (one background thread). Start returns true when it listens (also when
// it already did); Stop ends it and waits for its thread.
bool StartSessionEventListener();
void StopSessionEventListener();
bool SessionEventListenerRunning();

}  // namespace plat
