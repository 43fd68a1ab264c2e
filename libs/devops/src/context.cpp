// The device context's life (DOPS_Init, DOPS_Deinit), DOPS_Abort, and the connection.
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>

#include "devops/dops.h"
#include "frame.h"
#include "platform/system.h"

namespace dops {

// The main program closes the device handle itself on a power or session event: it must be
// the first word of the transport part.
static_assert(offsetof(PipeContext, handle) == 0);
static_assert(offsetof(DopsContext, notifyWindow) == 0);
static_assert(offsetof(DopsContext, state) < offsetof(DopsContext, transport));
static_assert(offsetof(DopsContext, transport) < offsetof(DopsContext, obex));
static_assert(offsetof(DopsContext, obex) < offsetof(DopsContext, timeouts));
static_assert(offsetof(DopsContext, completion) > offsetof(DopsContext, abortRequested));
static_assert(sizeof(DopsTransportSettings) == 19);
static_assert(sizeof(DopsContentName) == DOPS_RECORD_SIZE);
static_assert(sizeof(DopsResult) >= DOPS_RECORD_SIZE && sizeof(DopsScratch) >= DOPS_RECORD_SIZE);

int32_t SingleStepRoutine(DopsContext* c, int32_t, int32_t reason, int32_t) {
    if (auto verdict = CommonRules(c, reason, -1))
        return *verdict;
    if (reason == OBEX_REASON_DONE)
        return Finish(c, DOPS_OK);
    return Finish(c, DOPS_NG);
}

}  // namespace dops

using namespace dops;

extern "C" {

int32_t DOPS_Init(DopsContext* context, const int8_t* timeouts,
                  const DopsTransportSettings* settings) {
    if (!context)
        return DOPS_INIT_FAILED;
    std::memset(context, 0, sizeof *context);
    context->state = DOPS_STATE_NOT_INITIALISED;
    if (PipeOpen(&context->transport) != 0) {
        PipeClose(&context->transport);
        std::memset(context, 0, sizeof *context);
        context->state = DOPS_STATE_NOT_INITIALISED;
        return DOPS_INIT_NO_DEVICE;
    }
    // The lock exists before the OBEX worker that may take it.
    auto* lock = new (std::nothrow) std::mutex;
    if (!lock || OBEX_Init(&context->obex, &context->transport, ObexCallback, context) != OBEX_OK) {
        delete lock;
        PipeClose(&context->transport);
        std::memset(context, 0, sizeof *context);
        context->state = DOPS_STATE_NOT_INITIALISED;
        return DOPS_INIT_FAILED;
    }
    context->lock = lock;
    context->state = DOPS_STATE_IDLE;
    if (timeouts)
        std::memcpy(context->timeouts, timeouts, sizeof context->timeouts);
    if (settings) {
        DopsTransportSettings s;
        std::memcpy(&s, settings, sizeof s);
        PipeConfigure(&context->transport, s.packetIoTimeoutMs, s.packetRetries,
                      s.packetRetryDelayMs);
        OBEX_SetUpRetry(&context->obex, s.obexAnswerTimeoutMs, s.obexTimeoutResends,
                        s.obexResendDelayMs, s.obexErrorResends);
    }
    return DOPS_INIT_OK;
}

int32_t DOPS_Deinit(DopsContext* context) {
    if (!context)
        return DOPS_NG;
    // The request in flight is dropped: whatever the OBEX client reports while it stops
    // (a failure of the closed transport) must not reach the caller.
    if (std::mutex* lock = LockOf(context)) {
        std::lock_guard lk(*lock);
        context->completion = nullptr;
        context->notifyWindow = nullptr;
    }
    PipeClose(&context->transport);
    plat::RealSleep(1);
    // Waits for the worker, so no completion runs any more after this.
    OBEX_Deinit(&context->obex);
    DropTempFile(context);
    delete LockOf(context);
    std::memset(context, 0, sizeof *context);
    context->state = DOPS_STATE_NOT_INITIALISED;
    return 0;
}

int32_t DOPS_Abort(DopsContext* context) {
    if (!context)
        return DOPS_NG;
    if (std::mutex* lock = LockOf(context)) {
        std::lock_guard lk(*lock);
        context->abortRequested = 1;
    }
    return 0;
}

plat::BOOL DOPS_Connect(DopsContext* context, plat::HWND window) {
    return Request(context, window, {kConnecting, DOPS_TIMEOUT_CONNECT, SingleStepRoutine},
                   [](DopsContext* c) { return OBEX_ReqConnect(&c->obex) == OBEX_OK; });
}

plat::BOOL DOPS_Disconnect(DopsContext* context, plat::HWND window) {
    return Request(context, window, {kDisconnecting, DOPS_TIMEOUT_DISCONNECT, SingleStepRoutine},
                   [](DopsContext* c) { return OBEX_ReqDisconnect(&c->obex) == OBEX_OK; });
}

}  // extern "C"
