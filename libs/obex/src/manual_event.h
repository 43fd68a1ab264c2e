// Manual-reset events the worker can wait on together, made of eventfds.
#ifndef OBEX_MANUAL_EVENT_H
#define OBEX_MANUAL_EVENT_H

#include <initializer_list>

namespace obex {

class ManualEvent {
  public:
    ManualEvent();
    ~ManualEvent();
    ManualEvent(const ManualEvent&) = delete;
    ManualEvent& operator=(const ManualEvent&) = delete;

    bool valid() const { return fd_ >= 0; }
    // Signalled stays signalled until Reset.
    void Set();
    void Reset();
    int fd() const { return fd_; }

  private:
    int fd_;
};

// Waits up to `timeoutMs` (-1: no limit) for any of `events`; returns the position of the
// first signalled one in the list (the list gives the priority), or -1 on time-out.
int WaitAny(std::initializer_list<const ManualEvent*> events, int timeoutMs);

}  // namespace obex

#endif  // OBEX_MANUAL_EVENT_H
