/*
 * Runs the media player host on a thread of its own and passes requests to it. The constructor
 * copies the host settings and reads the player version. Init checks and empties the work folder
 * and the player data folder, picks the host variant and writes the player preferences. Start
 * launches Run and waits until it signals ready or ended. Run creates the host window and runs its
 * message loop until the thread is told to quit. SendRequest posts a request's address to that
 * window and waits on the same CompletionEvent, so only one request may be in flight. Terminate
 * posts the quit and joins. Ripping and cancel flags live on the application object.
 */
#include "wmp_thread.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host.h"
#include "platform/folders.h"
#include "platform/shell.h"
#include "requests.h"
#include "ripping/strings.h"
#include "tavik_app.h"
#include "trace.h"
#include "wmp_preferences.h"
#include "work_folder.h"

namespace tavik {
namespace {

namespace fs = std::filesystem;

// True only on the thread that entered Run, so OnPlayerThread needs no CWmpThread object.
thread_local bool t_playerThread = false;
std::mutex g_settingsLock;
// Copied into each CWmpThread when it is built; a later SetHostSettings does not reach an existing
// one.
HostSettings g_settings;

}  // namespace

bool OnPlayerThread() {
    return t_playerThread;
}

HostSettings CurrentHostSettings() {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    return g_settings;
}

void SetHostSettings(const HostSettings& settings) {
    std::lock_guard<std::mutex> lock(g_settingsLock);
    g_settings = settings;
}

// --- CompletionEvent -----------------------------------------------------------------------

void CompletionEvent::Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    // set_ stays true until Reset, so a waiter that arrives after Set returns at once.
    cv_.notify_all();
}

void CompletionEvent::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = false;
}

bool CompletionEvent::WaitFor(plat::DWORD ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate ignores spurious wakeups; on timeout the result is set_, which is then false.
    return cv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return set_; });
}

// --- CWmpThread ------------------------------------------------------------------------------

CWmpThread::CWmpThread(CTavikApp* app) : app_(app), settings_(CurrentHostSettings()) {
    // Tests of the programs above the library skip the player's settling waits.
    const char* quick = std::getenv("SONABRIX_TAVIK_QUICK");
    // Any non-empty value except "0" turns the waits off.
    if (quick && *quick && std::strcmp(quick, "0") != 0) {
        settings_.settleMs = 0;
        settings_.copySettleMs = 0;
        settings_.decodePauseMs = 0;
        settings_.convertPauseMs = 0;
        settings_.initRetryMs = 0;
    }
    // When the version cannot be read, all parts become 0, which fails the version checks in Init
    // and Start.
    if (TAVIK_F_WmpGetVersion(&version_[0], &version_[1], &version_[2], &version_[3]) != 0) {
        for (auto& v : version_)
            v = 0;
    }
}

CWmpThread::~CWmpThread() {
    Terminate();
}

plat::DWORD CWmpThread::LastError() const {
    std::lock_guard<std::mutex> lock(lock_);
    return lastError_;
}

void CWmpThread::SetLastErrorCode(plat::DWORD code) {
    std::lock_guard<std::mutex> lock(lock_);
    lastError_ = code;
}

TAVIK_HANDLE CWmpThread::Handle() const {
    std::lock_guard<std::mutex> lock(lock_);
    return handle_;
}

bool CWmpThread::IsPlayerThread() const {
    // threadId_ is 0 until Run stores it, so no thread counts as the player thread before then.
    return threadId_.load() != 0 && threadId_.load() == plat::GetCurrentThreadId();
}

bool CWmpThread::Init(const fs::path& workFolder) {
    auto fail = [this](plat::DWORD code) {
        SetLastErrorCode(code);
        return false;
    };
    if (version_[0] < 10)
        return fail(TAVIK_ERR_PLAYERVERSION);
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (initialised_) {
            lastError_ = TAVIK_ERR_THREADALREADYINIT;
            return false;
        }
    }
    if (workFolder.empty())
        return fail(TAVIK_ERR_THREAD_NOFOLDER);
    std::error_code ec;
    if (!fs::is_directory(workFolder, ec))
        return fail(TAVIK_ERR_THREAD_FOLDERMISSING);
    // The normalised folder is what gets written to the preferences and stored in workFolder_.
    const fs::path folder = NormaliseFolder(workFolder);

    const fs::path appData = plat::LocalAppDataFolder();
    if (appData.empty())
        return fail(TAVIK_ERR_THREAD_NOAPPDATA);
    std::string dataName = res::LoadString(res::IDS_TAVIK_PLAYERDATA);
    if (dataName.empty())
        return fail(TAVIK_ERR_RESOURCE);
    // Turned into '/' so that fs::path treats the resource's separators as separators here.
    for (char& c : dataName) {
        if (c == '\\')
            c = '/';
    }
    const fs::path playerData = appData / dataName;
    // The player makes its data folder when it first records something; a user who never
    // ripped has none yet.
    fs::create_directories(playerData, ec);
    if (!fs::is_directory(playerData, ec))
        return fail(TAVIK_ERR_PLAYERDATA_MISSING);

    // Emptied so that the library holds only this session's rips.
    if (plat::DeleteFolderContents(folder) != plat::ERROR_SUCCESS)
        return fail(TAVIK_ERR_WORKFOLDER_EMPTY);
    // Emptied only after both folders are known to exist.
    if (plat::DeleteFolderContents(playerData) != plat::ERROR_SUCCESS)
        return fail(TAVIK_ERR_PLAYERDATA_EMPTY);

    const uint32_t flags = DebugFlags();
    // FORCEWMP11 wins over FORCEWMP10. Example: version 12 with no flags gives kWmp11; version 10
    // gives kWmp10 unless WMP11 is forced.
    if (flags & TAVIK_DEBUG_FORCEWMP11)
        variant_ = HostVariant::kWmp11;
    else if ((flags & TAVIK_DEBUG_FORCEWMP10) || version_[0] == 10)
        variant_ = HostVariant::kWmp10;
    else
        variant_ = HostVariant::kWmp11;
    const uint32_t mode = variant_ == HostVariant::kWmp10 ? TAVIK_WMPRIPPINGMODE_WMA_LOSSLESS
                                                          : TAVIK_WMPRIPPINGMODE_WAVE;
    const std::string fileDetail = res::LoadString(res::IDS_TAVIK_FILEDETAIL);
    if (fileDetail.empty())
        return fail(TAVIK_ERR_FILEDETAIL);
    std::string failed;
    if (!WritePlayerPreferences(mode, fileDetail, folder, &failed)) {
        TraceF(" the preference %s could not be set", failed.c_str());
        return fail(TAVIK_ERR_PREFERENCE);
    }

    // Published only after every step succeeds; a failed Init leaves initialised_ false, so it can
    // be retried.
    std::lock_guard<std::mutex> lock(lock_);
    handle_ = app_->Handle();
    workFolder_ = folder;
    initialised_ = true;
    return true;
}

bool CWmpThread::Start(TAVIK_EVENTCALLBACK callback, void* context) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (started_) {
            lastError_ = TAVIK_ERR_THREAD_STARTED;
            return false;
        }
        if (version_[0] < 10) {
            lastError_ = TAVIK_ERR_THREAD_PLAYERVERSION;
            return false;
        }
        callback_ = callback;
        context_ = context;
        started_ = true;
    }
    // Reset before the thread exists, so a Set left over from earlier cannot end the wait.
    completion_.Reset();
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        SetLastErrorCode(TAVIK_ERR_THREADCREATE);
        return false;
    }
    // Set serves both ready and ended, so the result comes from the flags read under the lock, not
    // from WaitFor.
    for (;;) {
        completion_.WaitFor(100);
        std::lock_guard<std::mutex> lock(lock_);
        if (ready_)
            return true;
        if (ended_) {
            // Run can end without recording a code, e.g. when SetUpHost fails; that case reports
            // thread creation failure.
            if (lastError_ == 0)
                lastError_ = TAVIK_ERR_THREADCREATE;
            return false;
        }
    }
}

void CWmpThread::Run() {
    threadId_ = plat::GetCurrentThreadId();
    t_playerThread = true;
    auto fail = [this](plat::DWORD code) {
        std::lock_guard<std::mutex> lock(lock_);
        // TAVIK_ERR_HOST_CREATE does not overwrite an earlier code; any other code always does.
        if (lastError_ == 0 || code != TAVIK_ERR_HOST_CREATE)
            lastError_ = code;
    };
    if (host_) {
        fail(TAVIK_ERR_HOST_EXISTS);
    } else {
        if (variant_ == HostVariant::kWmp10)
            host_ = std::make_unique<CKRemoteWmp10Dlg>(this);
        else
            host_ = std::make_unique<CKRemoteWmp11Dlg>(this);
        const plat::HWND hwnd = host_->CreateWindowObject();
        if (!hwnd) {
            fail(TAVIK_ERR_HOST_CREATE);
        } else if (!host_->SetUpHost()) {
            host_->DestroyWindow();
        } else {
            hostWindow_ = hwnd;
            {
                std::lock_guard<std::mutex> lock(lock_);
                ready_ = true;
            }
            // Wakes Start before the settle sleep. Requests posted meanwhile queue in the window
            // and are handled once the loop runs.
            completion_.Set();
            // Gives the player time to settle before the first request.
            plat::Sleep(settings_.settleMs);
            plat::RunMessageLoop();
        }
    }
    // Cleared before the host is destroyed, so SendRequest and PostCancel see no window to post
    // to.
    hostWindow_ = nullptr;
    host_.reset();
    {
        std::lock_guard<std::mutex> lock(lock_);
        ended_ = true;
    }
    // Wakes Start if it is still waiting, and Terminate's wait for the quit.
    completion_.Set();
}

bool CWmpThread::SendRequest(CTavikReq_Base& request) {
    const plat::HWND host = hostWindow_.load();
    // Reset before posting, so only a Set after this post ends the wait.
    completion_.Reset();
    if (!host ||
        !plat::PostMessage(host, TAVIK_MSG_REQ_BASE + static_cast<uint32_t>(request.number), 0,
                           reinterpret_cast<plat::LPARAM>(&request))) {
        TraceF(" request %d not posted (error %u)", request.number,
               static_cast<unsigned>(plat::GetLastError()));
        return false;
    }
    // No time limit: a request waits for the player however long a disc takes to answer. It
    // ends early only when the thread itself is gone (its window dropped the message).
    while (!completion_.WaitFor(200)) {
        // Checked every 200 ms; a destroyed window ends the wait with false.
        if (!plat::IsWindow(host))
            return false;
    }
    return true;
}

bool CWmpThread::PostCancel() {
    const plat::HWND host = hostWindow_.load();
    // Posted without waiting for the player thread to act on it.
    return host && plat::PostMessage(host, TAVIK_MSG_REQ_CANCEL);
}

void CWmpThread::Terminate() {
    // Not joinable when Start never created the thread or Terminate already ran, so the destructor
    // returns at once.
    if (!thread_.joinable())
        return;
    const plat::HWND host = hostWindow_.load();
    completion_.Reset();
    if (host && plat::PostMessage(host, WM_TAVIK_QUIT)) {
        // Waits at most quitWaitMs for the acknowledgement; the join below still blocks until Run
        // returns.
        if (!completion_.WaitFor(settings_.quitWaitMs))
            Trace(" the player thread did not acknowledge the quit");
    }
    // A thread cannot be ended safely from outside; it ends once the running handler
    // returns.
    thread_.join();
}

void CWmpThread::SetCallback(TAVIK_EVENTCALLBACK callback, void* context) {
    std::lock_guard<std::mutex> lock(lock_);
    callback_ = callback;
    context_ = context;
}

void CWmpThread::RaiseEvent(uint32_t code, int32_t value, const TAVIK_RIPPINGSTATUS* status) {
    // Events are raised only from the player thread; calls from any other thread are dropped.
    if (!IsPlayerThread())
        return;
    TAVIK_EVENTCALLBACK callback;
    void* context;
    TAVIK_HANDLE handle;
    {
        std::lock_guard<std::mutex> lock(lock_);
        callback = callback_;
        context = context_;
        handle = handle_;
    }
    // A missing callback, context or handle suppresses the event.
    if (!callback || !context || !handle)
        return;
    // The callback gets a pointer to a local copy, valid only for the duration of the call.
    TAVIK_RIPPINGSTATUS copy;
    void* data = nullptr;
    if (status) {
        copy = *status;
        data = &copy;
    }
    callback(handle, code, value, data, context);
}

void CWmpThread::NotifyFinishedRipping() {
    app_->ripping = false;
}

void CWmpThread::NotifyStartedRipping() {
    // Cleared before ripping is set, so a cancel left over from before this rip is not seen.
    app_->cancelRequested = false;
    app_->ripping = true;
}

bool CWmpThread::IsCancelRequested() const {
    return app_->cancelRequested.load();
}

}  // namespace tavik
