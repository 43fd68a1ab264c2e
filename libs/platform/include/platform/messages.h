// Window handles, per-thread message queues, timers and message loops, with Windows semantics.
//
// Usage:
//   HWND w = plat::CreateMessageWindow([](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
//       if (msg == plat::WM_APP + 1) { /* a completion arrived */ }
//       return plat::DefWindowProc(h, msg, wp, lp);
//   });                                       // owned by the calling thread
//   plat::PostMessage(w, plat::WM_APP + 1, 0, 0);  // any thread; false once w is destroyed
//   plat::SetTimer(w, 100, 5000);             // WM_TIMER every 5 s through w's queue
//   MSG m;
//   while (plat::GetMessage(&m, nullptr, 0, 0) > 0) plat::DispatchMessage(&m);
//   plat::DestroyWindow(w);
// Or derive from plat::Window and override WindowProc (plat::Dialog does).
//
// Every thread that creates a window, sets a timer or reads messages gets a queue. Messages
// are dispatched only on the thread that owns the window. Timers and the wait for the next
// message follow the platform clock (system.h); with a manual clock a waiting thread wakes
// when the clock moves and never waits for real time.
//
// A LoopDriver decides how a thread with nothing to do waits. The standard driver sleeps on a
// condition variable until something is queued or the next timer is due; a GUI front end
// installs its own driver so that its toolkit's events keep flowing while the thread waits.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/system.h"

namespace plat {

struct HWND__;
// A window handle: 16-bit slot and 16-bit reuse counter, so a stale handle stays invalid.
using HWND = HWND__*;

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;  // GetTickCount() when the message was queued
    POINT pt;    // always 0, 0: there is no pointer position behind queued messages
};

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);
// The window procedure of a window made by CreateMessageWindow.
using MessageHandler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

// --- Message numbers (Windows values) ------------------------------------------------------
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUERYENDSESSION = 0x0011;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_ACTIVATEAPP = 0x001C;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_DRAWITEM = 0x002B;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr UINT WM_NOTIFY = 0x004E;
inline constexpr UINT WM_HELP = 0x0053;
inline constexpr UINT WM_CONTEXTMENU = 0x007B;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_GETDLGCODE = 0x0087;
inline constexpr UINT WM_KEYFIRST = 0x0100;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_DEADCHAR = 0x0103;
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_SYSDEADCHAR = 0x0107;
inline constexpr UINT WM_UNICHAR = 0x0109;
inline constexpr UINT WM_KEYLAST = 0x0109;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT WM_INITMENUPOPUP = 0x0117;
inline constexpr UINT WM_MOUSEFIRST = 0x0200;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_XBUTTONDOWN = 0x020B;
inline constexpr UINT WM_XBUTTONUP = 0x020C;
inline constexpr UINT WM_XBUTTONDBLCLK = 0x020D;
inline constexpr UINT WM_MOUSEHWHEEL = 0x020E;
inline constexpr UINT WM_MOUSELAST = 0x020E;
inline constexpr UINT WM_POWERBROADCAST = 0x0218;
inline constexpr UINT WM_DEVICECHANGE = 0x0219;
inline constexpr UINT WM_WTSSESSION_CHANGE = 0x02B1;
inline constexpr UINT WM_HOTKEY = 0x0312;
inline constexpr UINT WM_KICKIDLE = 0x036A;  // the framework's "modal loop is idle" message
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// WM_SYSCOMMAND codes.
inline constexpr WPARAM SC_SIZE = 0xF000;
inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;

// PeekMessage flags.
inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;
inline constexpr UINT PM_NOYIELD = 0x0002;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;

// Timer periods are clamped to this range, as on Windows.
inline constexpr UINT USER_TIMER_MINIMUM = 0x0000000A;
inline constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

// A thread's queue holds at most this many posted messages; PostMessage fails beyond it
// (ERROR_NOT_ENOUGH_QUOTA), so a runaway producer cannot eat the memory.
inline constexpr std::size_t kPostedMessageLimit = 10000;

// Filter value of GetMessage/PeekMessage: only messages posted to the thread, not a window.
inline const HWND kThreadMessagesOnly = reinterpret_cast<HWND>(static_cast<std::intptr_t>(-1));

// --- Windows ---------------------------------------------------------------------------------

// Creates a window owned by the calling thread, sends it WM_CREATE (returning -1 from it
// cancels the creation) and returns its handle, or nullptr. `owner` is only recorded: owned
// windows are destroyed before their owner.
HWND CreateMessageWindow(MessageHandler handler, HWND owner = nullptr);

// Sends WM_DESTROY and WM_NCDESTROY, then invalidates the handle: its queued messages and
// timers are dropped, senders waiting on it get 0, and later posts fail. Only the owning
// thread may destroy a window (else false, ERROR_ACCESS_DENIED).
bool DestroyWindow(HWND hwnd);

bool IsWindow(HWND hwnd);
// Thread id of the owning thread, 0 for an invalid handle.
DWORD GetWindowThreadId(HWND hwnd);
HWND GetWindowOwner(HWND hwnd);

// Window-level state. EnableWindow returns true when the window was disabled before and sends
// WM_ENABLE on a change; ShowWindow returns true when it was visible before and sends
// WM_SHOWWINDOW on a change. Both may be called from any thread.
bool EnableWindow(HWND hwnd, bool enable);
bool IsWindowEnabled(HWND hwnd);
bool ShowWindow(HWND hwnd, int cmdShow);
bool IsWindowVisible(HWND hwnd);
bool IsIconic(HWND hwnd);
// Caption through WM_SETTEXT/WM_GETTEXT (works across threads).
bool SetWindowText(HWND hwnd, const std::string& text);
std::string GetWindowText(HWND hwnd);

// Default handling: WM_CLOSE destroys the window, WM_SYSCOMMAND SC_CLOSE sends WM_CLOSE,
// WM_SETTEXT/WM_GETTEXT/WM_GETTEXTLENGTH keep the window text; everything else returns 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// --- Posting and sending -------------------------------------------------------------------

// Queues a message for the window's thread; callable from any thread. False (with
// ERROR_INVALID_WINDOW_HANDLE) when `hwnd` is not a live window. A null `hwnd` posts a thread
// message to the calling thread. Messages posted by one thread arrive in the order posted.
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);
// False (ERROR_INVALID_THREAD_ID) when that thread has no message queue.
bool PostThreadMessage(DWORD threadId, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

// Calls the window procedure and returns its result. On the owning thread the call is direct;
// from another thread the message is handed to the owner, which runs it at its next
// GetMessage/PeekMessage/WaitMessage (ahead of posted messages), while the sender waits and
// meanwhile runs messages sent to its own windows, so two threads sending to each other do
// not deadlock. Returns 0 when the window is or becomes invalid before it runs.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

// Makes the calling thread's queue return WM_QUIT (wParam = exitCode) once no posted message
// matching the filter is left.
void PostQuitMessage(int exitCode);

// Registers a process-wide message number in 0xC000..0xFFFF; the same name gives the same
// number. Returns 0 when the range is exhausted.
UINT RegisterWindowMessage(const std::string& name);

// --- Reading the queue -----------------------------------------------------------------------

// Filters: `hwnd` nullptr = every window of the thread and thread messages; a window = only
// that window; kThreadMessagesOnly = only thread messages. `msgMin`/`msgMax` both 0 = every
// message, else the inclusive range (e.g. WM_MOUSEFIRST..WM_MOUSELAST). WM_QUIT passes every
// filter. Order: messages sent from other threads (run right away, never returned), posted
// messages, WM_QUIT, then due timers (one WM_TIMER per timer however late it is).

// Blocks until a message arrives. Returns 1, 0 for WM_QUIT, or -1 for an invalid `hwnd`.
BOOL GetMessage(MSG* msg, HWND hwnd, UINT msgMin, UINT msgMax);
// Never blocks. With PM_NOREMOVE the message stays queued (a timer is not re-armed).
bool PeekMessage(MSG* msg, HWND hwnd, UINT msgMin, UINT msgMax, UINT removeFlags);
// Blocks until anything is queued for the thread or one of its timers is due.
bool WaitMessage();
// Calls the window procedure of msg->hwnd (on its owning thread only), or the TIMERPROC of a
// WM_TIMER that carries one. Returns the procedure's result, 0 for an invalid window.
LRESULT DispatchMessage(const MSG* msg);
// Gives the target's Window object its PreTranslateMessage, then dispatches unless consumed.
void TranslateAndDispatch(MSG& msg);

// --- Timers ----------------------------------------------------------------------------------

// Starts or restarts timer `id` of `hwnd` (a window of the calling thread): WM_TIMER with
// wParam = id every `ms` of the platform clock until KillTimer or DestroyWindow. With `proc`
// the WM_TIMER carries it in lParam and DispatchMessage calls it instead of the window.
// With a null `hwnd` the timer belongs to the thread and a new id is returned unless `id`
// names an existing thread timer. Returns the id (1 when the window's id is 0), 0 on failure.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT ms, TIMERPROC proc = nullptr);
bool KillTimer(HWND hwnd, UINT_PTR id);

// --- Loops -----------------------------------------------------------------------------------

// Idle processing in the framework's style: when a loop of the calling thread
// (RunMessageLoop, a modal dialog) finds the queue empty after having dispatched something, it
// calls the hook with 0, 1, 2, ... for as long as the hook returns true and nothing arrives;
// after a false it waits for the next message. An empty function removes the hook.
using IdleHook = std::function<bool(long idleCount)>;
void SetIdleHook(IdleHook hook);
// Runs the calling thread's idle hook; false when there is none or it wants no more calls.
bool RunIdleHook(long idleCount);

// GetMessage / TranslateAndDispatch until WM_QUIT, with the idle hook. Returns the exit code.
int RunMessageLoop();

// Dispatches everything already queued (and due timers) without waiting. Returns false when
// it met WM_QUIT, which it posts again so the enclosing loop ends too.
bool PumpMessages();

// How a thread waits when its queue is empty.
class LoopDriver {
  public:
    virtual ~LoopDriver() = default;
    // Runs on the queue's own thread. Returns once Wake() was called since the previous
    // return, once `timeout` of real time has passed (none = no limit), or spuriously. A GUI
    // driver runs its toolkit's event loop here.
    virtual void WaitForWork(std::optional<std::chrono::milliseconds> timeout) = 0;
    // Any thread, possibly under the queue's lock: something was queued, the clock moved or
    // a timer changed. Must not block and must not call back into the platform layer.
    virtual void Wake() = 0;
};

// The condition-variable driver every thread starts with.
std::shared_ptr<LoopDriver> MakeStdLoopDriver();
// Installs `driver` for the calling thread's queue (nullptr = the standard driver).
void SetLoopDriver(std::shared_ptr<LoopDriver> driver);

// --- Window objects --------------------------------------------------------------------------

// A C++ object behind a window handle, in the framework's style: override WindowProc (call
// the base for what you do not handle). The object must outlive its window; the destructor
// invalidates a window that is still alive without sending it messages, so derived classes
// that need WM_DESTROY call DestroyWindow() themselves first.
class Window {
  public:
    Window() = default;
    virtual ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Creates the window on the calling thread. Returns the handle or nullptr.
    HWND CreateWindowObject(HWND owner = nullptr);
    HWND GetSafeHwnd() const { return hwnd_.load(); }
    bool DestroyWindow();

    bool PostMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
    LRESULT SendMessage(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) const;
    UINT_PTR SetTimer(UINT_PTR id, UINT ms, TIMERPROC proc = nullptr);
    bool KillTimer(UINT_PTR id);

    // Called by the loops before a message for this window is dispatched; true consumes it.
    virtual bool PreTranslateMessage(MSG& msg);

  protected:
    virtual LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam);
    // Called after WM_NCDESTROY, when the handle is gone.
    virtual void PostNcDestroy() {}

  private:
    friend struct WindowAccess;
    // Atomic: other threads read it to post, send or run dialog operations.
    std::atomic<HWND> hwnd_{nullptr};
};

}  // namespace plat
