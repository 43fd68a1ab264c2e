// Manual-reset events the worker can wait on together.
//
// Each event is a pipe that holds one byte while the event is signalled. A pipe rather than a
// condition variable or an eventfd: the kernel wakes a pipe's reader as a synchronous hand-off
// (the writer, here the transport's thread, is about to sleep), so the worker runs at once on
// the waker's processor instead of queueing behind other programs on a busy machine.
#ifndef OBEX_MANUAL_EVENT_H
#define OBEX_MANUAL_EVENT_H

#include <atomic>
#include <initializer_list>

namespace obex {

class ManualEvent {
  public:
    ManualEvent();
    ~ManualEvent();
    ManualEvent(const ManualEvent&) = delete;
    ManualEvent& operator=(const ManualEvent&) = delete;

    bool valid() const { return read_ >= 0; }
    // Signalled stays signalled until Reset.
    void Set();
    void Reset();
    int fd() const { return read_; }

  private:
    std::atomic<bool> set_{false};  // a byte is in the pipe or on its way
    int read_ = -1;
    int write_ = -1;
};

// Waits up to `timeoutMs` (-1: no limit) for any of `events`; returns the position of the
// first signalled one in the list (the list gives the priority), or -1 on time-out.
int WaitAny(std::initializer_list<const ManualEvent*> events, int timeoutMs);

}  // namespace obex

#endif  // OBEX_MANUAL_EVENT_H
