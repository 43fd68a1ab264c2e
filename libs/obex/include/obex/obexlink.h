// obexlink5_cn: the OBEX client of the dictionary's PC-link mode.
//
// One client context keeps one OBEX connection over a packet transport (pipeio/pipeio.h).
// Requests (Connect, Get, Put, SetPath, Disconnect) are queued and return at once; the
// client's worker thread runs them and reports each outcome through the user callback:
//
//   OBEX_Init -> OBEX_ReqConnect -> ... requests, one at a time ... -> OBEX_Deinit
//
// Client states: 0 not connected, 1 connecting, 2 connected and idle, 3 getting, 4 putting,
// 5 aborting, 6 setting the folder, 7 disconnecting. A request is taken only in the state
// that accepts it (Connect in 0, the others in 2); one that arrives in another state is
// dropped: nothing is sent, and the user hears of it once with reason 25 (the client's state
// is unchanged), so that a caller waiting for the request's end is not left waiting. A failure returns the client to 0 from states 0 and 1, else to 2
// (a failed Disconnect leaves it connected). OBEX_Cancel returns it to 0.
//
// All functions return 0, -10 (bad argument) or -20 (failure) unless noted.
#ifndef OBEX_OBEXLINK_H
#define OBEX_OBEXLINK_H

#include <stdint.h>
#include <stdio.h>

#include "pipeio/pipeio.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OBEX_EXPORT __attribute__((visibility("default")))

#define OBEX_OK 0
#define OBEX_BAD_ARGUMENT (-10)
#define OBEX_FAILED (-20)

// Client states.
#define OBEX_STATE_DISCONNECTED 0
#define OBEX_STATE_CONNECTING 1
#define OBEX_STATE_IDLE 2
#define OBEX_STATE_GETTING 3
#define OBEX_STATE_PUTTING 4
#define OBEX_STATE_ABORTING 5
#define OBEX_STATE_SETTING_PATH 6
#define OBEX_STATE_DISCONNECTING 7

// User callback reasons.
#define OBEX_REASON_DONE 10      // the request completed successfully
#define OBEX_REASON_CONTINUE 15  // a multi-packet Get or Put got "continue": go on (non-zero)?
#define OBEX_REASON_FAILED 20    // the request failed
#define OBEX_REASON_DROPPED 25   // the request came in a state that does not take it: dropped
#define OBEX_REASON_TICK 30      // a second without activity: keep the request (non-zero)?

// Folder kinds, from the last SetPath path ("\_INTERNAL_00...", "\_SD_00..."): requested
// when the SetPath is sent, confirmed when the dictionary accepts it.
#define OBEX_FOLDER_OTHER 0
#define OBEX_FOLDER_INTERNAL 1
#define OBEX_FOLDER_CARD 2
#define OBEX_FOLDER_OTHER_CONFIRMED 3
#define OBEX_FOLDER_INTERNAL_CONFIRMED 4
#define OBEX_FOLDER_CARD_CONFIRMED 5

#define OBEX_QUEUE_ENTRIES 12
#define OBEX_PACKET_BUFFER 16512  // 16 KiB of data plus headers
#define OBEX_RECEIVE_CAPACITY 4096

// Environment setting read by OBEX_Init: the idle tick period in ms (1..60000, default 1000).
// Tests shorten it; the dictionary session relies on the one-second default.
#define OBEX_IDLE_TICK_ENV "SONABRIX_OBEX_IDLE_TICK_MS"

// The user callback: (user pointer, client state, reason, percentage) -> verdict. It runs on
// the worker thread without any lock of the client held. For reasons 15 and 30 the result
// decides whether the request goes on (non-zero) or ends (0: a transfer sends Abort, a tick
// drops the request without a further report). Percentage: 0 while the total size is
// unknown (0, in any state); else in states 3 and 4 the part of the transfer done,
// transferred * 100 / total (at most 100), and 100 in the other states. It must not call
// OBEX_Cancel or OBEX_Deinit.
typedef int32_t (*ObexUserCallback)(void* user, int32_t state, int32_t reason, int32_t percent);

// Get and Put record: the file and the 8-bit object name. The file must be open in binary
// mode (Get: for writing, the answer body is written from its start; Put: for reading, its
// whole content is sent). Read when the worker starts the request: keep it valid until then.
typedef struct ObexFileRequest {
    FILE* file;
    const char* name;
} ObexFileRequest;

// SetPath record: the whole device path ("\_INTERNAL_00\SOUND"; "" or "\" is the root),
// the SetPath flags (0x02: do not create a missing folder) and constants.
typedef struct ObexSetPathRequest {
    const char* path;
    uint8_t flags;
    uint8_t constants;
} ObexSetPathRequest;

// One entry of the event queue.
typedef struct ObexQueueEntry {
    int32_t event;
    void* data;  // the request record, null for transport events and ticks
} ObexQueueEntry;

// The client context: a block the caller allocates and passes to every call; OBEX_Init fills
// it, OBEX_Deinit zeroes it. Fields in the order of the dictionary client's context, naturally
// aligned (a zeroed block is an uninitialised client). Fields that hold an object or a
// pointer are pointer-sized; the handles point to objects of the library.
typedef struct ObexContext {
    PipeContext* transport;    // the packet transport the client sends through
    void* worker;              // worker thread handle, null when no worker
    int32_t cancelInProgress;  // set by OBEX_Cancel, cleared by the worker
    int32_t sendPending;       // 1 after a packet went to the transport, 0 once the answer's
                               // receive was started
    int32_t state;             // client state 0-7 (negative for a moment after a failure)
    void* quitEvent;           // manual-reset events
    void* cancelEvent;
    void* workEvent;
    ObexQueueEntry queue[OBEX_QUEUE_ENTRIES];
    int32_t queueWritten;                // entries written
    int32_t queueRead;                   // index of the next entry to read
    void* queueLock;                     // lock guarding the queue
    uint8_t packet[OBEX_PACKET_BUFFER];  // requests are built here, answers received here
    uint8_t connectVersion;              // from the Connect answer
    uint8_t connectFlags;
    uint16_t peerMaxPacket;
    uint16_t chunkSize;      // body chunk size for chunked Puts
    uint8_t chunkAnnounced;  // 1 when the Connect answer gave a chunk size
    uint8_t connectTrailer;
    uint8_t folderKind;    // OBEX_FOLDER_*
    FILE* file;            // transfer file of the running Get or Put
    uint32_t totalSize;    // total bytes of the transfer, 0 when unknown
    uint32_t transferred;  // bytes transferred so far
    uint8_t lastResponse;  // response code of the last answer
    ObexUserCallback callback;
    void* user;
    int32_t cancelRefused;                 // the transport refused a cancel
    uint32_t sentTick;                     // ms clock when the current packet was sent
    uint8_t lastSent[OBEX_PACKET_BUFFER];  // the last packet sent, for resends
    uint32_t lastSentLength;
    int32_t timeoutResendsLeft;
    int32_t errorResendsLeft;
    int32_t answerTimeoutMs;  // -1: none
    uint8_t timeoutResends;   // per packet; 0xFF: unlimited
    uint32_t resendPauseMs;
    uint8_t errorResends;  // per packet; 0xFF: unlimited
} ObexContext;

// Starts a client on `context` over the open `transport`, reporting to `callback` with
// `user`. Defaults: answer time-out 1000 ms, time-out resends 0xFF, resend pause 1000 ms,
// error resends 0. -10 for a null context or transport; -20 when the worker or its events
// cannot be made (the context is then left zeroed).
OBEX_EXPORT int32_t OBEX_Init(ObexContext* context, PipeContext* transport,
                              ObexUserCallback callback, void* user);

// Cancels what runs (OBEX_Cancel), ends the worker and zeroes the context. Waits for the
// worker, which ends within moments unless the user callback blocks: do not call it holding
// a lock that the callback takes. After 8 s it says so on stderr and goes on waiting (a
// thread cannot be killed safely, and the worker must not outlive the context). 0; -10 for
// null.
OBEX_EXPORT int32_t OBEX_Deinit(ObexContext* context);

// Drops the queued and the running request without a report: the transport's pending I/O is
// cancelled and the client returns to state 0 (a new Connect is needed). 0 also when no
// worker runs; -20 when the transport refused the cancel or the worker did not acknowledge
// within 92 x 80 ms; -10 for null.
OBEX_EXPORT int32_t OBEX_Cancel(ObexContext* context);

// Answer time-out per packet (0xFFFFFFFF: none), resends after a time-out (0xFF: never give
// up), pause before a resend, resends after a transport error (0xFF: unlimited). Takes effect
// from the next packet. 0; -10 for null.
OBEX_EXPORT int32_t OBEX_SetUpRetry(ObexContext* context, uint32_t answerTimeoutMs,
                                    uint8_t timeoutResends, uint32_t resendPauseMs,
                                    uint8_t errorResends);

// Queue a request. 0 queued; -10 null context (or record, file, name, path); -20 the queue
// holds 12 unread entries already, or (Get, Put) the file cannot be rewound.
//
// The transport's events share the queue. "Still waiting" notices and idle ticks are queued
// once (a second one adds nothing while the first is unread). Should the answer or error of
// the packet in flight still find the queue full, the running request is not left waiting for
// it: once the queue has been read, it fails with reason 20.
OBEX_EXPORT int32_t OBEX_ReqConnect(ObexContext* context);
OBEX_EXPORT int32_t OBEX_ReqDisconnect(ObexContext* context);
OBEX_EXPORT int32_t OBEX_ReqGet(ObexContext* context, ObexFileRequest* request);
OBEX_EXPORT int32_t OBEX_ReqPut(ObexContext* context, ObexFileRequest* request);
OBEX_EXPORT int32_t OBEX_ReqSetPath(ObexContext* context, ObexSetPathRequest* request);

// Response code of the last answer received (0 for a null context).
OBEX_EXPORT int32_t OBEX_GetLastRspCode(ObexContext* context);
// Total size and bytes transferred of the running or last Get or Put (0 for null).
OBEX_EXPORT uint32_t OBEX_GetTotalFileSize(ObexContext* context);
OBEX_EXPORT uint32_t OBEX_GetXmittedFileSize(ObexContext* context);

#ifdef __cplusplus
}
#endif

#endif  // OBEX_OBEXLINK_H
