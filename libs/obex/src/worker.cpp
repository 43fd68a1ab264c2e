// The worker thread: takes events from the queue, runs the handler of (event, state), sends
// packets, checks answers, resends, and reports to the user.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <span>

#include "client_internal.h"
#include "obex/packet.h"

namespace obex {

namespace {

// kFail is negative, so the range check at the top of WorkerMain's loop catches it before the next
// table lookup. It then resets the state to disconnected or idle, depending on the state the
// failing handler started from.
constexpr int32_t kFail = -1;  // a handler's "failed": the state is reset at the next event

// One buffer serves both ways: builders write the outgoing request into it, and the answer
// handlers later read the received answer from the same bytes.
std::span<uint8_t> PacketBuffer(ObexContext* c) {
    return {c->packet, sizeof c->packet};
}

// The transfer counters are written through std::atomic_ref, as the put packetizer does, so atomic
// reads made while the worker runs see whole values.
void SetTransferred(ObexContext* c, uint32_t v) {
    std::atomic_ref<uint32_t>(c->transferred).store(v);
}
void SetTotal(ObexContext* c, uint32_t v) {
    std::atomic_ref<uint32_t>(c->totalSize).store(v);
}

// 0 while the total is unknown (whatever the state), the share done while getting or
// putting, else 100.
int32_t Percent(ObexContext* c, int32_t state) {
    // For example, with a total of 4000 and 1000 transferred, the result is 1000 * 100 / 4000 =
    // 25.
    if (c->totalSize == 0)
        return 0;
    // Every other state (connecting, aborting, setting path, and so on) with a known total reports
    // 100.
    if (state != OBEX_STATE_GETTING && state != OBEX_STATE_PUTTING)
        return 100;
    // 64-bit: transferred * 100 overflows 32 bits beyond 42 MB.
    uint64_t pct = uint64_t{c->transferred} * 100 / c->totalSize;
    // The clamp covers more data arriving than the Length header announced: 150 of 100 gives 150,
    // which is reported as 100.
    return static_cast<int32_t>(std::min<uint64_t>(pct, 100));
}

int32_t Report(ObexContext* c, int32_t state, int32_t reason) {
    // Without a callback every report returns 0. Callers read 0 as "stop": a continue report then
    // leads to an abort, and an idle tick drops the request.
    if (!c->callback)
        return 0;
    return c->callback(c->user, state, reason, Percent(c, state));
}

int32_t Fail(ObexContext* c, int32_t state) {
    // The report carries the state that failed, not the state it will be reset to.
    Report(c, state, OBEX_REASON_FAILED);
    return kFail;
}

// Waits `ms` unless a cancel or quit comes first (then false: the request is being dropped).
bool Pause(ObexContext* c, uint32_t ms) {
    // A zero pause succeeds at once, without looking at the cancel or quit events.
    if (ms == 0)
        return true;
    // WaitAny takes an int. Values above 0x7FFFFFFF would turn negative, so they are clamped.
    int wait = static_cast<int>(std::min<uint32_t>(ms, 0x7FFFFFFF));
    // A negative result means the wait timed out, so the whole pause passed. An index of 0 or more
    // means quit or cancel was signalled.
    return WaitAny({EventOf(c->quitEvent), EventOf(c->cancelEvent)}, wait) < 0;
}

// Hands the packet in the buffer to the transport and keeps a copy for resends.
bool SendPacket(ObexContext* c, size_t length, bool loadCounters = true) {
    // The copy is taken before sending because the buffer is overwritten by the answer. A resend
    // needs the exact bytes back.
    std::memcpy(c->lastSent, c->packet, length);
    c->lastSentLength = static_cast<uint32_t>(length);
    if (PipeSend(c->transport, c->packet, static_cast<uint32_t>(length), CliPktCallback, c) != 0) {
        return false;
    }
    // sendPending tells OnTransportDone that the next completion belongs to this send, not to a
    // receive.
    c->sendPending = 1;
    // sentTick is the starting point of the answer time-out checked in OnTransportNotice.
    c->sentTick = NowMs();
    // Each fresh packet refills both resend budgets. Resend passes false, so repeated resends of
    // one packet keep counting down.
    if (loadCounters) {
        c->timeoutResendsLeft = c->timeoutResends;
        c->errorResendsLeft = c->errorResends;
    }
    return true;
}

int32_t SendOrFail(ObexContext* c, int32_t state, size_t length, int32_t next) {
    // A length of 0 means the builder could not make the packet, for example BuildFirstPut on an
    // empty file. This fails like a refused send.
    if (length == 0 || !SendPacket(c, length))
        return Fail(c, state);
    return next;
}

// Cancels the transport's pending I/O and forgets the events it had queued.
bool CancelTransport(ObexContext* c) {
    // If the cancel fails, the queued transport events are kept.
    if (PipeCancel(c->transport) != 0)
        return false;
    DropTransportEvents(c);
    return true;
}

int32_t SendAbort(ObexContext* c, int32_t state) {
    // If cancel or quit arrives during the pause, no abort is sent and nothing is reported. The
    // cancel path in WorkerMain then resets the context.
    if (!Pause(c, kAbortPauseMs))
        return kFail;
    return SendOrFail(c, state, BuildAbortRequest(PacketBuffer(c)), OBEX_STATE_ABORTING);
}

// --- Requests ---------------------------------------------------------------------------------

int32_t OnConnect(ObexContext* c, Worker*, int32_t state, void*) {
    return SendOrFail(c, state, BuildConnectRequest(PacketBuffer(c)), OBEX_STATE_CONNECTING);
}

int32_t OnDisconnect(ObexContext* c, Worker*, int32_t state, void*) {
    return SendOrFail(c, state, BuildDisconnectRequest(PacketBuffer(c)), OBEX_STATE_DISCONNECTING);
}

int32_t OnGet(ObexContext* c, Worker*, int32_t state, void* data) {
    auto* r = static_cast<ObexFileRequest*>(data);
    // c->file stays set for the whole transfer. Answer handlers and BuildNextPut read or write it
    // later.
    c->file = r->file;
    // With the total at 0, Percent reports 0 until an answer brings a Length header.
    SetTotal(c, 0);
    SetTransferred(c, 0);
    return SendOrFail(c, state, BuildGetRequest(PacketBuffer(c), r->name), OBEX_STATE_GETTING);
}

int32_t OnPut(ObexContext* c, Worker* w, int32_t state, void* data) {
    auto* r = static_cast<ObexFileRequest*>(data);
    c->file = r->file;
    SetTotal(c, 0);
    // BuildFirstPut replaces both counters with the real file size and 0.
    SetTransferred(c, 0);
    return SendOrFail(c, state, BuildFirstPut(c, w, r->name), OBEX_STATE_PUTTING);
}

int32_t OnSetPath(ObexContext* c, Worker*, int32_t state, void* data) {
    auto* r = static_cast<ObexSetPathRequest*>(data);
    std::string_view path = r->path;
    // Only the requested kind is set here. OnAnswer raises it to confirmed once the device answers
    // with success.
    if (path.starts_with(kInternalRootPath)) {
        c->folderKind = OBEX_FOLDER_INTERNAL;
    } else if (path.starts_with(kCardRootPath)) {
        c->folderKind = OBEX_FOLDER_CARD;
    } else {
        c->folderKind = OBEX_FOLDER_OTHER;
    }
    if (path == "\\")
        path = {};  // the root travels as an empty name
    return SendOrFail(c, state, BuildSetPathRequest(PacketBuffer(c), r->flags, r->constants, path),
                      OBEX_STATE_SETTING_PATH);
}

// --- Answers ----------------------------------------------------------------------------------

int32_t OnGetAnswer(ObexContext* c, int32_t state) {
    uint8_t code = c->packet[0];
    if (code != kRspSuccess && code != kRspContinue)
        return Fail(c, state);
    // Headers start after the packet prefix. The reader is bounded by the receive capacity, not by
    // the packet length.
    HeaderReader reader(std::span<const uint8_t>(c->packet, OBEX_RECEIVE_CAPACITY),
                        kPacketPrefixSize);
    Header h;
    bool end = false;
    while (reader.Next(h)) {
        switch (h.id) {
            case kHdrEndOfBody:
                end = true;
                // The fall-through writes End of Body data exactly like Body data.
                [[fallthrough]];
            case kHdrBody:
                if (!h.data.empty() &&
                    std::fwrite(h.data.data(), 1, h.data.size(), c->file) != h.data.size()) {
                    return Fail(c, state);
                }
                // Each data header adds its size, including empty ones, which add 0.
                SetTransferred(c, c->transferred + static_cast<uint32_t>(h.data.size()));
                break;
            case kHdrLength:
                // A Length header may come in any answer and overwrites the total.
                SetTotal(c, h.value);
                break;
            default:
                break;
        }
    }
    // A header that ran past the packet would lose data silently.
    if (reader.malformed())
        return Fail(c, state);
    // The Get ends only after every header of this packet was handled and the reader found nothing
    // malformed.
    if (end) {
        std::fflush(c->file);
        Report(c, state, OBEX_REASON_DONE);
        return OBEX_STATE_IDLE;
    }
    // A verdict of 0 on a continue report aborts the Get instead of asking for more.
    if (Report(c, state, OBEX_REASON_CONTINUE) == 0)
        return SendAbort(c, state);
    return SendOrFail(c, state, BuildGetContinuation(PacketBuffer(c)), OBEX_STATE_GETTING);
}

int32_t OnPutAnswer(ObexContext* c, Worker* w, int32_t state) {
    uint8_t code = c->packet[0];
    // Success ends the Put. It is expected once the packet carrying End of Body (sent with the
    // final opcode) has been answered.
    if (code == kRspSuccess) {
        Report(c, state, OBEX_REASON_DONE);
        return OBEX_STATE_IDLE;
    }
    if (code != kRspContinue)
        return Fail(c, state);
    if (Report(c, state, OBEX_REASON_CONTINUE) == 0)
        return SendAbort(c, state);
    return SendOrFail(c, state, BuildNextPut(c, w), OBEX_STATE_PUTTING);
}

int32_t OnAnswer(ObexContext* c, Worker* w, int32_t state) {
    uint8_t code = c->packet[0];
    // lastResponse is stored for every answer, whatever the state.
    std::atomic_ref<uint8_t>(c->lastResponse).store(code);
    switch (state) {
        case OBEX_STATE_CONNECTING: {
            auto a = CheckConnectAnswer(PacketBuffer(c));
            // A failed connect goes straight to disconnected rather than kFail, so no reset rule
            // is needed.
            if (!a) {
                Report(c, state, OBEX_REASON_FAILED);
                return OBEX_STATE_DISCONNECTED;
            }
            c->connectVersion = a->version;
            c->connectFlags = a->flags;
            c->peerMaxPacket = a->peerMaxPacket;
            c->chunkSize = a->chunkSize;
            // chunkAnnounced and chunkSize decide in BuildFirstPut whether a Put is filled or
            // chunked.
            c->chunkAnnounced = a->hasChunk ? 1 : 0;
            c->connectTrailer = a->trailer;
            Report(c, state, OBEX_REASON_DONE);
            return OBEX_STATE_IDLE;
        }
        case OBEX_STATE_GETTING:
            return OnGetAnswer(c, state);
        case OBEX_STATE_PUTTING:
            return OnPutAnswer(c, w, state);
        case OBEX_STATE_ABORTING:
            if (code != kRspSuccess)
                return Fail(c, state);
            Report(c, state, OBEX_REASON_DONE);
            return OBEX_STATE_IDLE;
        case OBEX_STATE_SETTING_PATH:
            if (code != kRspSuccess)
                return Fail(c, state);
            if (c->folderKind <= OBEX_FOLDER_CARD)
                c->folderKind += 3;  // requested -> confirmed
            Report(c, state, OBEX_REASON_DONE);
            return OBEX_STATE_IDLE;
        case OBEX_STATE_DISCONNECTING:
            if (code != kRspSuccess)
                return Fail(c, state);
            Report(c, state, OBEX_REASON_DONE);
            return OBEX_STATE_DISCONNECTED;
        default:
            // An answer in any other state leaves the state unchanged.
            return state;
    }
}

// --- Transport events -------------------------------------------------------------------------

int32_t OnTransportDone(ObexContext* c, Worker* w, int32_t state, void*) {
    // This completion is the send's. It starts the receive of the answer into the same buffer, and
    // the state stays until the next completion delivers the answer.
    if (c->sendPending) {
        c->sendPending = 0;
        if (PipeReceive(c->transport, c->packet, OBEX_RECEIVE_CAPACITY, CliPktCallback, c) != 0) {
            return Fail(c, state);
        }
        return state;
    }
    return OnAnswer(c, w, state);
}

// Sends the saved packet again after the pause; the resend counters run on.
int32_t Resend(ObexContext* c, int32_t state) {
    // If cancel or quit comes during the pause, kFail is returned without a report.
    if (!Pause(c, c->resendPauseMs))
        return kFail;
    // The saved packet is restored over the received bytes before it is sent again.
    std::memcpy(c->packet, c->lastSent, c->lastSentLength);
    if (!SendPacket(c, c->lastSentLength, false))
        return Fail(c, state);
    return state;
}

// One more resend allowed by `setting` (0 none, 0xFF unlimited) and its counter?
bool ResendAllowed(uint8_t setting, int32_t& left) {
    // With setting 3, SendPacket loads left = 3. The checks --left give 2, 1 and 0 (three resends
    // allowed), then -1 (refused).
    if (setting == 0)
        return false;
    if (setting == 0xFF)
        return true;
    return --left >= 0;
}

int32_t OnTransportError(ObexContext* c, Worker*, int32_t state, void*) {
    // Pending I/O is cancelled before any resend, so a late completion cannot mix with the new
    // send.
    if (!CancelTransport(c))
        return Fail(c, state);
    if (!ResendAllowed(c->errorResends, c->errorResendsLeft))
        return Fail(c, state);
    return Resend(c, state);
}

int32_t OnTransportNotice(ObexContext* c, Worker*, int32_t state, void*) {
    // A time-out of -1 turns the check off. Notices then only mean "still waiting".
    if (c->answerTimeoutMs == -1)
        return state;
    // Unsigned subtraction stays correct across a wrap of NowMs: a sentTick of 0xFFFFFF00 and a
    // now of 0x100 give 0x200, that is 512 ms.
    uint32_t waited = NowMs() - c->sentTick;
    if (waited < static_cast<uint32_t>(c->answerTimeoutMs))
        return state;
    if (!CancelTransport(c))
        return Fail(c, state);
    if (!ResendAllowed(c->timeoutResends, c->timeoutResendsLeft))
        return Fail(c, state);
    return Resend(c, state);
}

int32_t OnIdleTick(ObexContext* c, Worker*, int32_t state, void*) {
    // A verdict other than 0 keeps the request running.
    if (Report(c, state, OBEX_REASON_TICK) != 0)
        return state;
    // Dropped by the user: nothing more is sent, and what the transport still waits for is
    // cancelled so that the next request starts on a quiet link.
    CancelTransport(c);
    c->sendPending = 0;
    return kFail;
}

// --- The table --------------------------------------------------------------------------------

using Handler = int32_t (*)(ObexContext*, Worker*, int32_t state, void* data);

// Handlers are indexed as [event][state]. A null entry means the event is ignored in that state.
struct Table {
    std::array<std::array<Handler, kStateCount>, kEventCount> h{};
};

constexpr Table MakeTable() {
    Table t;
    // Each request is accepted in one state only. Anywhere else, WorkerMain reports it as dropped.
    t.h[kEvConnect][OBEX_STATE_DISCONNECTED] = OnConnect;
    t.h[kEvGet][OBEX_STATE_IDLE] = OnGet;
    t.h[kEvPut][OBEX_STATE_IDLE] = OnPut;
    t.h[kEvSetPath][OBEX_STATE_IDLE] = OnSetPath;
    t.h[kEvDisconnect][OBEX_STATE_IDLE] = OnDisconnect;
    // Every state with a request on the wire hears from the transport and the idle tick.
    for (int s : {OBEX_STATE_CONNECTING, OBEX_STATE_GETTING, OBEX_STATE_PUTTING,
                  OBEX_STATE_ABORTING, OBEX_STATE_SETTING_PATH, OBEX_STATE_DISCONNECTING}) {
        t.h[kEvTransportDone][s] = OnTransportDone;
        t.h[kEvTransportError][s] = OnTransportError;
        t.h[kEvTransportNotice][s] = OnTransportNotice;
        t.h[kEvIdleTick][s] = OnIdleTick;
    }
    return t;
}

constexpr Table kTable = MakeTable();

bool IsRequest(int32_t event) {
    // This assumes the request event ids run contiguously from kEvConnect to kEvDisconnect.
    return event >= kEvConnect && event <= kEvDisconnect;
}

// The answer or error of the packet in flight was lost to a full queue: nothing more will come
// for the running request, which fails like any other (its state is reset at the next event).
void FailAfterLostEvent(ObexContext* c, int32_t& before) {
    const int32_t state = c->state;
    // Disconnected, idle, the states at or below disconnected and out-of-range states have no
    // request in flight, so they are left alone.
    if (state <= OBEX_STATE_DISCONNECTED || state == OBEX_STATE_IDLE || state >= kStateCount)
        return;
    CancelTransport(c);
    c->sendPending = 0;
    Report(c, state, OBEX_REASON_FAILED);
    // Setting before to the failed state lets the reset pick disconnected when a connect was lost,
    // and idle otherwise.
    before = state;
    c->state = kFail;
}

}  // namespace

void WorkerMain(ObexContext* c) {
    Worker* w = WorkerOf(c);
    MarkWorkerThread(c);
    // before starts as disconnected, so a failure of the first connect resets to disconnected.
    int32_t before = c->state = OBEX_STATE_DISCONNECTED;
    uint32_t lastActivity = NowMs();
    for (;;) {
        ObexQueueEntry e;
        // While the cancel flag is set, no queued event is handled. The cancel branch below runs
        // first.
        while (CancelFlag(c).load() == 0 && Dequeue(c, e)) {
            if (c->state < 0 || c->state >= kStateCount) {
                // This rule turns a failed connect back into disconnected, and a failure in any
                // other state into idle.
                c->state = (before == OBEX_STATE_DISCONNECTED || before == OBEX_STATE_CONNECTING)
                               ? OBEX_STATE_DISCONNECTED
                               : OBEX_STATE_IDLE;
            }
            // A transport notice only says "still waiting": it is no activity.
            if (e.event != kEvTransportNotice && e.event != kEvIdleTick)
                lastActivity = NowMs();
            if (e.event < 0 || e.event >= kEventCount)
                continue;
            Handler h = kTable.h[e.event][c->state];
            // before keeps the state the handler started from, for the reset rule if the handler
            // returns kFail.
            before = c->state;
            if (h) {
                c->state = h(c, w, c->state, e.data);
            } else if (IsRequest(e.event)) {
                // Nothing else would ever end it for the caller.
                Report(c, c->state, OBEX_REASON_DROPPED);
            }
        }
        // This runs only after the queue is drained, so an answer already queued is handled before
        // the request is failed.
        if (CancelFlag(c).load() == 0 && w->lostTransportEvent.exchange(false))
            FailAfterLostEvent(c, before);

        uint32_t idle = NowMs() - lastActivity;
        // This is the time left until the next idle tick: with idleTickMs 100 and 30 ms idle the
        // wait is 70, and with 120 ms idle it is 0.
        int wait = idle >= static_cast<uint32_t>(w->idleTickMs)
                       ? 0
                       : w->idleTickMs - static_cast<int>(idle);
        int which =
            WaitAny({EventOf(c->quitEvent), EventOf(c->cancelEvent), EventOf(c->workEvent)}, wait);
        // Index 2 is the work event. It is reset, and the loop drains the queue again.
        if (which == 2) {
            EventOf(c->workEvent)->Reset();
            continue;
        }
        if (which < 0) {
            // Resetting lastActivity spaces idle ticks one period apart while the link stays
            // silent.
            lastActivity = NowMs();
            Enqueue(c, kEvIdleTick, nullptr);
            continue;
        }
        // Cancel or quit.
        if (PipeCancel(c->transport) != 0)
            std::atomic_ref<int32_t>(c->cancelRefused).store(1);
        // Everything queued is discarded, and the lost-event flag is cleared with it, so it cannot
        // fail the next request.
        ClearQueue(c);
        w->lostTransportEvent.store(false);
        c->state = before = OBEX_STATE_DISCONNECTED;
        c->sendPending = 0;
        EventOf(c->cancelEvent)->Reset();
        {
            // The flag is cleared under ackMu before the notify, so a thread waiting on ackCv sees
            // it cleared.
            std::lock_guard lk(w->ackMu);
            CancelFlag(c).store(0);
        }
        w->ackCv.notify_all();
        // Index 0 is quit and leaves the loop. A cancel continues with the next round.
        if (which == 0) {
            EventOf(c->quitEvent)->Reset();
            break;
        }
    }
    {
        std::lock_guard lk(w->ackMu);
        // exited is set under ackMu, so a thread waiting on ackCv reads it consistently after the
        // notify.
        w->exited = true;
    }
    w->ackCv.notify_all();
}

}  // namespace obex
