// CTavikApp: the library's one application object, whose address is the library handle.
#ifndef RIPPING_TAVIK_APP_H
#define RIPPING_TAVIK_APP_H

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/mutex.h"
#include "ripping/tavik.h"

namespace tavik {

class CWmpThread;

// The named instance mutex: one program at a time uses the library.
inline constexpr const char* kInstanceMutexName =
    "Global\\TAVIK_DLL{9BCEE32B-67F2-42ac-929B-21849577A7F7}";

class CTavikApp {
  public:
    static CTavikApp& Instance();
    // True when `handle` is the application object's address.
    static bool IsHandle(TAVIK_HANDLE handle) { return handle == &Instance(); }
    TAVIK_HANDLE Handle() { return this; }

    // Guards `thread` against Init/Deinit racing with a request.
    std::mutex threadLock;
    std::unique_ptr<CWmpThread> thread;
    plat::NamedMutex instanceMutex;
    // Requests share the player thread's completion event: one at a time.
    std::mutex requestLock;
    std::atomic<bool> ripping{false};
    std::atomic<bool> cancelRequested{false};
};

}  // namespace tavik

#endif  // RIPPING_TAVIK_APP_H
