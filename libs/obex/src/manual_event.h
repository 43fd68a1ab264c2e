// Manual-reset events the worker can wait on together. The events of one client share a
// group (one lock and one condition variable), so that waiting for any of them is one wait.
#ifndef OBEX_MANUAL_EVENT_H
#define OBEX_MANUAL_EVENT_H

#include <condition_variable>
#include <initializer_list>
#include <memory>
#include <mutex>

namespace obex {

struct EventGroup {
    std::mutex mu;
    std::condition_variable cv;
};

class ManualEvent {
  public:
    explicit ManualEvent(std::shared_ptr<EventGroup> group) : group_(std::move(group)) {}
    ManualEvent(const ManualEvent&) = delete;
    ManualEvent& operator=(const ManualEvent&) = delete;

    // Signalled stays signalled until Reset.
    void Set();
    void Reset();
    EventGroup& group() const { return *group_; }

  private:
    friend int WaitAny(std::initializer_list<ManualEvent*> events, int timeoutMs);
    std::shared_ptr<EventGroup> group_;
    bool set_ = false;  // guarded by the group's lock
};

// Waits up to `timeoutMs` (-1: no limit) for any of `events`, which must share one group;
// returns the position of the first signalled one in the list (the list gives the
// priority), or -1 on time-out.
int WaitAny(std::initializer_list<ManualEvent*> events, int timeoutMs);

}  // namespace obex

#endif  // OBEX_MANUAL_EVENT_H
