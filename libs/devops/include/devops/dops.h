// dops5_cn: asynchronous file-level operations on the dictionary (connect, change folder,
// list, capacity, send, receive, remove, format...).
//
// Each operation is one export that starts the work and returns at once: 1 = accepted, one
// final completion message will follow; 0 = refused, nothing follows (busy context, null
// argument, not initialised, a step that could not be prepared). The OBEX client
// (obex/obexlink.h) carries the work out on its worker thread; the outcome is posted
// (plat::PostMessage, never sent) to the window named in the call as
//
//   DOPS_MESSAGE (0x8064), wParam = code, lParam:
//     DOPS_OK        0   success; lParam = address of the context's result record for
//                        DOPS_GetCapacity, DOPS_GetCName and DOPS_GetUserId, else 0
//     DOPS_PROGRESS  10  DOPS_Send / DOPS_Recv go on; lParam = percentage 0-100
//     DOPS_NG        20  the dictionary answered with an error, the transport failed, or a
//                        later step could not be started
//     DOPS_ABORTED   70  ended after DOPS_Abort
//     DOPS_TIMEOUT   80  the current step's countdown ran out: the context stays busy and
//                        refuses every request until DOPS_Deinit (then DOPS_Init again)
//
// Exactly one final code (0, 20, 70 or 80) is posted per accepted request, after any number
// of 10s. When it arrives the operation's temporary file is already gone (80 leaves it until
// DOPS_Deinit). A result record stays valid until the next request is started.
//
// Life of a context:
//   DopsContext ctx{};                      // zero-filled: not initialised, requests refused
//   while (DOPS_Init(&ctx, table, settings) == DOPS_INIT_NO_DEVICE) wait a second;
//   DOPS_Connect(&ctx, hwnd) ... one request at a time, each ended by its final message ...
//   DOPS_Disconnect(&ctx, hwnd) ... DOPS_Deinit(&ctx);
// DOPS_Init must not be called again on an initialised context without DOPS_Deinit first.
// Requests are made on the caller's thread; completion routines run on the OBEX client's
// worker thread; a lock in the context serialises both. Completions are posted, never sent,
// so the worker never waits for the caller.
//
// Files handed to DOPS_Send, DOPS_Recv and DOPS_GetList are stdio streams that the caller
// opens and closes (fopen(..., "rb") for a source, "w+b" for a destination or listing); the
// library never closes them.
//
// Time-outs count the OBEX client's idle ticks: one per second without activity
// (OBEX_IDLE_TICK_ENV shortens the tick for tests).
#ifndef DEVOPS_DOPS_H
#define DEVOPS_DOPS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "obex/obexlink.h"
#include "pipeio/pipeio.h"
#include "platform/messages.h"

#define DOPS_EXPORT __attribute__((visibility("default")))

// The completion message and its codes.
#define DOPS_MESSAGE 0x8064
#define DOPS_OK 0
#define DOPS_PROGRESS 10
#define DOPS_NG 20
#define DOPS_ABORTED 70
#define DOPS_TIMEOUT 80

// Results of the administrative exports.
#define DOPS_INIT_OK 0
#define DOPS_INIT_FAILED 20     // null context, or the OBEX client could not start
#define DOPS_INIT_NO_DEVICE 60  // no dictionary reachable (not attached, not in PC-link mode)

// Operation states. Other values (2 and up) name the step of the running operation.
#define DOPS_STATE_NOT_INITIALISED (-1)
#define DOPS_STATE_IDLE 0
#define DOPS_STATE_ABORTING 1

// Time-out table: seconds per kind of step; 0 or negative = no time-out.
#define DOPS_TIMEOUT_CONNECT 0
#define DOPS_TIMEOUT_DISCONNECT 1
#define DOPS_TIMEOUT_PUT 2        // send, user id, content start, "_Lock" continuation
#define DOPS_TIMEOUT_GET 3        // receive and every query's Get
#define DOPS_TIMEOUT_SET_PATH 4   // every folder change
#define DOPS_TIMEOUT_PUT_ABORT 5  // waiting for the Abort answer of a put-type operation
#define DOPS_TIMEOUT_GET_ABORT 6  // the same for get-type operations
#define DOPS_TIMEOUT_REMOVE 7     // "_Remove", and the first step of DOPS_EndContents
#define DOPS_TIMEOUT_SD_FORMAT 8  // "_SdFormat"
#define DOPS_TIMEOUT_RESERVED 9
#define DOPS_TIMEOUT_ENTRIES 10

#define DOPS_PATH_SIZE 260          // paths and names, with their terminating zero
#define DOPS_RECORD_SIZE 138        // scratch area and result record
#define DOPS_CONTENT_ID_SIZE 9      // content id: at most 8 characters and a zero
#define DOPS_CONTENT_NAME_SIZE 129  // content name / title: at most 128 characters and a zero
#define DOPS_USER_ID_SIZE 17

#ifdef __cplusplus
extern "C" {
#endif

// Transport settings for DOPS_Init, packed, fields in this order (19 bytes). The first three
// go to the transport (PipeConfigure), the last four to the OBEX client (OBEX_SetUpRetry).
#pragma pack(push, 1)
typedef struct DopsTransportSettings {
    uint32_t packetIoTimeoutMs;
    uint8_t packetRetries;
    uint32_t packetRetryDelayMs;
    uint32_t obexAnswerTimeoutMs;  // 0xFFFFFFFF: none
    uint8_t obexTimeoutResends;    // 0xFF: unlimited
    uint32_t obexResendDelayMs;
    uint8_t obexErrorResends;  // 0xFF: unlimited
} DopsTransportSettings;
#pragma pack(pop)

// Capacity record ("_Cap"): bytes, in host order.
typedef struct DopsCapacity {
    uint64_t total;
    uint64_t free;
} DopsCapacity;

// Content name record ("_CName" answer) and content description (DOPS_StartContents), 138
// bytes: two zero-terminated, zero-padded strings in the PC's ANSI code page.
typedef struct DopsContentName {
    char id[DOPS_CONTENT_ID_SIZE];      // content folder name, e.g. "CD001"
    char name[DOPS_CONTENT_NAME_SIZE];  // content name (the CD title)
} DopsContentName;

// The result record of the queries; lParam of their success message points here.
typedef union DopsResult {
    uint8_t bytes[DOPS_RECORD_SIZE];
    DopsCapacity capacity;              // DOPS_GetCapacity
    DopsContentName contentName;        // DOPS_GetCName
    uint8_t userId[DOPS_USER_ID_SIZE];  // DOPS_GetUserId
} DopsResult;

// The operation's scratch area.
typedef union DopsScratch {
    uint8_t bytes[DOPS_RECORD_SIZE];
    FILE* listFile;               // DOPS_GetList: the caller's output file
    DopsContentName description;  // DOPS_StartContents: the content description
} DopsScratch;

// The request records handed to the OBEX client, and the path or name they point to: a copy
// of the caller's text, so that it may go away as soon as the call returns.
typedef struct DopsObexRequest {
    ObexFileRequest file;        // Get and Put: file, name
    ObexSetPathRequest setPath;  // SetPath: path, flags, constants
    char text[DOPS_PATH_SIZE];
} DopsObexRequest;

struct DopsContext;

// A completion routine: (context, OBEX client state, reason, percentage) -> verdict, with the
// OBEX client's reasons and verdicts (OBEX_REASON_*). Runs under the context's lock.
typedef int32_t (*DopsCompletionRoutine)(struct DopsContext* context, int32_t obexState,
                                         int32_t reason, int32_t percent);

// The device context: allocated by the caller, passed to every call, filled by DOPS_Init and
// zeroed (state -1) by DOPS_Deinit. Fields in this order, naturally aligned:
//
//   notifyWindow   window of the request in flight; non-null exactly while one is in flight
//   state          DOPS_STATE_*: -1 not initialised, 0 idle, 1 aborting, else the step
//   transport      the packet transport (pipeio/pipeio.h). Its first word, transport.handle,
//                  is the device handle (a file descriptor): a program that must release the
//                  device at once may close it itself and store -1 there before DOPS_Deinit.
//                  Nothing else in the context may be touched by the caller.
//   obex           the OBEX client
//   timeouts       the time-out table (DOPS_TIMEOUT_*), copied at DOPS_Init
//   countdown      idle ticks left in the current step
//   scratch        the operation's own data
//   request        the records of the OBEX request in progress
//   result         the result record of the last query
//   tempPath       path of the current temporary file, empty when none
//   tempFile       the current temporary file, null when none
//   lock           the context's lock (made by DOPS_Init; null while not initialised)
//   abortRequested set by DOPS_Abort, cleared when the next request is accepted
//   completion     completion routine of the running operation
typedef struct DopsContext {
    plat::HWND notifyWindow;
    int32_t state;
    PipeContext transport;
    ObexContext obex;
    int8_t timeouts[DOPS_TIMEOUT_ENTRIES];
    int8_t countdown;
    DopsScratch scratch;
    DopsObexRequest request;
    DopsResult result;
    char tempPath[DOPS_PATH_SIZE];
    FILE* tempFile;
    void* lock;
    int32_t abortRequested;
    DopsCompletionRoutine completion;
} DopsContext;

// --- Administration --------------------------------------------------------------------------

// Zero-fills `context` (state -1), opens the transport to the dictionary and starts the OBEX
// client. `timeouts` (DOPS_TIMEOUT_ENTRIES signed bytes) and `settings` may be null (no
// time-outs; the transport's and client's defaults). Returns DOPS_INIT_OK, DOPS_INIT_FAILED,
// or at once DOPS_INIT_NO_DEVICE while no dictionary is reachable: the context is then left
// not initialised and the caller polls again (every second).
DOPS_EXPORT int32_t DOPS_Init(DopsContext* context, const int8_t* timeouts,
                              const DopsTransportSettings* settings);

// Closes the transport, stops the OBEX client, deletes the temporary file and zeroes the
// context (state -1). A request in flight is dropped: no further message is posted for it.
// Accepts a context that is not initialised. 0; 20 for null.
DOPS_EXPORT int32_t DOPS_Deinit(DopsContext* context);

// Asks the running operation to abort at the OBEX client's next report: a multi-packet
// transfer sends an OBEX Abort and ends with 70 once it is answered (20 when the Abort is
// refused); any other step ends with 70 when its answer arrives. Ignored by DOPS_Connect,
// DOPS_Disconnect and DOPS_SetPath. 0; 20 for null.
DOPS_EXPORT int32_t DOPS_Abort(DopsContext* context);

// --- Connection ------------------------------------------------------------------------------

// OBEX Connect (time-out entry DOPS_TIMEOUT_CONNECT); 0 when the dictionary accepted it.
DOPS_EXPORT plat::BOOL DOPS_Connect(DopsContext* context, plat::HWND window);
// OBEX Disconnect (DOPS_TIMEOUT_DISCONNECT).
DOPS_EXPORT plat::BOOL DOPS_Disconnect(DopsContext* context, plat::HWND window);

// --- Queries ---------------------------------------------------------------------------------
// Folder paths are device paths ("\_INTERNAL_00", "\_SD_00") entered with the no-create flag
// (DOPS_TIMEOUT_SET_PATH); the Get of the reserved name uses DOPS_TIMEOUT_GET, its abort
// DOPS_TIMEOUT_GET_ABORT. No progress messages.

// Finishes with 0 when the root listing holds an entry named exactly "_SD_00" (a card is
// inserted), else with 20.
DOPS_EXPORT plat::BOOL DOPS_IsSdAvailable(DopsContext* context, plat::HWND window);
// Free and total bytes of the memory of `folder`: 0 with lParam = &context->result.capacity;
// 20 when the answer cannot be read.
DOPS_EXPORT plat::BOOL DOPS_GetCapacity(DopsContext* context, const char* folder,
                                        plat::HWND window);
// The listing of `folder` written from the start of `output` (a stream open for binary
// update, kept open until the final message); read it with DOPS_StartFileList and
// DOPS_GetNextFileList. 0 with lParam 0.
DOPS_EXPORT plat::BOOL DOPS_GetList(DopsContext* context, const char* folder, FILE* output,
                                    plat::HWND window);
// The content name of the content folder `folder`: 0 with lParam =
// &context->result.contentName; 20 when the answer cannot be read.
DOPS_EXPORT plat::BOOL DOPS_GetCName(DopsContext* context, const char* folder, plat::HWND window);
// The user id of the current folder (no folder change): 0 with lParam =
// context->result.userId (17 bytes); 20 when fewer than 17 bytes arrived.
DOPS_EXPORT plat::BOOL DOPS_GetUserId(DopsContext* context, plat::HWND window);

// --- Answer parsers (synchronous; they rewind the file and touch no context) -----------------

// Listing: u16 count N (big-endian), then N entries {u16 length L counting itself, the
// attribute byte and the name; u8 attribute; L - 3 name bytes, no terminator}. Reads N into
// *count (host order). 1, or 0 for a null argument or a file shorter than 2 bytes.
DOPS_EXPORT plat::BOOL DOPS_StartFileList(FILE* listing, uint16_t* count);
// Reads the next entry: its attribute into *attribute and its name, zero-terminated, into
// `name` (`nameSize` bytes, at least L - 2). 0 when the entry is cut short, its length is 3
// or less (an empty name), or the name does not fit; the walk is then over. Call it exactly
// N times after DOPS_StartFileList.
DOPS_EXPORT plat::BOOL DOPS_GetNextFileList(FILE* listing, uint8_t* attribute, char* name,
                                            size_t nameSize);
// "_Cap" answer: 8 bytes (u32 total, u32 free, big-endian), or 24 bytes whose last 16 (u64
// total, u64 free) replace them. 1, or 0 when fewer than 8 bytes are there.
DOPS_EXPORT plat::BOOL DOPS_RetrieveCap(FILE* answer, DopsCapacity* record);
// "_CName" answer: 2 to 138 bytes, the id (at most 8 characters) and its zero, the name (at
// most 128 characters) and its zero. 1, or 0 when the size or a string does not fit.
DOPS_EXPORT plat::BOOL DOPS_RetrieveCName(FILE* answer, DopsContentName* record);
// "_UserId" answer: the first 17 bytes, unchanged. 1, or 0 when fewer than 17 are there.
DOPS_EXPORT plat::BOOL DOPS_RetrieveUserId(FILE* answer, uint8_t record[DOPS_USER_ID_SIZE]);

// --- Content and file operations -------------------------------------------------------------

// Changes the current folder to the full device path `path` ("\_INTERNAL_00\SOUND"; "\" is
// the root); `noCreate` non-zero refuses to create a missing folder (SetPath flags 0x02), 0
// creates it (0x00). DOPS_TIMEOUT_SET_PATH; never aborts.
DOPS_EXPORT plat::BOOL DOPS_SetPath(DopsContext* context, const char* path, int32_t noCreate,
                                    plat::HWND window);
// Puts the whole of `source` (a stream open for binary reading, not empty) under `name` into
// the current folder. The data are copied to a temporary file during the call, so `source`
// may be closed or changed as soon as the call returns; it is left positioned at its end.
// One progress message per packet the dictionary asks more for. DOPS_TIMEOUT_PUT, abort
// DOPS_TIMEOUT_PUT_ABORT.
DOPS_EXPORT plat::BOOL DOPS_Send(DopsContext* context, FILE* source, const char* name,
                                 plat::HWND window);
// Gets `name` of the current folder into `destination` (a stream open for binary update,
// written from its start, kept open until the final message; after 20 or 70 it may hold a
// part). Progress as for DOPS_Send. DOPS_TIMEOUT_GET, abort DOPS_TIMEOUT_GET_ABORT.
DOPS_EXPORT plat::BOOL DOPS_Recv(DopsContext* context, const char* name, FILE* destination,
                                 plat::HWND window);
// Removes the entry `name` (not empty) of the current folder: Put "_Remove" with the name
// and its zero. DOPS_TIMEOUT_REMOVE.
DOPS_EXPORT plat::BOOL DOPS_Remove(DopsContext* context, const char* name, plat::HWND window);
// Formats the memory card: SetPath "\" (no-create), then Put "_SdFormat" with one zero byte
// (DOPS_TIMEOUT_SD_FORMAT).
DOPS_EXPORT plat::BOOL DOPS_FormatSd(DopsContext* context, plat::HWND window);
// Stores the 17-byte user id record unchanged: Put "_UserId" (DOPS_TIMEOUT_PUT).
DOPS_EXPORT plat::BOOL DOPS_SetUserId(DopsContext* context, const uint8_t userId[DOPS_USER_ID_SIZE],
                                      plat::HWND window);
// Opens a content transfer: SetPath `folderPath` creating it when missing, Put "_Unlock"
// (one zero byte), Put "_CName" (the description's id and name, each with its zero), all
// DOPS_TIMEOUT_SET_PATH / DOPS_TIMEOUT_PUT. Refused when either string of `description` has
// no zero within its field. Afterwards the content folder is the current folder.
DOPS_EXPORT plat::BOOL DOPS_StartContents(DopsContext* context, const char* folderPath,
                                          const DopsContentName* description, plat::HWND window);
// Closes a content transfer in the current folder: Put "_Lock" with one byte, 1 when
// `cancelled` is non-zero, else 0. DOPS_TIMEOUT_REMOVE, a continuation DOPS_TIMEOUT_PUT.
DOPS_EXPORT plat::BOOL DOPS_EndContents(DopsContext* context, plat::HWND window, int32_t cancelled);

#ifdef __cplusplus
}
#endif

#endif  // DEVOPS_DOPS_H
