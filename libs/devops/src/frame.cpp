// The request frame, the rules every completion routine shares, and the temporary files.
#include "frame.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/system.h"

namespace dops {

namespace {

// After a time-out the request is over for the caller, who only ever sees the 80: whatever
// the OBEX client still reports is answered with "drop" and posts nothing.
int32_t TimedOut(DopsContext*, int32_t, int32_t, int32_t) {
    return 0;
}

// Rule 1: one idle tick. A countdown of 0 or less never runs out.
int32_t Countdown(DopsContext* c) {
    if (c->countdown <= 0)
        return 1;
    if (--c->countdown > 0)
        return 1;
    // The context stays busy (window, state and temporary file kept) until DOPS_Deinit.
    c->completion = TimedOut;
    plat::PostMessage(c->notifyWindow, DOPS_MESSAGE, DOPS_TIMEOUT, 0);
    return 0;
}

bool CopyText(DopsContext* c, const char* text) {
    size_t n = std::strlen(text);
    if (n >= sizeof c->request.text)
        return false;
    std::memcpy(c->request.text, text, n + 1);
    return true;
}

}  // namespace

void Accept(DopsContext* c, plat::HWND window, const FirstStep& first) {
    c->notifyWindow = window;
    c->completion = first.routine;
    c->abortRequested = 0;
    c->state = first.state;
    c->countdown = c->timeouts[first.timeoutEntry];
}

int32_t ObexCallback(void* user, int32_t obexState, int32_t reason, int32_t percent) {
    auto* c = static_cast<DopsContext*>(user);
    std::mutex* lock = LockOf(c);
    if (!lock)
        return 0;
    std::lock_guard lk(*lock);
    // Nothing of ours runs (or DOPS_Deinit dropped it): nothing may go on.
    if (!c->completion)
        return 0;
    return c->completion(c, obexState, reason, percent);
}

std::optional<int32_t> CommonRules(DopsContext* c, int32_t reason, int abortEntry) {
    if (reason == OBEX_REASON_TICK)
        return Countdown(c);
    if (abortEntry < 0)
        return std::nullopt;
    if (c->abortRequested && c->state != DOPS_STATE_ABORTING) {
        if (reason == OBEX_REASON_CONTINUE) {
            // Verdict 0 makes the OBEX client send an Abort; its answer ends the operation.
            c->state = DOPS_STATE_ABORTING;
            c->countdown = c->timeouts[abortEntry];
            return 0;
        }
        return Finish(c, DOPS_ABORTED);
    }
    if (c->state == DOPS_STATE_ABORTING && reason == OBEX_REASON_DONE)
        return Finish(c, DOPS_ABORTED);
    return std::nullopt;
}

int32_t Finish(DopsContext* c, int32_t code, plat::LPARAM lParam) {
    plat::HWND window = c->notifyWindow;
    // The temporary file goes first, so that it is gone when the caller sees the message.
    DropTempFile(c);
    c->notifyWindow = nullptr;
    c->completion = nullptr;
    c->state = DOPS_STATE_IDLE;
    c->countdown = 0;
    plat::PostMessage(window, DOPS_MESSAGE, static_cast<plat::WPARAM>(code), lParam);
    return code == DOPS_OK ? 1 : 0;
}

int32_t NextStep(DopsContext* c, int32_t state, int timeoutEntry, bool issued) {
    if (!issued)
        return Finish(c, DOPS_NG);
    c->state = state;
    c->countdown = c->timeouts[timeoutEntry];
    return 1;
}

int32_t GoOn(DopsContext* c, int timeoutEntry) {
    c->countdown = c->timeouts[timeoutEntry];
    return 1;
}

void PostProgress(DopsContext* c, int32_t percent) {
    plat::PostMessage(c->notifyWindow, DOPS_MESSAGE, DOPS_PROGRESS, percent);
}

bool IssueSetPath(DopsContext* c, const char* path, uint8_t flags) {
    if (!CopyText(c, path))
        return false;
    c->request.setPath = ObexSetPathRequest{c->request.text, flags, 0};
    return OBEX_ReqSetPath(&c->obex, &c->request.setPath) == OBEX_OK;
}

bool IssueGet(DopsContext* c, const char* name, FILE* file) {
    if (!file || !CopyText(c, name))
        return false;
    c->request.file = ObexFileRequest{file, c->request.text};
    return OBEX_ReqGet(&c->obex, &c->request.file) == OBEX_OK;
}

bool IssuePut(DopsContext* c, const char* name) {
    if (!c->tempFile || !CopyText(c, name))
        return false;
    c->request.file = ObexFileRequest{c->tempFile, c->request.text};
    return OBEX_ReqPut(&c->obex, &c->request.file) == OBEX_OK;
}

bool IssuePutBody(DopsContext* c, const char* name, const void* body, size_t size) {
    if (!OpenTempFile(c))
        return false;
    if (std::fwrite(body, 1, size, c->tempFile) != size || std::fflush(c->tempFile) != 0 ||
        !IssuePut(c, name)) {
        DropTempFile(c);
        return false;
    }
    return true;
}

bool OpenTempFile(DopsContext* c) {
    if (c->tempFile)
        return false;
    const std::filesystem::path folder = plat::GetTempPath();
    // The tick count names the file, as the dictionary software always did. The file is
    // created exclusively: a name that is taken (another program's file, another context's
    // file of the same millisecond, or a link planted in a shared /tmp) is never opened or
    // truncated; the next number is tried instead.
    unsigned unique = plat::GetTickCount();
    if (unique == 0)
        unique = 1;
    for (unsigned attempt = 0; attempt <= 0xFFFF; ++attempt) {
        std::filesystem::path path;
        if (plat::GetTempFileName(folder, "DOPS", unique, &path) == 0)
            return false;
        const std::string name = path.string();
        if (name.size() >= sizeof c->tempPath)
            return false;
        int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno != EEXIST)
                return false;
            unique = (unique & 0xFFFF) + 1;
            continue;
        }
        FILE* f = ::fdopen(fd, "w+b");
        if (!f) {
            ::close(fd);
            ::unlink(name.c_str());
            return false;
        }
        std::memcpy(c->tempPath, name.c_str(), name.size() + 1);
        c->tempFile = f;
        return true;
    }
    return false;
}

void DropTempFile(DopsContext* c) {
    if (c->tempFile) {
        std::fclose(c->tempFile);
        c->tempFile = nullptr;
    }
    if (c->tempPath[0] != '\0') {
        ::unlink(c->tempPath);
        std::memset(c->tempPath, 0, sizeof c->tempPath);
    }
}

}  // namespace dops
