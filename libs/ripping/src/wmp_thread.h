// CWmpThread: the thread that owns the host window and the media player. Every request of
// the exports runs on it; every event is raised from it.
#ifndef RIPPING_WMP_THREAD_H
#define RIPPING_WMP_THREAD_H

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "host_settings.h"
#include "platform/messages.h"
#include "ripping/tavik.h"

namespace tavik {

class CTavikApp;
class CKRemoteDlgBase;
struct CTavikReq_Base;

// True on a player thread (where requests and TAVIK_Deinit would wait for themselves).
bool OnPlayerThread();

// A manual-reset event.
class CompletionEvent {
  public:
    void Set();
    void Reset();
    // Waits up to `ms` of real time; true when set.
    bool WaitFor(plat::DWORD ms);

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

// The host variant and rip mode, fixed at Init.
enum class HostVariant { kWmp10, kWmp11 };

class CWmpThread {
  public:
    // Reads the player's version.
    explicit CWmpThread(CTavikApp* app);
    ~CWmpThread();
    CWmpThread(const CWmpThread&) = delete;
    CWmpThread& operator=(const CWmpThread&) = delete;

    // Prepares the thread for `workFolder`: checks the version and folder, empties the work
    // folder and the player's data folder, writes the player preferences. False with the
    // reason in LastError().
    bool Init(const std::filesystem::path& workFolder);
    // Starts the thread and waits until its host is set up. False with the reason in
    // LastError().
    bool Start(TAVIK_EVENTCALLBACK callback, void* context);
    // Posts the request and waits for its completion. False when it could not be posted or
    // the thread ended before completing it.
    bool SendRequest(CTavikReq_Base& request);
    // Posts the cancel message. False when there is no host window.
    bool PostCancel();
    // Stops the thread: quit message, then waits for it to end.
    void Terminate();

    // Raises an event: only on this thread and with a callback set; otherwise dropped.
    void RaiseEvent(uint32_t code, int32_t value, const TAVIK_RIPPINGSTATUS* status);
    void SetCallback(TAVIK_EVENTCALLBACK callback, void* context);

    void NotifyFinishedRipping();
    void NotifyStartedRipping();
    bool IsCancelRequested() const;

    plat::DWORD LastError() const;
    void SetLastErrorCode(plat::DWORD code);
    bool IsPlayerThread() const;
    CompletionEvent& Completion() { return completion_; }

    const std::filesystem::path& WorkFolder() const { return workFolder_; }
    HostVariant Variant() const { return variant_; }
    int PlayerMajorVersion() const { return version_[0]; }
    const HostSettings& Settings() const { return settings_; }
    TAVIK_HANDLE Handle() const;

  private:
    void Run();

    CTavikApp* app_;
    HostSettings settings_;
    uint32_t version_[4] = {};
    HostVariant variant_ = HostVariant::kWmp11;

    mutable std::mutex lock_;
    TAVIK_EVENTCALLBACK callback_ = nullptr;
    void* context_ = nullptr;
    TAVIK_HANDLE handle_ = nullptr;
    plat::DWORD lastError_ = 0;
    bool ready_ = false;
    bool initialised_ = false;
    bool started_ = false;
    bool ended_ = false;
    std::filesystem::path workFolder_;

    CompletionEvent completion_;
    std::atomic<plat::HWND> hostWindow_{nullptr};
    std::atomic<plat::DWORD> threadId_{0};
    std::thread thread_;
    std::unique_ptr<CKRemoteDlgBase> host_;
};

}  // namespace tavik

#endif  // RIPPING_WMP_THREAD_H
