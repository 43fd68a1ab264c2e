// pipeio: the packet transport between the PC and the dictionary. It moves whole OBEX packets
// over a byte stream (a unix socket, a TCP connection on the loopback interface, or a serial
// tty in raw mode); OBEX packets delimit themselves by the 16-bit big-endian length in their
// bytes 1-2, so nothing is added on the wire.
//
// Where the dictionary is: the endpoint text of pipeio/endpoint.h (SONABRIX_DEVICE, else the
// registry value "Endpoint" of the product's Device key, else the default unix socket).
//
// Each open transport has one I/O thread. Sends and receives are asynchronous: the call
// starts the operation and returns; the outcome arrives through the callback. At most one
// send and one receive may be pending at a time (they may be pending together).
#ifndef PIPEIO_PIPEIO_H
#define PIPEIO_PIPEIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PIPEIO_EXPORT __attribute__((visibility("default")))

// The transport context: a block the caller allocates (inside the device context) and passes
// to every call. Layout on 64-bit Linux, 16 bytes, naturally aligned:
//   offset 0  int32   handle  the device handle, a file descriptor; -1 when closed. The owner
//                             may close it and store -1 when the process must release the
//                             device at once; PipeClose then only tears the rest down.
//   offset 4  uint32  flags   reserved, 0
//   offset 8  uint64  link    the transport's reference to its open link, 0 when none; the
//                             I/O thread works on its own duplicate of the handle, so closing
//                             the handle never pulls a descriptor from under it.
// A zero-filled context is a closed one.
typedef struct PipeContext {
    int32_t handle;
    uint32_t flags;
    uint64_t link;
} PipeContext;

// Callback reasons.
#define PIPE_REASON_DONE 0      // the send or receive completed
#define PIPE_REASON_ERROR (-1)  // I/O error, peer gone, or a packet longer than the capacity
#define PIPE_REASON_IGNORED 1   // never sent by this transport; receivers ignore it
#define PIPE_REASON_PENDING 2   // every 100 ms while the operation is still pending

// Operations named in the callback's second argument.
#define PIPE_OP_SEND 1
#define PIPE_OP_RECEIVE 2

// The packet callback. The original transport passed five 32-bit values, the user pointer
// first and the reason fifth, the three in between unused by the callers. Here the user
// pointer is pointer-sized and the three middle values are filled in for diagnostics:
//   user       the pointer given to PipeSend / PipeReceive
//   operation  PIPE_OP_SEND or PIPE_OP_RECEIVE
//   bytes      bytes moved so far for that operation (the whole packet length on DONE)
//   error      errno of a failure (EMSGSIZE: packet longer than the capacity, EPIPE: peer
//              gone, ETIMEDOUT: the link stalled past its retries), else 0
//   reason     PIPE_REASON_*
// It runs on the transport's I/O thread, or inside PipeSend / PipeReceive when the operation
// completes at once (a packet the socket takes whole, an answer already in), and must only
// record the event and return. It may call PipeCancel.
typedef void (*PipeCallback)(void* user, uint32_t operation, uint32_t bytes, uint32_t error,
                             int32_t reason);

// Fills `context` and connects to the dictionary's endpoint. Returns 0 on success; non-zero
// when the endpoint text is invalid or nothing answers there. It never waits long: a missing
// or refused unix socket or loopback port fails at once, a loopback connect in progress is
// given 500 ms. The caller polls it again later.
PIPEIO_EXPORT int32_t PipeOpen(PipeContext* context);

// Closes the link: the I/O thread ends, pending operations end without a callback, the handle
// is closed unless it already is -1, and the context is left zeroed with handle -1. Accepts a
// context that was never opened, was closed already, or whose handle the owner closed and set
// to -1. Result 0 (callers ignore it). Must not be called from the callback.
PIPEIO_EXPORT int32_t PipeClose(PipeContext* context);

// Retry settings of the link (the device defaults are 1000 ms, 0xFF, 300 ms):
//   ioTimeoutMs   how long a started packet may make no progress: a send whose bytes the peer
//                 does not take, or a receive whose packet has begun but stopped arriving.
//                 Waiting for the first byte of an answer is not limited here (the OBEX
//                 client's answer time-out covers that). 0 = no stall detection.
//   retries       how many stalls are waited out before the operation fails with -1
//                 (error ETIMEDOUT) and the link is marked broken, since half a packet
//                 cannot be taken back; 0xFF = never give up.
//   retryDelayMs  extra grace added after each stall before the next one is counted.
// Returns 0, non-zero for a context that is not open.
PIPEIO_EXPORT int32_t PipeConfigure(PipeContext* context, uint32_t ioTimeoutMs, uint8_t retries,
                                    uint32_t retryDelayMs);

// Starts writing `length` bytes (one packet; copied, so the caller may reuse `packet` at
// once). The callback gets DONE when every byte has been written to the stream. Returns 0
// when started; non-zero (nothing follows) for a bad argument, a context that is not open, a
// link that broke earlier (peer gone, I/O error), or a send already pending.
PIPEIO_EXPORT int32_t PipeSend(PipeContext* context, const uint8_t* packet, uint32_t length,
                               PipeCallback callback, void* user);

// Starts reading one packet into `buffer` (`capacity` bytes, at least 3). The callback gets
// DONE once the whole packet, as long as its length field says, is in the buffer, and ERROR
// (EMSGSIZE) as soon as the length field exceeds the capacity; the rest of such a packet is
// read and dropped, so the next receive starts at the next packet. The buffer is written only
// right before the DONE callback. Bytes that arrive while no receive is pending are kept (up
// to one whole packet, then reading pauses) and go to the next receive, as they would have
// waited in the stream. Returns 0 when started; non-zero as for PipeSend.
PIPEIO_EXPORT int32_t PipeReceive(PipeContext* context, uint8_t* buffer, uint32_t capacity,
                                  PipeCallback callback, void* user);

// Cancels the pending send and receive. When it returns, no callback of them will come any
// more (one that was already running has finished). The stream stays framed: a send that had
// written part of its packet still writes the rest (without a callback) before any later
// send, and a packet that had begun to arrive for the cancelled receive is read to its end
// and dropped. Returns 0; non-zero for a context that is not open.
PIPEIO_EXPORT int32_t PipeCancel(PipeContext* context);

#ifdef __cplusplus
}
#endif

#endif  // PIPEIO_PIPEIO_H
