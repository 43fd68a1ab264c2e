// The exports: handle checks, start-up and shut-down, and the request frame that carries each
// query to the player thread.
#include "ripping/tavik.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/version.h"
#include "requests.h"
#include "tavik_app.h"
#include "trace.h"
#include "wmp_thread.h"
#include "work_folder.h"

#ifndef TAVIK_VERSION_MAJOR
// Used when the build does not define TAVIK_VERSION_MAJOR. All four are set behind that single
// check, so a build that defines only MAJOR leaves the other three undefined.
#define TAVIK_VERSION_MAJOR 1
#define TAVIK_VERSION_MINOR 0
#define TAVIK_VERSION_BUILD 0
#define TAVIK_VERSION_REVISION 0
#endif

namespace tavik {

// A function-local static, built on first use with thread-safe initialisation, shared by every
// export.
CTavikApp& CTavikApp::Instance() {
    static CTavikApp app;
    return app;
}

namespace {

namespace fs = std::filesystem;

// Compared case-insensitively with each process's executable name.
constexpr const char* kPlayerProgram = "wmplayer.exe";

// 1 while a process of that executable name runs, 0 when none, -1 when the list is unreadable.
int PlayerProgramRunning() {
    // An empty snapshot counts as unreadable: Init then fails with TAVIK_ERR_PROCESSLIST, and
    // DeinitLocked's wait loop stops at once, because -1 is not 1.
    const std::vector<plat::ProcessEntry> processes = plat::SnapshotProcesses();
    if (processes.empty())
        return -1;
    for (const auto& p : processes) {
        if (strcasecmp(p.exeFile.c_str(), kPlayerProgram) == 0)
            return 1;
    }
    return 0;
}

// Holds threadLock only while it reads app.thread; it returns null once TAVIK_Deinit has moved the
// thread out.
CWmpThread* Thread() {
    CTavikApp& app = CTavikApp::Instance();
    std::lock_guard<std::mutex> lock(app.threadLock);
    return app.thread.get();
}

// Steps 1 and 2 of every request; 0 when it may go on.
int32_t CheckRequest(bool statusRequest, const void* result) {
    CTavikApp& app = CTavikApp::Instance();
    if (!Thread())
        return TAVIK_RES_FAILED;
    if (!statusRequest && app.ripping.load())
        return TAVIK_RES_RIPPING;
    if (!result)
        return TAVIK_RES_NULLPOINTER;
    return TAVIK_RES_OK;
}

// A request from the player thread is refused at once. requestLock allows one request in flight at
// a time. TAVIK_Deinit takes the same lock before it moves the thread out, so the thread used here
// cannot be destroyed while SendRequest waits.
bool Send(CTavikReq_Base& request) {
    if (OnPlayerThread()) {
        // From inside the event callback the request would wait for itself.
        Trace(" request from the player thread refused");
        return false;
    }
    CTavikApp& app = CTavikApp::Instance();
    std::lock_guard<std::mutex> requests(app.requestLock);
    CWmpThread* thread = Thread();
    return thread && thread->SendRequest(request);
}

// Sends a request and turns its flags into the result: -1 (not posted, or refused), -110 not
// found, -130 not audio, or 0 with the result fields filled.
template <typename Request>
int32_t Exchange(Request& r) {
    if (!Send(r))
        return TAVIK_RES_FAILED;
    if constexpr (requires { r.notFound; }) {
        if (r.notFound)
            return TAVIK_RES_NOTFOUND;
    }
    if constexpr (requires { r.notAudio; }) {
        if (r.notAudio)
            return TAVIK_RES_NOTAUDIO;
    }
    return r.done ? TAVIK_RES_OK : TAVIK_RES_FAILED;
}

// A query with one result value: handle and request checks, the request, the result.
template <typename Request, typename Out, typename Take, typename... Args>
int32_t Query(TAVIK_HANDLE h, Out* out, Take take, Args... args) {
    if (!CTavikApp::IsHandle(h))
        return TAVIK_RES_INVALIDHANDLE;
    if (int32_t rc = CheckRequest(false, out))
        return rc;
    Request r(&CTavikApp::Instance(), args...);
    if (int32_t rc = Exchange(r))
        return rc;
    *out = take(r);
    return TAVIK_RES_OK;
}

// A text query (W form): the needed size is stored whenever the handler produced the text.
template <typename Request, typename... Args>
int32_t TextQuery(TAVIK_HANDLE h, int32_t* sizeNeeded, Args... args) {
    if (!CTavikApp::IsHandle(h))
        return TAVIK_RES_INVALIDHANDLE;
    if (int32_t rc = CheckRequest(false, sizeNeeded))
        return rc;
    Request r(&CTavikApp::Instance(), args...);
    if (int32_t rc = Exchange(r))
        return rc;
    *sizeNeeded = r.text.sizeNeeded;
    return r.text.tooSmall ? TAVIK_RES_BUFFERTOOSMALL : TAVIK_RES_OK;
}

// The A form of a text query: the W call into a UTF-16 buffer, then the ANSI text into the
// caller's buffer. A refusal of the W call reports twice its size, in bytes.
template <typename WCall>
int32_t AnsiText(int32_t size, char* buffer, int32_t* sizeNeeded, WCall call) {
    // With no size pointer, the W call runs with null, so it returns its own error (invalid
    // handle, no thread, ripping or NULLPOINTER).
    if (!sizeNeeded)
        return call(0, nullptr, nullptr);
    // A negative size or a null buffer counts as zero bytes of room.
    const int32_t room = buffer ? std::max(size, 0) : 0;
    // The text's size first, so the UTF-16 copy is as large as the text, not as the caller's
    // stated buffer.
    int32_t wideNeeded = 0;
    // The first call has no buffer, so Fill always reports tooSmall. For a three-unit text this
    // returns BUFFERTOOSMALL with wideNeeded 4; any other result (not found, not audio, ripping)
    // passes through unchanged.
    int32_t rc = call(0, nullptr, &wideNeeded);
    // UTF-16 units are compared against ANSI bytes of room: with room 3 and wideNeeded 4 the
    // second call is skipped and 8 is reported.
    if (rc == TAVIK_RES_BUFFERTOOSMALL && wideNeeded <= room) {
        std::vector<char16_t> wide(static_cast<size_t>(wideNeeded));
        // If the text grew between the two calls, this returns BUFFERTOOSMALL with the new size,
        // which then falls through to the doubling below.
        rc = call(wideNeeded, wide.data(), &wideNeeded);
        if (rc == TAVIK_RES_OK) {
            // Fill terminated the wide copy, so the view ends at the text's end.
            const std::string ansi = plat::Utf16ToAnsi(std::u16string_view(wide.data()));
            // In a multi-byte code page the byte count can exceed the unit count, so the room is
            // checked again here.
            const int32_t needed = static_cast<int32_t>(ansi.size()) + 1;
            *sizeNeeded = needed;
            if (needed > room)
                return TAVIK_RES_BUFFERTOOSMALL;
            std::memcpy(buffer, ansi.c_str(), ansi.size() + 1);
            return TAVIK_RES_OK;
        }
    }
    // The reported size is wideNeeded times 2: four units (terminator included) report 8 bytes.
    if (rc == TAVIK_RES_BUFFERTOOSMALL)
        *sizeNeeded = wideNeeded * 2;
    return rc;
}

// Runs with requestLock held, both from TAVIK_Deinit and from Init's undo. It stops and destroys
// the thread, clears both flags and closes the instance mutex. It then checks for the player
// program up to playerExitChecks times, sleeping playerExitCheckMs before each next check (by
// default up to 15 checks, one second apart), and stops early once the program is gone or the list
// is unreadable.
void DeinitLocked(CTavikApp& app, std::unique_ptr<CWmpThread> thread) {
    if (app.ripping.load())
        Trace(" WARNING: TAVIK_Deinit() while ripping.");
    if (thread)
        thread->Terminate();
    thread.reset();
    app.ripping = false;
    app.cancelRequested = false;
    app.instanceMutex.Close();
    const HostSettings settings = CurrentHostSettings();
    for (plat::DWORD i = 0; i < settings.playerExitChecks && PlayerProgramRunning() == 1; ++i)
        plat::Sleep(settings.playerExitCheckMs);
}

// Failures before the instance mutex exists only set the last error. Failures after it run
// DeinitLocked, which closes the mutex and stops any thread.
TAVIK_HANDLE Init(int32_t compat, void* owner, TAVIK_EVENTCALLBACK callback, void* context,
                  const std::filesystem::path& workFolder, bool folderGiven) {
    CTavikApp& app = CTavikApp::Instance();
    std::lock_guard<std::mutex> requests(app.requestLock);
    auto fail = [](plat::DWORD code) -> TAVIK_HANDLE {
        plat::SetLastError(code);
        return nullptr;
    };
    TraceF("TAVIK_F_InitW(%d, %p)", compat, owner);
    if (compat != TAVIK_COMPAT_VALUE)
        return fail(TAVIK_ERR_COMPAT);
    {
        std::lock_guard<std::mutex> lock(app.threadLock);
        if (app.thread)
            return fail(TAVIK_ERR_ALREADYINIT);
    }
    if (app.instanceMutex.IsOpen())
        return fail(TAVIK_ERR_MUTEXHELD);
    const int player = PlayerProgramRunning();
    if (player < 0)
        return fail(TAVIK_ERR_PROCESSLIST);
    if (player > 0)
        return fail(TAVIK_ERR_PLAYERRUNNING);
    const plat::DWORD created = plat::CreateNamedMutex(kInstanceMutexName, &app.instanceMutex);
    // Another holder already has the mutex: this process's handle is closed, so a later Init does
    // not fail with TAVIK_ERR_MUTEXHELD.
    if (created == plat::ERROR_ALREADY_EXISTS) {
        app.instanceMutex.Close();
        return fail(TAVIK_ERR_INUSE);
    }
    if (created != plat::ERROR_SUCCESS)
        return fail(TAVIK_ERR_MUTEXCREATE);

    // From here on a failure undoes everything.
    auto undo = [&](plat::DWORD code, std::unique_ptr<CWmpThread> thread) -> TAVIK_HANDLE {
        DeinitLocked(app, std::move(thread));
        plat::SetLastError(code);
        return nullptr;
    };
    // The callback is checked only after the mutex is taken, so this failure also goes through
    // undo.
    if (!callback)
        return undo(TAVIK_ERR_NOCALLBACK, nullptr);
    // A folder that was not given is passed on as an empty path; the ANYWORKFOLDER debug flag is
    // handed to ValidateWorkFolder as its second argument.
    const fs::path folder = folderGiven ? workFolder : fs::path();
    if (const uint32_t code =
            ValidateWorkFolder(folder, (DebugFlags() & TAVIK_DEBUG_ANYWORKFOLDER) != 0)) {
        return undo(code, nullptr);
    }
    std::unique_ptr<CWmpThread> thread;
    // Only an allocation failure is caught; any other exception from the constructor leaves Init.
    try {
        thread = std::make_unique<CWmpThread>(&app);
    } catch (const std::bad_alloc&) {
        return undo(TAVIK_ERR_THREADCREATE, nullptr);
    }
    const HostSettings& settings = thread->Settings();
    bool initialised = false;
    // The thread's Init is tried up to initAttempts times, with initRetryMs between tries; the
    // defaults, 10 tries and 1000 ms, sleep up to 9 seconds in all.
    for (int attempt = 0; attempt < settings.initAttempts; ++attempt) {
        if (attempt > 0)
            plat::Sleep(settings.initRetryMs);
        if ((initialised = thread->Init(folder)))
            break;
        TraceF(" CWmpThread::Init() failed: 0x%08X", static_cast<unsigned>(thread->LastError()));
    }
    // The thread's own last error becomes the code that the caller sees.
    if (!initialised || !thread->Start(callback, context)) {
        const plat::DWORD code = thread->LastError();
        return undo(code, std::move(thread));
    }
    {
        // The thread is published only after Start succeeded, so Thread() never returns one that
        // is not yet running.
        std::lock_guard<std::mutex> lock(app.threadLock);
        app.thread = std::move(thread);
    }
    app.ripping = false;
    app.cancelRequested = false;
    return app.Handle();
}

}  // namespace
}  // namespace tavik

using tavik::CheckRequest;
using tavik::CTavikApp;
using tavik::Exchange;
using tavik::Send;

extern "C" {

int32_t TAVIK_F_GetVersion(uint32_t* major, uint32_t* minor, uint32_t* build, uint32_t* revision) {
    // Nothing is written unless all four pointers are non-null.
    if (!major || !minor || !build || !revision)
        return TAVIK_RES_NULLPOINTER;
    *major = TAVIK_VERSION_MAJOR;
    *minor = TAVIK_VERSION_MINOR;
    *build = TAVIK_VERSION_BUILD;
    *revision = TAVIK_VERSION_REVISION;
    return TAVIK_RES_OK;
}

int32_t TAVIK_F_WmpGetVersion(uint32_t* major, uint32_t* minor, uint32_t* build,
                              uint32_t* revision) {
    if (!major || !minor || !build || !revision) {
        plat::SetLastError(TAVIK_ERR_WMPVER_NULL);
        return TAVIK_RES_NULLPOINTER;
    }
    std::string text;
    if (!plat::GetMediaPlayerVersion(&text)) {
        plat::SetLastError(TAVIK_ERR_WMPVER_NOPLAYER);
        return TAVIK_RES_FAILED;
    }
    if (text.empty()) {
        plat::SetLastError(TAVIK_ERR_WMPVER_NOTEXT);
        return TAVIK_RES_FAILED;
    }
    unsigned v[4];
    if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]) != 4) {
        plat::SetLastError(TAVIK_ERR_WMPVER_PARSE);
        return TAVIK_RES_FAILED;
    }
    *major = v[0];
    *minor = v[1];
    *build = v[2];
    *revision = v[3];
    return TAVIK_RES_OK;
}

TAVIK_HANDLE TAVIK_F_InitW(int32_t compat, void* ownerWindow, TAVIK_EVENTCALLBACK callback,
                           void* context, const char16_t* workFolder) {
    // An empty string counts as not given, the same as null.
    const bool given = workFolder && *workFolder;
    const std::string text = given ? plat::Utf16ToUtf8(workFolder) : std::string();
    return tavik::Init(compat, ownerWindow, callback, context, tavik::WorkFolderPath(text), given);
}

TAVIK_HANDLE TAVIK_F_InitA(int32_t compat, void* ownerWindow, TAVIK_EVENTCALLBACK callback,
                           void* context, const char* workFolder) {
    // Null stays null. Otherwise the text goes through UTF-16 into InitW, and wide lives until
    // that call returns.
    if (!workFolder)
        return TAVIK_F_InitW(compat, ownerWindow, callback, context, nullptr);
    const std::u16string wide = plat::AnsiToUtf16(workFolder);
    return TAVIK_F_InitW(compat, ownerWindow, callback, context, wide.c_str());
}

// Only the handle is checked: with no thread, DeinitLocked still closes the mutex, runs the wait
// loop and returns OK. The thread is moved out under threadLock while requestLock keeps Send and
// Init out.
int32_t TAVIK_Deinit(TAVIK_HANDLE handle) {
    if (!CTavikApp::IsHandle(handle))
        return TAVIK_RES_INVALIDHANDLE;
    // From the event callback the player thread would wait for its own end.
    if (tavik::OnPlayerThread())
        return TAVIK_RES_FAILED;
    CTavikApp& app = CTavikApp::Instance();
    std::lock_guard<std::mutex> requests(app.requestLock);
    std::unique_ptr<tavik::CWmpThread> thread;
    {
        std::lock_guard<std::mutex> lock(app.threadLock);
        thread = std::move(app.thread);
    }
    tavik::DeinitLocked(app, std::move(thread));
    return TAVIK_RES_OK;
}

// The callback is swapped under threadLock, so this cannot interleave with TAVIK_Deinit moving the
// thread out.
int32_t TAVIK_SetEventCallback(TAVIK_HANDLE handle, TAVIK_EVENTCALLBACK callback, void* context) {
    if (!CTavikApp::IsHandle(handle))
        return TAVIK_RES_INVALIDHANDLE;
    if (!callback)
        return TAVIK_RES_NULLPOINTER;
    CTavikApp& app = CTavikApp::Instance();
    std::lock_guard<std::mutex> lock(app.threadLock);
    if (!app.thread)
        return TAVIK_RES_FAILED;
    app.thread->SetCallback(callback, context);
    return TAVIK_RES_OK;
}

int32_t TAVIK_GetNumCdDrives(TAVIK_HANDLE handle, int32_t* count) {
    // Passes no extra arguments, since this request's constructor takes only the app.
    return tavik::Query<tavik::CTavikReqGetNumCdDrives>(handle, count,
                                                        [](const auto& r) { return r.count; });
}

int32_t TAVIK_GetCdDriveLetterW(TAVIK_HANDLE handle, int32_t drive, char16_t* letter) {
    return tavik::Query<tavik::CTavikReqGetCdDriveLetter>(
        handle, letter, [](const auto& r) { return r.letter; }, drive);
}

// A null letter is passed on as null so the W call reports NULLPOINTER; the static_cast keeps only
// the low byte of the UTF-16 unit.
int32_t TAVIK_GetCdDriveLetterA(TAVIK_HANDLE handle, int32_t drive, char* letter) {
    char16_t wide = u' ';
    const int32_t rc = TAVIK_GetCdDriveLetterW(handle, drive, letter ? &wide : nullptr);
    if (rc == TAVIK_RES_OK)
        *letter = static_cast<char>(wide);
    return rc;
}

int32_t TAVIK_IsCdMediaInCdDrive(TAVIK_HANDLE handle, int32_t drive, int32_t* present) {
    return tavik::Query<tavik::CTavikReqIsCdMediaInCdDrive>(
        handle, present, [](const auto& r) { return r.present; }, drive);
}

int32_t TAVIK_IsAudioCdMediaInCdDrive(TAVIK_HANDLE handle, int32_t drive, int32_t* present) {
    return tavik::Query<tavik::CTavikReqIsAudioCdMediaInCdDrive>(
        handle, present, [](const auto& r) { return r.present; }, drive);
}

int32_t TAVIK_GetTitleOfCdMediaW(TAVIK_HANDLE handle, int32_t drive, int32_t bufferSize,
                                 char16_t* buffer, int32_t* sizeNeeded) {
    return tavik::TextQuery<tavik::CTavikReqGetTitleOfCdMedia>(handle, sizeNeeded, drive,
                                                               bufferSize, buffer);
}

int32_t TAVIK_GetTitleOfCdMediaA(TAVIK_HANDLE handle, int32_t drive, int32_t bufferSize,
                                 char* buffer, int32_t* sizeNeeded) {
    return tavik::AnsiText(bufferSize, buffer, sizeNeeded, [&](int32_t n, char16_t* b, int32_t* s) {
        return TAVIK_GetTitleOfCdMediaW(handle, drive, n, b, s);
    });
}

int32_t TAVIK_GetAuthorOfCdMediaW(TAVIK_HANDLE handle, int32_t drive, int32_t bufferSize,
                                  char16_t* buffer, int32_t* sizeNeeded) {
    return tavik::TextQuery<tavik::CTavikReqGetAuthorOfCdMedia>(handle, sizeNeeded, drive,
                                                                bufferSize, buffer);
}

int32_t TAVIK_GetAuthorOfCdMediaA(TAVIK_HANDLE handle, int32_t drive, int32_t bufferSize,
                                  char* buffer, int32_t* sizeNeeded) {
    return tavik::AnsiText(bufferSize, buffer, sizeNeeded, [&](int32_t n, char16_t* b, int32_t* s) {
        return TAVIK_GetAuthorOfCdMediaW(handle, drive, n, b, s);
    });
}

int32_t TAVIK_GetTocOfCdMediaW(TAVIK_HANDLE handle, int32_t drive, int32_t bufferSize,
                               char16_t* buffer, int32_t* sizeNeeded) {
    return tavik::TextQuery<tavik::CTavikReqGetTocOfCdMedia>(handle, sizeNeeded, drive, bufferSize,
                                                             buffer);
}

int32_t TAVIK_GetTocOfCdMediaA(TAVIK_HANDLE handle, int32_t drive, int32_t bufferSize, char* buffer,
                               int32_t* sizeNeeded) {
    return tavik::AnsiText(bufferSize, buffer, sizeNeeded, [&](int32_t n, char16_t* b, int32_t* s) {
        return TAVIK_GetTocOfCdMediaW(handle, drive, n, b, s);
    });
}

int32_t TAVIK_GetTotalTimeOfCdMedia(TAVIK_HANDLE handle, int32_t drive, int32_t* seconds) {
    return tavik::Query<tavik::CTavikReqGetTotalTimeOfCdMedia>(
        handle, seconds, [](const auto& r) { return r.seconds; }, drive);
}

int32_t TAVIK_GetNumTracksInCdMedia(TAVIK_HANDLE handle, int32_t drive, int32_t* count) {
    return tavik::Query<tavik::CTavikReqGetNumTracksInCdMedia>(
        handle, count, [](const auto& r) { return r.count; }, drive);
}

int32_t TAVIK_GetTitleOfTrackW(TAVIK_HANDLE handle, int32_t drive, int32_t track,
                               int32_t bufferSize, char16_t* buffer, int32_t* sizeNeeded) {
    return tavik::TextQuery<tavik::CTavikReqGetTitleOfTrack>(handle, sizeNeeded, drive, track,
                                                             bufferSize, buffer);
}

int32_t TAVIK_GetTitleOfTrackA(TAVIK_HANDLE handle, int32_t drive, int32_t track,
                               int32_t bufferSize, char* buffer, int32_t* sizeNeeded) {
    return tavik::AnsiText(bufferSize, buffer, sizeNeeded, [&](int32_t n, char16_t* b, int32_t* s) {
        return TAVIK_GetTitleOfTrackW(handle, drive, track, n, b, s);
    });
}

int32_t TAVIK_GetAuthorOfTrackW(TAVIK_HANDLE handle, int32_t drive, int32_t track,
                                int32_t bufferSize, char16_t* buffer, int32_t* sizeNeeded) {
    return tavik::TextQuery<tavik::CTavikReqGetAuthorOfTrack>(handle, sizeNeeded, drive, track,
                                                              bufferSize, buffer);
}

int32_t TAVIK_GetAuthorOfTrackA(TAVIK_HANDLE handle, int32_t drive, int32_t track,
                                int32_t bufferSize, char* buffer, int32_t* sizeNeeded) {
    return tavik::AnsiText(bufferSize, buffer, sizeNeeded, [&](int32_t n, char16_t* b, int32_t* s) {
        return TAVIK_GetAuthorOfTrackW(handle, drive, track, n, b, s);
    });
}

int32_t TAVIK_GetTotalTimeOfTrack(TAVIK_HANDLE handle, int32_t drive, int32_t track,
                                  int32_t* seconds) {
    return tavik::Query<tavik::CTavikReqGetTotalTimeOfTrack>(
        handle, seconds, [](const auto& r) { return r.seconds; }, drive, track);
}

// A bit rate below 1 fails after the request checks. The work folder is emptied before the request
// is sent, even if the handler then refuses it; a failure to empty it is only traced.
int32_t TAVIK_A_ReqStartRipping(TAVIK_HANDLE handle, int32_t drive, const uint8_t* selection,
                                int32_t bitRate) {
    if (!CTavikApp::IsHandle(handle))
        return TAVIK_RES_INVALIDHANDLE;
    if (int32_t rc = CheckRequest(false, selection))
        return rc;
    if (bitRate < 1)
        return TAVIK_RES_FAILED;
    tavik::CWmpThread* thread = tavik::Thread();
    if (!thread)
        return TAVIK_RES_FAILED;
    if (plat::DeleteFolderContents(thread->WorkFolder()) != plat::ERROR_SUCCESS)
        tavik::Trace(" the work folder could not be emptied");
    tavik::CTavikReqStartRipping r(&CTavikApp::Instance(), drive, selection, bitRate);
    // The handler marked the job running before it answered.
    return Exchange(r);
}

// Skips CheckRequest and fails when no job runs. cancelRequested is set before the post, so it
// stays set even when PostCancel fails.
int32_t TAVIK_A_ReqCancelRipping(TAVIK_HANDLE handle) {
    if (!CTavikApp::IsHandle(handle))
        return TAVIK_RES_INVALIDHANDLE;
    CTavikApp& app = CTavikApp::Instance();
    tavik::CWmpThread* thread = tavik::Thread();
    if (!thread || !app.ripping.load())
        return TAVIK_RES_FAILED;
    app.cancelRequested = true;
    if (!thread->PostCancel())
        return TAVIK_RES_FAILED;
    return TAVIK_RES_OK;
}

// Passes true so the ripping check is skipped. Exchange is not used because this request has no
// notFound or notAudio flag.
int32_t TAVIK_GetRippingStatus(TAVIK_HANDLE handle, TAVIK_RIPPINGSTATUS* status) {
    if (!CTavikApp::IsHandle(handle))
        return TAVIK_RES_INVALIDHANDLE;
    if (int32_t rc = CheckRequest(true, status))
        return rc;
    tavik::CTavikReqGetRippingStatus r(&CTavikApp::Instance());
    if (!Send(r) || !r.done)
        return TAVIK_RES_FAILED;
    *status = r.status;
    return TAVIK_RES_OK;
}

// Needs no handle or Init: it reads the current flags directly.
int32_t TAVIK_F_GetDebugFlag(uint32_t* flags) {
    if (!flags)
        return TAVIK_RES_NULLPOINTER;
    *flags = tavik::DebugFlags();
    return TAVIK_RES_OK;
}

// Any value is accepted, and the call always returns OK.
int32_t TAVIK_F_SetDebugFlag(uint32_t flags) {
    tavik::SetDebugFlags(flags);
    return TAVIK_RES_OK;
}

}  // extern "C"
