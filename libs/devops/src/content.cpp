// The operations that change the dictionary or move files: folder change, send, receive,
// remove, card format, user id, and the brackets of a content transfer.
#include <sys/types.h>

#include <cstring>
#include <vector>

#include "devops/dops.h"
#include "frame.h"
#include "obex/packet.h"

namespace dops {

namespace {

// Chunk size for copying a send source into the temporary file: a 150,000-byte source is read and
// written as 65,536, then 65,536, then 18,928 bytes.
constexpr size_t kCopyChunk = 64 * 1024;
// The single-byte body of the format and unlock puts.
constexpr uint8_t kZeroByte = 0;

// The transfer step of an operation, after the common rules: continuations restart the
// countdown from `continuationEntry`, and `progress` posts their percentage (send and
// receive only).
int32_t TransferStep(DopsContext* c, int32_t reason, int32_t percent, int continuationEntry,
                     bool progress) {
    // In the aborting state, CommonRules has already handled the Abort's DONE, so any other reason
    // that reaches this point, a continuation included, ends with DOPS_NG.
    if (c->state != DOPS_STATE_ABORTING) {
        if (reason == OBEX_REASON_CONTINUE) {
            if (progress)
                PostProgress(c, percent);
            // GoOn restarts the countdown and returns verdict 1, so the OBEX client carries on
            // with the same request.
            return GoOn(c, continuationEntry);
        }
        if (reason == OBEX_REASON_DONE)
            return Finish(c, DOPS_OK);
    }
    // A failure reason, or anything other than CONTINUE or DONE, ends the operation and gives
    // verdict 0.
    return Finish(c, DOPS_NG);
}

// An operation of one transfer step.
template <int abortEntry, int continuationEntry, bool progress>
int32_t OneStepRoutine(DopsContext* c, int32_t, int32_t reason, int32_t percent) {
    // CommonRules answers idle ticks and abort requests; while the Abort is pending, the countdown
    // runs from `abortEntry`.
    if (auto verdict = CommonRules(c, reason, abortEntry))
        return *verdict;
    return TransferStep(c, reason, percent, continuationEntry, progress);
}

// Only send and receive post progress; remove, user id and end-of-contents report only their final
// result.
constexpr DopsCompletionRoutine kSendRoutine =
    OneStepRoutine<DOPS_TIMEOUT_PUT_ABORT, DOPS_TIMEOUT_PUT, true>;
constexpr DopsCompletionRoutine kRecvRoutine =
    OneStepRoutine<DOPS_TIMEOUT_GET_ABORT, DOPS_TIMEOUT_GET, true>;
constexpr DopsCompletionRoutine kRemoveRoutine =
    OneStepRoutine<DOPS_TIMEOUT_PUT_ABORT, DOPS_TIMEOUT_REMOVE, false>;
constexpr DopsCompletionRoutine kUserIdRoutine =
    OneStepRoutine<DOPS_TIMEOUT_PUT_ABORT, DOPS_TIMEOUT_PUT, false>;
// "_Lock" starts on the remove entry, but a continuation is an ordinary put step.
constexpr DopsCompletionRoutine kEndContentsRoutine =
    OneStepRoutine<DOPS_TIMEOUT_PUT_ABORT, DOPS_TIMEOUT_PUT, false>;

int32_t FormatRoutine(DopsContext* c, int32_t, int32_t reason, int32_t percent) {
    if (auto verdict = CommonRules(c, reason, DOPS_TIMEOUT_PUT_ABORT))
        return *verdict;
    // Formatting takes two steps: a folder change to the root without creating it, then a put of
    // the format object, which is timed from the SD_FORMAT entry.
    if (c->state == kFormatSetPath) {
        if (reason != OBEX_REASON_DONE)
            return Finish(c, DOPS_NG);
        // If IssuePutBody fails, it removes its own temporary file and NextStep finishes with
        // DOPS_NG.
        return NextStep(c, kFormatPut, DOPS_TIMEOUT_SD_FORMAT,
                        IssuePutBody(c, obex::kObjSdFormat, &kZeroByte, 1));
    }
    return TransferStep(c, reason, percent, DOPS_TIMEOUT_SD_FORMAT, false);
}

// The "_CName" body: the id and its zero, then the title and its zero.
std::vector<uint8_t> CNameBody(const DopsContentName& d) {
    // Both lengths count the terminating zero. For id "AB" and name "X", the body is the five
    // bytes 'A','B',0,'X',0.
    const size_t id = std::strlen(d.id) + 1;
    const size_t name = std::strlen(d.name) + 1;
    std::vector<uint8_t> body(id + name);
    std::memcpy(body.data(), d.id, id);
    std::memcpy(body.data() + id, d.name, name);
    return body;
}

// The routine runs three steps in order: create or enter the folder, put the unlock byte, then put
// the content name.
int32_t StartContentsRoutine(DopsContext* c, int32_t, int32_t reason, int32_t percent) {
    if (auto verdict = CommonRules(c, reason, DOPS_TIMEOUT_PUT_ABORT))
        return *verdict;
    if (c->state == kStartSetPath) {
        if (reason != OBEX_REASON_DONE)
            return Finish(c, DOPS_NG);
        return NextStep(c, kStartUnlock, DOPS_TIMEOUT_PUT,
                        IssuePutBody(c, obex::kObjUnlock, &kZeroByte, 1));
    }
    // The unlock put's temporary file is still open here. OpenTempFile refuses while one exists,
    // so it must be dropped before the name body can be written.
    if (c->state == kStartUnlock && reason == OBEX_REASON_DONE) {
        DropTempFile(c);
        // The description was copied into scratch when the request was prepared, so the caller's
        // struct is no longer needed.
        const std::vector<uint8_t> body = CNameBody(c->scratch.description);
        return NextStep(c, kStartCName, DOPS_TIMEOUT_PUT,
                        IssuePutBody(c, obex::kObjContentName, body.data(), body.size()));
    }
    // A continuation of the unlock or name put restarts the PUT countdown. DONE in the name step
    // ends the operation with DOPS_OK.
    return TransferStep(c, reason, percent, DOPS_TIMEOUT_PUT, false);
}

// Copies the whole of `source` into a fresh temporary file, leaving `source` at its end.
bool CopyToTempFile(DopsContext* c, FILE* source) {
    // Clears end-of-file and error flags left by earlier use of the stream, which would otherwise
    // make fread fail at once.
    std::clearerr(source);
    if (fseeko(source, 0, SEEK_END) != 0)
        return false;
    const off_t length = ftello(source);
    // An empty source, or one whose length cannot be found, is refused before any temporary file
    // is made.
    if (length <= 0 || fseeko(source, 0, SEEK_SET) != 0)
        return false;
    // After this point, a failure leaves the temporary file in place; Request drops it, because
    // the context had none before.
    if (!OpenTempFile(c))
        return false;
    std::vector<char> buffer(kCopyChunk);
    off_t left = length;
    while (left > 0) {
        // Reads the smaller of what remains and one chunk.
        const size_t want =
            left < static_cast<off_t>(buffer.size()) ? static_cast<size_t>(left) : buffer.size();
        // A source that shrank or failed while being read is refused, not sent in part.
        if (std::fread(buffer.data(), 1, want, source) != want ||
            std::fwrite(buffer.data(), 1, want, c->tempFile) != want) {
            return false;
        }
        left -= static_cast<off_t>(want);
    }
    // Flushing pushes the buffered bytes out before the put reads the temporary file.
    return std::fflush(c->tempFile) == 0;
}

// True when a zero byte lies within the first `size` bytes, so strlen stays inside the field.
bool Terminated(const char* field, size_t size) {
    return std::memchr(field, '\0', size) != nullptr;
}

}  // namespace

}  // namespace dops

using namespace dops;

extern "C" {

plat::BOOL DOPS_SetPath(DopsContext* context, const char* path, int32_t noCreate,
                        plat::HWND window) {
    if (!path)
        return 0;
    // A nonzero `noCreate` sends flag 0x02, and 0 sends 0x00.
    const uint8_t flags = noCreate ? kSetPathNoCreate : kSetPathCreate;
    return Request(context, window, {kSettingPath, DOPS_TIMEOUT_SET_PATH, SingleStepRoutine},
                   [path, flags](DopsContext* c) { return IssueSetPath(c, path, flags); });
}

plat::BOOL DOPS_Send(DopsContext* context, FILE* source, const char* name, plat::HWND window) {
    if (!source || !name)
        return 0;
    // If the copy succeeds but the put is refused, Request removes the temporary file the copy
    // created.
    return Request(
        context, window, {kSending, DOPS_TIMEOUT_PUT, kSendRoutine},
        [source, name](DopsContext* c) { return CopyToTempFile(c, source) && IssuePut(c, name); });
}

plat::BOOL DOPS_Recv(DopsContext* context, const char* name, FILE* destination, plat::HWND window) {
    if (!name || !destination)
        return 0;
    return Request(context, window, {kReceiving, DOPS_TIMEOUT_GET, kRecvRoutine},
                   [name, destination](DopsContext* c) { return IssueGet(c, name, destination); });
}

plat::BOOL DOPS_Remove(DopsContext* context, const char* name, plat::HWND window) {
    // An empty name is refused. The body sent is the name with its terminating zero.
    if (!name || name[0] == '\0')
        return 0;
    return Request(context, window, {kRemoving, DOPS_TIMEOUT_REMOVE, kRemoveRoutine},
                   [name](DopsContext* c) {
                       return IssuePutBody(c, obex::kObjRemove, name, std::strlen(name) + 1);
                   });
}

plat::BOOL DOPS_FormatSd(DopsContext* context, plat::HWND window) {
    return Request(context, window, {kFormatSetPath, DOPS_TIMEOUT_SET_PATH, FormatRoutine},
                   [](DopsContext* c) { return IssueSetPath(c, kRootPath, kSetPathNoCreate); });
}

// Exactly DOPS_USER_ID_SIZE bytes are read from `userId` and sent.
plat::BOOL DOPS_SetUserId(DopsContext* context, const uint8_t userId[DOPS_USER_ID_SIZE],
                          plat::HWND window) {
    if (!userId)
        return 0;
    return Request(context, window, {kUserIdPut, DOPS_TIMEOUT_PUT, kUserIdRoutine},
                   [userId](DopsContext* c) {
                       return IssuePutBody(c, obex::kObjUserId, userId, DOPS_USER_ID_SIZE);
                   });
}

plat::BOOL DOPS_StartContents(DopsContext* context, const char* folderPath,
                              const DopsContentName* description, plat::HWND window) {
    if (!folderPath || !description)
        return 0;
    // Each string is sent up to its zero: one without a zero in its field would run on.
    if (!Terminated(description->id, sizeof description->id) ||
        !Terminated(description->name, sizeof description->name)) {
        return 0;
    }
    // Request holds the lock while preparing, and ObexCallback needs the same lock. So filling
    // scratch after the set path is queued still finishes before any completion can read it.
    return Request(context, window, {kStartSetPath, DOPS_TIMEOUT_SET_PATH, StartContentsRoutine},
                   [folderPath, description](DopsContext* c) {
                       if (!IssueSetPath(c, folderPath, kSetPathCreate))
                           return false;
                       std::memset(&c->scratch, 0, sizeof c->scratch);
                       std::memcpy(&c->scratch.description, description,
                                   sizeof c->scratch.description);
                       return true;
                   });
}

plat::BOOL DOPS_EndContents(DopsContext* context, plat::HWND window, int32_t cancelled) {
    // Any nonzero `cancelled` sends the byte 1, and zero sends 0.
    const uint8_t body = cancelled ? 1 : 0;
    return Request(context, window, {kEndLock, DOPS_TIMEOUT_REMOVE, kEndContentsRoutine},
                   [body](DopsContext* c) { return IssuePutBody(c, obex::kObjLock, &body, 1); });
}

}  // extern "C"
