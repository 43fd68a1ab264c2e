// The OBEX_* exports: context set-up and tear-down, cancel, settings, request queueing.
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "client_internal.h"
#include "obex/obexlink.h"

namespace obex {

// The block's shape as the header documents it.
static_assert(sizeof(ObexQueueEntry) == 16);
// These checks stop the build if the context's layout drifts: transport must come first,
// queueWritten must directly follow the queue array, and lastSent must lie after sentTick.
static_assert(offsetof(ObexContext, transport) == 0);
static_assert(offsetof(ObexContext, queue) + sizeof(ObexQueueEntry) * OBEX_QUEUE_ENTRIES ==
              offsetof(ObexContext, queueWritten));
static_assert(offsetof(ObexContext, lastSent) > offsetof(ObexContext, sentTick));

uint32_t NowMs() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
}

// The context whose worker runs on this thread, if any.
thread_local const ObexContext* t_workerContext = nullptr;

// Passing nullptr clears the mark. Enqueue compares against it to decide whether it is running on
// c's own worker.
void MarkWorkerThread(const ObexContext* c) {
    t_workerContext = c;
}

// Returns false without queueing when the context has no lock, as before OBEX_Init succeeds or
// after OBEX_Deinit.
bool Enqueue(ObexContext* c, int32_t event, void* data) {
    std::mutex* lock = LockOf(c);
    if (!lock)
        return false;
    {
        std::lock_guard lk(*lock);
        // Only unread entries, from queueRead up to queueWritten, are scanned. An unread duplicate
        // makes the call succeed without adding anything.
        if (event == kEvTransportNotice || event == kEvIdleTick) {
            for (int32_t i = c->queueRead; i < c->queueWritten; ++i) {
                if (c->queue[i].event == event)
                    return true;
            }
        }
        // Example with N = OBEX_QUEUE_ENTRIES: with queueRead 5 and queueWritten N, the N−5 unread
        // entries move to slots 0 and up, queueWritten becomes N−5 and queueRead becomes 0.
        if (c->queueWritten >= OBEX_QUEUE_ENTRIES && c->queueRead > 0) {
            // A reader that never quite catches up would otherwise fill the array with
            // entries it has long read.
            std::memmove(
                c->queue, c->queue + c->queueRead,
                sizeof(ObexQueueEntry) * static_cast<size_t>(c->queueWritten - c->queueRead));
            c->queueWritten -= c->queueRead;
            c->queueRead = 0;
        }
        // Full with nothing read: the event is refused and the caller sees false.
        if (c->queueWritten >= OBEX_QUEUE_ENTRIES)
            return false;
        c->queue[c->queueWritten] = ObexQueueEntry{event, data};
        ++c->queueWritten;
    }
    // The worker itself (a send that completed inside PipeSend) reads the queue again before
    // it waits: waking it would only cost a round through the event.
    if (t_workerContext != c)
        EventOf(c->workEvent)->Set();
    return true;
}

// Locks without a null check, so this may only run while the lock exists. Both indexes drop to 0
// when the queue is empty or its last unread entry is taken, so the next Enqueue writes from slot
// 0 and compaction is rarely needed.
bool Dequeue(ObexContext* c, ObexQueueEntry& out) {
    std::lock_guard lk(*LockOf(c));
    if (c->queueRead >= c->queueWritten) {
        c->queueRead = c->queueWritten = 0;
        return false;
    }
    out = c->queue[c->queueRead++];
    if (c->queueRead == c->queueWritten)
        c->queueRead = c->queueWritten = 0;
    return true;
}

// Discards every unread event, including queued request pointers, without notifying anyone.
void ClearQueue(ObexContext* c) {
    std::lock_guard lk(*LockOf(c));
    c->queueRead = c->queueWritten = 0;
}

// Filters in place and keeps order. It relies on kEvTransportDone through kEvTransportOther being
// contiguous in Event. Example: unread [Connect, Done, Notice, Get] becomes [Connect, Get].
void DropTransportEvents(ObexContext* c) {
    std::lock_guard lk(*LockOf(c));
    int32_t kept = c->queueRead;
    for (int32_t i = c->queueRead; i < c->queueWritten; ++i) {
        int32_t e = c->queue[i].event;
        bool transport = e >= kEvTransportDone && e <= kEvTransportOther;
        if (!transport)
            c->queue[kept++] = c->queue[i];
    }
    c->queueWritten = kept;
    if (c->queueRead == c->queueWritten)
        c->queueRead = c->queueWritten = 0;
}

// The operation, byte and error arguments are ignored; only reason picks the event. An unknown
// reason returns without queueing.
void CliPktCallback(void* user, uint32_t, uint32_t, uint32_t, int32_t reason) {
    auto* c = static_cast<ObexContext*>(user);
    int32_t event;
    switch (reason) {
        case PIPE_REASON_DONE:
            event = kEvTransportDone;
            break;
        case PIPE_REASON_ERROR:
            event = kEvTransportError;
            break;
        case PIPE_REASON_IGNORED:
            event = kEvTransportOther;
            break;
        case PIPE_REASON_PENDING:
            event = kEvTransportNotice;
            break;
        default:
            return;
    }
    // A full queue loses the event. A lost notice is made up for by the next one; a lost
    // answer or error would leave the request waiting for ever, so the worker is told.
    if (!Enqueue(c, event, nullptr) && (event == kEvTransportDone || event == kEvTransportError)) {
        if (Worker* w = WorkerOf(c)) {
            w->lostTransportEvent.store(true);
            EventOf(c->workEvent)->Set();
        }
    }
}

namespace {

// Unset, empty, non-numeric, with trailing characters, or outside 1..60000: each falls back to
// kDefaultIdleTickMs. Example: "250" gives 250, while "250ms" and "0" give the default.
int IdleTickFromEnvironment() {
    const char* v = std::getenv(OBEX_IDLE_TICK_ENV);
    if (!v || !*v)
        return kDefaultIdleTickMs;
    char* end = nullptr;
    long ms = std::strtol(v, &end, 10);
    if (*end != '\0' || ms < 1 || ms > 60000)
        return kDefaultIdleTickMs;
    return static_cast<int>(ms);
}

// Ends the worker: quit, wait, join. A worker can only fail to end when the user callback
// blocks; a thread cannot be killed safely, and leaving it running over a context the caller
// frees next would be worse than waiting, so after the grace period it is said and waited for.
void StopWorker(ObexContext* c) {
    Worker* w = WorkerOf(c);
    if (!w)
        return;
    // quitEvent is set only when a thread was started. The wait ends when the worker sets exited
    // under ackMu and notifies, or after kDeinitWaitMs; join then blocks with no limit.
    if (w->thread.joinable()) {
        EventOf(c->quitEvent)->Set();
        {
            std::unique_lock lk(w->ackMu);
            if (!w->ackCv.wait_for(lk, std::chrono::milliseconds(kDeinitWaitMs),
                                   [w] { return w->exited; })) {
                std::fprintf(stderr,
                             "obexlink5_cn: worker did not end within %d ms (user callback "
                             "blocked?); waiting for it\n",
                             kDeinitWaitMs);
            }
        }
        // Joining its own thread would throw std::system_error, so a worker that ends itself is
        // detached instead.
        if (w->thread.get_id() == std::this_thread::get_id()) {
            w->thread.detach();  // misuse from the callback: cannot wait for itself
        } else {
            w->thread.join();
        }
    }
    // With worker set to nullptr, later StopWorker and OBEX_Cancel calls return at once.
    delete w;
    c->worker = nullptr;
}

}  // namespace

}  // namespace obex

using namespace obex;

extern "C" {

// The whole context is zeroed first, so earlier contents are dropped without cleanup. The retry
// defaults are a 1000 ms answer time-out, 0xFF time-out resends, a 1000 ms pause and no error
// resends.
int32_t OBEX_Init(ObexContext* context, PipeContext* transport, ObexUserCallback callback,
                  void* user) {
    if (!context || !transport)
        return OBEX_BAD_ARGUMENT;
    std::memset(context, 0, sizeof *context);
    context->transport = transport;
    context->callback = callback;
    context->user = user;
    context->answerTimeoutMs = 1000;
    context->timeoutResends = 0xFF;
    context->resendPauseMs = 1000;
    context->errorResends = 0;

    auto* quit = new (std::nothrow) ManualEvent;
    auto* cancel = new (std::nothrow) ManualEvent;
    auto* work = new (std::nothrow) ManualEvent;
    context->quitEvent = quit;
    context->cancelEvent = cancel;
    context->workEvent = work;
    context->queueLock = new (std::nothrow) std::mutex;
    // A failed allocation, or an event whose pipe could not be made, sends the call to
    // OBEX_Deinit. Deleting the null handles there is harmless, and StopWorker returns early
    // because no worker is attached yet.
    if (!quit || !quit->valid() || !cancel || !cancel->valid() || !work || !work->valid() ||
        !context->queueLock) {
        OBEX_Deinit(context);
        return OBEX_FAILED;
    }
    auto* w = new (std::nothrow) Worker;
    if (!w) {
        OBEX_Deinit(context);
        return OBEX_FAILED;
    }
    // The worker, its tick and the state are in place before the thread starts, and std::thread
    // construction makes them visible to WorkerMain.
    w->idleTickMs = IdleTickFromEnvironment();
    context->worker = w;
    context->state = OBEX_STATE_DISCONNECTED;
    // std::thread throws when no thread can be started. OBEX_Deinit then finds a thread that is
    // not joinable and only deletes the Worker.
    try {
        w->thread = std::thread(WorkerMain, context);
    } catch (...) {
        OBEX_Deinit(context);
        return OBEX_FAILED;
    }
    return OBEX_OK;
}

// Cancel and stop the worker before freeing the lock and events, because the worker and the
// transport callback use them until the thread is gone. The final zeroing makes a second call find
// null handles and return OBEX_OK.
int32_t OBEX_Deinit(ObexContext* context) {
    if (!context)
        return OBEX_BAD_ARGUMENT;
    OBEX_Cancel(context);
    StopWorker(context);
    delete LockOf(context);
    context->queueLock = nullptr;
    context->queueRead = context->queueWritten = 0;
    delete EventOf(context->quitEvent);
    delete EventOf(context->cancelEvent);
    delete EventOf(context->workEvent);
    std::memset(context, 0, sizeof *context);
    return OBEX_OK;
}

// Succeeds as a no-op without a running worker. On the worker's own thread it returns OBEX_FAILED,
// since it would wait for itself.
int32_t OBEX_Cancel(ObexContext* context) {
    if (!context)
        return OBEX_BAD_ARGUMENT;
    Worker* w = WorkerOf(context);
    if (!w || !w->thread.joinable())
        return OBEX_OK;
    if (w->thread.get_id() == std::this_thread::get_id())
        return OBEX_FAILED;  // from the callback
    ClearQueue(context);
    // cancelRefused is cleared before the flag goes up, so a refusal left by an earlier cancel is
    // not read as this one's.
    std::atomic_ref<int32_t>(context->cancelRefused).store(0);
    CancelFlag(context).store(1);
    EventOf(context->cancelEvent)->Set();
    bool acknowledged;
    {
        std::unique_lock lk(w->ackMu);
        // Waits at most kCancelPollMs × kCancelPolls (80 × 92 = 7360 ms). The predicate is checked
        // under ackMu, so it is only re-evaluated when ackCv is notified or the time runs out.
        acknowledged = w->ackCv.wait_for(
            lk, std::chrono::milliseconds(kCancelPollMs * kCancelPolls),
            [context, w] { return CancelFlag(context).load() == 0 || w->exited; });
    }
    // An exit alone does not count: success needs the flag back at 0 and no refusal recorded.
    acknowledged = acknowledged && CancelFlag(context).load() == 0;
    if (!acknowledged || std::atomic_ref<int32_t>(context->cancelRefused).load() != 0) {
        return OBEX_FAILED;
    }
    return OBEX_OK;
}

// Stores the values without range checks and without locking.
int32_t OBEX_SetUpRetry(ObexContext* context, uint32_t answerTimeoutMs, uint8_t timeoutResends,
                        uint32_t resendPauseMs, uint8_t errorResends) {
    if (!context)
        return OBEX_BAD_ARGUMENT;
    context->answerTimeoutMs = static_cast<int32_t>(answerTimeoutMs);
    context->timeoutResends = timeoutResends;
    context->resendPauseMs = resendPauseMs;
    context->errorResends = errorResends;
    return OBEX_OK;
}

int32_t OBEX_ReqConnect(ObexContext* context) {
    if (!context)
        return OBEX_BAD_ARGUMENT;
    // OBEX_FAILED here means the queue was full or the context has no lock.
    return Enqueue(context, kEvConnect, nullptr) ? OBEX_OK : OBEX_FAILED;
}

int32_t OBEX_ReqDisconnect(ObexContext* context) {
    if (!context)
        return OBEX_BAD_ARGUMENT;
    return Enqueue(context, kEvDisconnect, nullptr) ? OBEX_OK : OBEX_FAILED;
}

static int32_t QueueFileRequest(ObexContext* context, ObexFileRequest* request, int32_t event) {
    // The file is rewound so each transfer starts at byte 0; a file that cannot seek fails before
    // anything is queued. The request is queued by pointer, not copied.
    if (!context || !request || !request->file || !request->name)
        return OBEX_BAD_ARGUMENT;
    if (std::fseek(request->file, 0, SEEK_SET) != 0)
        return OBEX_FAILED;
    return Enqueue(context, event, request) ? OBEX_OK : OBEX_FAILED;
}

int32_t OBEX_ReqGet(ObexContext* context, ObexFileRequest* request) {
    return QueueFileRequest(context, request, kEvGet);
}

int32_t OBEX_ReqPut(ObexContext* context, ObexFileRequest* request) {
    return QueueFileRequest(context, request, kEvPut);
}

int32_t OBEX_ReqSetPath(ObexContext* context, ObexSetPathRequest* request) {
    if (!context || !request || !request->path)
        return OBEX_BAD_ARGUMENT;
    return Enqueue(context, kEvSetPath, request) ? OBEX_OK : OBEX_FAILED;
}

int32_t OBEX_GetLastRspCode(ObexContext* context) {
    if (!context)
        return 0;
    // atomic_ref lets these fields be read while another thread writes them; a null context gives
    // 0.
    return std::atomic_ref<uint8_t>(context->lastResponse).load();
}

uint32_t OBEX_GetTotalFileSize(ObexContext* context) {
    if (!context)
        return 0;
    return std::atomic_ref<uint32_t>(context->totalSize).load();
}

uint32_t OBEX_GetXmittedFileSize(ObexContext* context) {
    if (!context)
        return 0;
    return std::atomic_ref<uint32_t>(context->transferred).load();
}

}  // extern "C"
