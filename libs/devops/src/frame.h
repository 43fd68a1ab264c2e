// Inside dops5_cn: the steps of the operations, the request frame every export follows, and
// the rules every completion routine applies before its own steps.
#ifndef DEVOPS_FRAME_H
#define DEVOPS_FRAME_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <optional>

#include "devops/dops.h"

namespace dops {

// Operation states: the step of the running operation (DOPS_STATE_* below 2).
enum Step : int32_t {
    kConnecting = 2,
    kDisconnecting,
    kSettingPath,
    kSdCheckSetPath,
    kSdCheckGet,
    kCapacitySetPath,
    kCapacityGet,
    kListSetPath,
    kListGet,
    kCNameSetPath,
    kCNameGet,
    kUserIdGet,
    kSending,
    kReceiving,
    kRemoving,
    kFormatSetPath,
    kFormatPut,
    kUserIdPut,
    kStartSetPath,
    kStartUnlock,
    kStartCName,
    kEndLock,
};

inline constexpr uint8_t kSetPathCreate = 0x00;
inline constexpr uint8_t kSetPathNoCreate = 0x02;
inline constexpr const char* kRootPath = "\\";

// The first step of a request.
struct FirstStep {
    int32_t state;
    int timeoutEntry;
    DopsCompletionRoutine routine;
};

// Closes and deletes the current temporary file, if any.
void DropTempFile(DopsContext* c);

inline std::mutex* LockOf(DopsContext* c) {
    return static_cast<std::mutex*>(c->lock);
}

// Step 5 of the frame: the request is in flight.
void Accept(DopsContext* c, plat::HWND window, const FirstStep& first);

// The common request frame. `prepare(c)` readies the first step under the lock: it creates
// what it needs (a temporary file) and queues the first OBEX request; false refuses. A refusal
// removes only what this call created: a busy context is not touched at all. Returns 1 or 0.
template <typename PrepareFn>
plat::BOOL Request(DopsContext* c, plat::HWND window, const FirstStep& first, PrepareFn&& prepare) {
    if (!c || !window)
        return 0;
    std::mutex* lock = LockOf(c);
    if (!lock)
        return 0;  // not initialised
    std::lock_guard lk(*lock);
    if (c->notifyWindow || c->state != DOPS_STATE_IDLE)
        return 0;
    const bool hadTempFile = c->tempFile != nullptr;
    if (!prepare(c)) {
        if (!hadTempFile)
            DropTempFile(c);
        return 0;
    }
    Accept(c, window, first);
    return 1;
}

// --- Completion ------------------------------------------------------------------------------

// The callback given to the OBEX client: runs the context's completion routine under its lock.
int32_t ObexCallback(void* user, int32_t obexState, int32_t reason, int32_t percent);

// Rules 1 to 3 of every completion routine: the idle-tick countdown, the abort request
// (abortEntry < 0: the operation ignores it) and the answer to an Abort. A value when they
// decided the verdict, nullopt when the operation's own steps are next.
std::optional<int32_t> CommonRules(DopsContext* c, int32_t reason, int abortEntry);

// The routine of connect, disconnect and folder change: one step, no abort; success finishes
// with 0, anything else but an idle tick with 20.
int32_t SingleStepRoutine(DopsContext* c, int32_t obexState, int32_t reason, int32_t percent);

// Ends the operation with `code`: removes the temporary file, returns the context to idle and
// posts the final message. Verdict: 1 for DOPS_OK, else 0.
int32_t Finish(DopsContext* c, int32_t code, plat::LPARAM lParam = 0);

// Enters the next step when `issued` (state, countdown from `timeoutEntry`; verdict 1), else
// finishes with 20.
int32_t NextStep(DopsContext* c, int32_t state, int timeoutEntry, bool issued);

// A continuation of the current step: the countdown starts again from `timeoutEntry`.
int32_t GoOn(DopsContext* c, int timeoutEntry);

// Posts a progress message (send and receive only).
void PostProgress(DopsContext* c, int32_t percent);

// --- OBEX requests and temporary files -----------------------------------------------------

// Queue one OBEX request; the path or name is copied into the context first. False when it is
// too long or the OBEX client refuses.
bool IssueSetPath(DopsContext* c, const char* path, uint8_t flags);
bool IssueGet(DopsContext* c, const char* name, FILE* file);
// Put of the current temporary file.
bool IssuePut(DopsContext* c, const char* name);
// Writes `body` to a fresh temporary file and Puts it as `name`.
bool IssuePutBody(DopsContext* c, const char* name, const void* body, size_t size);

// Creates a fresh temporary file in the temp folder ("DOP" + the tick count in hexadecimal +
// ".tmp"), open for update; false (nothing left behind) when it cannot be made.
bool OpenTempFile(DopsContext* c);

}  // namespace dops

#endif  // DEVOPS_FRAME_H
