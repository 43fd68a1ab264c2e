/*
 * Emulates Windows power and session notifications. RegisterForPowerBroadcasts and
 * WTSRegisterSessionNotification record a window handle in a shared list guarded by g_regMutex,
 * and InjectPowerEvent and InjectSessionEvent post WM_POWERBROADCAST or WM_WTSSESSION_CHANGE to
 * the matching entries. Events can be injected directly or come from an optional listener thread,
 * which loads libsystemd at run time and watches logind's sleep, lock and unlock signals on the
 * system bus. StartSessionEventListener blocks until that thread reports whether its bus setup
 * worked, and StopSessionEventListener wakes it through an eventfd and joins it.
 */
#include "platform/sysevents.h"

#include <dlfcn.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace plat {

namespace {

// One entry per window. The power and session flags are independent, and an entry with neither
// flag is removed.
struct Registration {
    HWND hwnd;
    bool power = false;
    bool session = false;
    DWORD sessionFlags = NOTIFY_FOR_THIS_SESSION;
};

std::mutex g_regMutex;
// Allocated on the heap and never deleted, so the list is not destroyed during static destruction
// and calls made at process exit still find it.
std::vector<Registration>& Registrations() {
    static auto* r = new std::vector<Registration>;
    return *r;
}

// The caller must hold g_regMutex; the pointer is valid only until the vector next changes.
Registration* FindLocked(HWND hwnd) {
    for (Registration& r : Registrations()) {
        if (r.hwnd == hwnd)
            return &r;
    }
    return nullptr;
}

void DropEmptyLocked() {
    std::erase_if(Registrations(), [](const Registration& r) { return !r.power && !r.session; });
}

// Posts to every registration `wants` accepts; windows that are gone drop out.
template <class Wants>
int Broadcast(UINT msg, WPARAM wParam, LPARAM lParam, Wants wants) {
    // Targets are copied under the lock and posted to after it is released, so PostMessage never
    // runs with g_regMutex held. A failed post drops the registration only when IsWindow also says
    // the window is gone.
    std::vector<HWND> targets;
    {
        std::lock_guard lk(g_regMutex);
        for (const Registration& r : Registrations()) {
            if (wants(r))
                targets.push_back(r.hwnd);
        }
    }
    int posted = 0;
    std::vector<HWND> dead;
    for (HWND h : targets) {
        if (PostMessage(h, msg, wParam, lParam)) {
            ++posted;
        } else if (!IsWindow(h)) {
            dead.push_back(h);
        }
    }
    if (!dead.empty()) {
        std::lock_guard lk(g_regMutex);
        std::erase_if(Registrations(), [&](const Registration& r) {
            return std::find(dead.begin(), dead.end(), r.hwnd) != dead.end();
        });
    }
    return posted;
}

// --- systemd-logind over sd-bus, loaded at run time ---------------------------------------

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;
struct sd_bus_error {
    const char* name;
    const char* message;
    int needFree;
};
using sd_bus_message_handler_t = int (*)(sd_bus_message*, void*, sd_bus_error*);

// Holds function pointers for the sd-bus calls used here, filled from libsystemd through dlsym.
struct SdBus {
    int (*open_system)(sd_bus**) = nullptr;
    int (*add_match)(sd_bus*, sd_bus_slot**, const char*, sd_bus_message_handler_t,
                     void*) = nullptr;
    int (*process)(sd_bus*, sd_bus_message**) = nullptr;
    int (*get_fd)(sd_bus*) = nullptr;
    int (*get_events)(sd_bus*) = nullptr;
    int (*get_timeout)(sd_bus*, std::uint64_t*) = nullptr;
    int (*message_read)(sd_bus_message*, const char*, ...) = nullptr;
    int (*call_method)(sd_bus*, const char*, const char*, const char*, const char*, sd_bus_error*,
                       sd_bus_message**, const char*, ...) = nullptr;
    sd_bus_message* (*message_unref)(sd_bus_message*) = nullptr;
    sd_bus* (*flush_close_unref)(sd_bus*) = nullptr;
    void (*error_free)(sd_bus_error*) = nullptr;
};

template <class F>
bool Resolve(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

// Loaded once and kept for the life of the process.
const SdBus* LoadSdBus() {
    // The static is initialized once, so a missing library or symbol leaves nullptr for the rest
    // of the process. The dlopen handle is never closed, which keeps the resolved pointers valid.
    static const SdBus* api = []() -> const SdBus* {
        void* lib = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return nullptr;
        auto* a = new SdBus;
        bool ok = Resolve(lib, "sd_bus_open_system", a->open_system) &&
                  Resolve(lib, "sd_bus_add_match", a->add_match) &&
                  Resolve(lib, "sd_bus_process", a->process) &&
                  Resolve(lib, "sd_bus_get_fd", a->get_fd) &&
                  Resolve(lib, "sd_bus_get_events", a->get_events) &&
                  Resolve(lib, "sd_bus_get_timeout", a->get_timeout) &&
                  Resolve(lib, "sd_bus_message_read", a->message_read) &&
                  Resolve(lib, "sd_bus_call_method", a->call_method) &&
                  Resolve(lib, "sd_bus_message_unref", a->message_unref) &&
                  Resolve(lib, "sd_bus_flush_close_unref", a->flush_close_unref) &&
                  Resolve(lib, "sd_bus_error_free", a->error_free);
        if (!ok) {
            delete a;
            return nullptr;
        }
        return a;
    }();
    return api;
}

// `userdata` is the SdBus passed to add_match. The signal carries one boolean: true means the
// system is about to sleep, false that it woke. A message that cannot be read is ignored.
int OnPrepareForSleep(sd_bus_message* m, void* userdata, sd_bus_error*) {
    const auto* api = static_cast<const SdBus*>(userdata);
    int sleeping = 0;
    if (api->message_read(m, "b", &sleeping) < 0)
        return 0;
    if (sleeping) {
        InjectPowerEvent(PBT_APMSUSPEND);
    } else {
        // Windows reports the automatic resume first, then the resume the user sees.
        InjectPowerEvent(PBT_APMRESUMEAUTOMATIC);
        InjectPowerEvent(PBT_APMRESUMESUSPEND);
    }
    return 0;
}

int OnLock(sd_bus_message*, void*, sd_bus_error*) {
    InjectSessionEvent(WTS_SESSION_LOCK);
    return 0;
}

int OnUnlock(sd_bus_message*, void*, sd_bus_error*) {
    InjectSessionEvent(WTS_SESSION_UNLOCK);
    return 0;
}

// The object path of this process's logind session, empty when it has none (a service, CI).
std::string OwnSessionPath(const SdBus& api, sd_bus* bus) {
    sd_bus_error error{nullptr, nullptr, 0};
    sd_bus_message* reply = nullptr;
    std::string path;
    // Asks logind for the session object that owns this process's PID; any failure leaves `path`
    // empty.
    int r = api.call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                            "org.freedesktop.login1.Manager", "GetSessionByPID", &error, &reply,
                            "u", static_cast<std::uint32_t>(getpid()));
    if (r >= 0 && reply) {
        const char* p = nullptr;
        if (api.message_read(reply, "o", &p) >= 0 && p)
            path = p;
    }
    if (reply)
        api.message_unref(reply);
    api.error_free(&error);
    return path;
}

// Turns sd-bus's absolute CLOCK_MONOTONIC deadline in microseconds into a poll timeout. UINT64_MAX
// (no deadline) gives -1, a past deadline gives 0, and anything else gives milliseconds rounded up
// and capped at 60 s. For example, 2,500 microseconds ahead gives (2500 + 999) / 1000 = 3 ms, and
// rounding up keeps poll from waking before the deadline.
int MsUntil(std::uint64_t absoluteUsec) {
    if (absoluteUsec == UINT64_MAX)
        return -1;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::uint64_t now = static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000u +
                        static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
    if (absoluteUsec <= now)
        return 0;
    return static_cast<int>(std::min<std::uint64_t>((absoluteUsec - now + 999) / 1000, 60'000));
}

// Runs on the listener thread and fulfils `started` once on every path. It sends false if the bus
// cannot be opened or the sleep match cannot be added, and true once matching is set up. The Lock
// and Unlock matches are best effort and are added only when the process has a logind session.
void ListenerMain(const SdBus* api, int stopFd, std::promise<bool> started) {
    sd_bus* bus = nullptr;
    if (api->open_system(&bus) < 0 || !bus) {
        started.set_value(false);
        return;
    }
    void* ud = const_cast<SdBus*>(api);
    if (api->add_match(bus, nullptr,
                       "type='signal',sender='org.freedesktop.login1',"
                       "interface='org.freedesktop.login1.Manager',member='PrepareForSleep',"
                       "path='/org/freedesktop/login1'",
                       &OnPrepareForSleep, ud) < 0) {
        api->flush_close_unref(bus);
        started.set_value(false);
        return;
    }
    std::string session = OwnSessionPath(*api, bus);
    if (!session.empty()) {
        std::string base =
            "type='signal',sender='org.freedesktop.login1',"
            "interface='org.freedesktop.login1.Session',path='" +
            session + "',member=";
        api->add_match(bus, nullptr, (base + "'Lock'").c_str(), &OnLock, ud);
        api->add_match(bus, nullptr, (base + "'Unlock'").c_str(), &OnUnlock, ud);
    }
    started.set_value(true);
    for (;;) {
        int r;
        // process is called until it reports nothing left to do, which dispatches queued signals
        // to the handlers; a negative result ends the loop.
        while ((r = api->process(bus, nullptr)) > 0) {
        }
        if (r < 0)
            break;  // the bus went away
        std::uint64_t due = UINT64_MAX;
        api->get_timeout(bus, &due);
        // Waits on the bus descriptor for the events sd-bus asks for, and on the stop eventfd. A
        // signal interrupting poll just loops, while any event on the eventfd ends the thread.
        pollfd fds[2] = {{api->get_fd(bus), static_cast<short>(api->get_events(bus)), 0},
                         {stopFd, POLLIN, 0}};
        if (poll(fds, 2, MsUntil(due)) < 0 && errno != EINTR)
            break;
        if (fds[1].revents)
            break;
    }
    api->flush_close_unref(bus);
}

// Owns the listener thread and the eventfd written to stop it; the running one is g_listener,
// guarded by g_listenerMutex.
struct Listener {
    std::thread thread;
    int stopFd = -1;
};

std::mutex g_listenerMutex;
Listener* g_listener = nullptr;

}  // namespace

// Parses XDG_SESSION_ID as a decimal number, falling back to 1 when it is unset, empty, not all
// digits or too large. The 0x0FFFFFFF check before each step keeps value * 10 + 9 within 32 bits,
// since 0x0FFFFFFF * 10 + 9 is 2,684,354,559, below 2^32.
DWORD CurrentSessionId() {
    const char* id = std::getenv("XDG_SESSION_ID");
    if (!id || !*id)
        return 1;
    DWORD value = 0;
    for (const char* p = id; *p; ++p) {
        if (*p < '0' || *p > '9' || value > 0x0FFFFFFF)
            return 1;
        value = value * 10 + static_cast<DWORD>(*p - '0');
    }
    return value;
}

bool RegisterForPowerBroadcasts(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    std::lock_guard lk(g_regMutex);
    // A window already in the list just gains the power flag, so registering twice still leaves
    // one entry.
    if (Registration* r = FindLocked(hwnd)) {
        r->power = true;
    } else {
        Registrations().push_back(Registration{hwnd, true, false, NOTIFY_FOR_THIS_SESSION});
    }
    return true;
}

bool UnregisterForPowerBroadcasts(HWND hwnd) {
    std::lock_guard lk(g_regMutex);
    Registration* r = FindLocked(hwnd);
    if (!r || !r->power) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    r->power = false;
    DropEmptyLocked();
    return true;
}

bool WTSRegisterSessionNotification(HWND hwnd, DWORD flags) {
    if (!IsWindow(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    // Only these two scope values are accepted; registering again replaces the stored flags.
    if (flags != NOTIFY_FOR_THIS_SESSION && flags != NOTIFY_FOR_ALL_SESSIONS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    std::lock_guard lk(g_regMutex);
    Registration* r = FindLocked(hwnd);
    if (!r) {
        Registrations().push_back(Registration{hwnd, false, false, flags});
        r = &Registrations().back();
    }
    r->session = true;
    r->sessionFlags = flags;
    return true;
}

bool WTSUnRegisterSessionNotification(HWND hwnd) {
    std::lock_guard lk(g_regMutex);
    Registration* r = FindLocked(hwnd);
    if (!r || !r->session) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    r->session = false;
    DropEmptyLocked();
    return true;
}

int InjectPowerEvent(WPARAM event, LPARAM data) {
    return Broadcast(WM_POWERBROADCAST, event, data, [](const Registration& r) { return r.power; });
}

int InjectSessionEvent(WPARAM event, DWORD sessionId) {
    const DWORD own = CurrentSessionId();
    return Broadcast(
        WM_WTSSESSION_CHANGE, event, static_cast<LPARAM>(sessionId), [&](const Registration& r) {
            // A window registered for this session only receives events whose id equals
            // CurrentSessionId().
            return r.session && (r.sessionFlags == NOTIFY_FOR_ALL_SESSIONS || sessionId == own);
        });
}

bool StartSessionEventListener() {
    // The mutex stays held while the new thread sets up, so concurrent starts wait and a later one
    // finds the running listener.
    std::lock_guard lk(g_listenerMutex);
    if (g_listener)
        return true;
    const SdBus* api = LoadSdBus();
    if (!api)
        return false;
    int stopFd = eventfd(0, EFD_CLOEXEC);
    if (stopFd < 0)
        return false;
    std::promise<bool> started;
    std::future<bool> ok = started.get_future();
    auto* listener = new Listener;
    listener->stopFd = stopFd;
    listener->thread = std::thread(ListenerMain, api, stopFd, std::move(started));
    // Blocks until ListenerMain reports. On false the thread has already returned, so join does
    // not wait.
    if (!ok.get()) {
        listener->thread.join();
        close(stopFd);
        delete listener;
        return false;
    }
    g_listener = listener;
    return true;
}

void StopSessionEventListener() {
    Listener* listener;
    {
        std::lock_guard lk(g_listenerMutex);
        // The global is cleared under the lock, but the thread is stopped outside it, so the join
        // does not hold g_listenerMutex.
        listener = g_listener;
        g_listener = nullptr;
    }
    if (!listener)
        return;
    std::uint64_t one = 1;
    // A nonzero write makes the eventfd readable, which ends the listener loop. Closing only after
    // join keeps the descriptor open while the thread may still poll it.
    ssize_t written = write(listener->stopFd, &one, sizeof one);
    (void)written;
    listener->thread.join();
    close(listener->stopFd);
    delete listener;
}

bool SessionEventListenerRunning() {
    std::lock_guard lk(g_listenerMutex);
    return g_listener != nullptr;
}

}  // namespace plat
