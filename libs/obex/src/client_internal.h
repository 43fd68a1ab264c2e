// Inside the OBEX client: the worker object behind the context's handle, the events of the
// queue, and the pieces the worker is made of.
#ifndef OBEX_CLIENT_INTERNAL_H
#define OBEX_CLIENT_INTERNAL_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "manual_event.h"
#include "obex/obexlink.h"

namespace obex {

// Queue events, in the order of the handler table's rows.
enum Event : int32_t {
    kEvConnect = 0,
    kEvGet,
    kEvPut,
    kEvSetPath,
    kEvDisconnect,
    kEvTransportDone,
    kEvTransportError,
    kEvTransportNotice,
    kEvTransportOther,  // transport reason 1: handled nowhere
    kEvIdleTick,
    kEventCount
};

inline constexpr int kStateCount = 8;
inline constexpr int kDefaultIdleTickMs = 1000;
inline constexpr int kAbortPauseMs = 150;
inline constexpr int kCancelPollMs = 80;
inline constexpr int kCancelPolls = 92;
inline constexpr int kDeinitWaitMs = 8000;

// What the context's worker handle points at.
struct Worker {
    std::thread thread;
    int idleTickMs = kDefaultIdleTickMs;

    // The worker acknowledges a cancel here, so OBEX_Cancel need not sleep in steps.
    std::mutex ackMu;
    std::condition_variable ackCv;
    bool exited = false;

    // Set by the transport's callback when the answer or error of the packet in flight found
    // the queue full; the worker then fails the running request instead of waiting for ever.
    std::atomic<bool> lostTransportEvent{false};

    // Mode of the running Put, fixed by its first packet (the record may be gone later).
    bool putFilled = false;
    size_t putChunk = 0;
};

inline Worker* WorkerOf(ObexContext* c) {
    return static_cast<Worker*>(c->worker);
}
inline ManualEvent* EventOf(void* handle) {
    return static_cast<ManualEvent*>(handle);
}
inline std::mutex* LockOf(ObexContext* c) {
    return static_cast<std::mutex*>(c->queueLock);
}

inline std::atomic_ref<int32_t> CancelFlag(ObexContext* c) {
    return std::atomic_ref<int32_t>(c->cancelInProgress);
}

// Milliseconds of a monotonic clock, wrapping like the system tick count. Answer time-outs
// run on real time whatever clock the rest of the program uses.
uint32_t NowMs();

// Marks the calling thread as the worker of `c`.
void MarkWorkerThread(const ObexContext* c);

// Appends an event under the queue lock and wakes the worker; false when all 12 entries are
// unread. Entries already read make room first. A notice or idle tick is not queued twice: one
// unread is enough (true).
bool Enqueue(ObexContext* c, int32_t event, void* data);
// Takes the next event; false when the queue is empty.
bool Dequeue(ObexContext* c, ObexQueueEntry& out);
void ClearQueue(ObexContext* c);
// Drops queued transport events: after a cancel of the transport they belong to packets
// that are no longer awaited.
void DropTransportEvents(ObexContext* c);

// The transport callback: queues the event for `user` (the context) and returns.
void CliPktCallback(void* user, uint32_t operation, uint32_t bytes, uint32_t error, int32_t reason);

// The worker thread's body.
void WorkerMain(ObexContext* c);

// Put packetization (put_packets.cpp). Both build into c->packet and return the packet
// length, 0 when the packet cannot be built (then nothing was sent).
size_t BuildFirstPut(ObexContext* c, Worker* w, const char* name);
size_t BuildNextPut(ObexContext* c, Worker* w);
// True for the reserved names that always travel in filled packets.
bool IsFilledModeName(const char* name);

}  // namespace obex

#endif  // OBEX_CLIENT_INTERNAL_H
