#include "manual_event.h"

#include <chrono>

namespace obex {

void ManualEvent::Set() {
    {
        std::lock_guard lk(group_->mu);
        set_ = true;
    }
    group_->cv.notify_all();
}

void ManualEvent::Reset() {
    std::lock_guard lk(group_->mu);
    set_ = false;
}

int WaitAny(std::initializer_list<ManualEvent*> events, int timeoutMs) {
    EventGroup& g = (*events.begin())->group();
    auto first = [&] {
        int i = 0;
        for (const ManualEvent* e : events) {
            if (e->set_)
                return i;
            ++i;
        }
        return -1;
    };
    std::unique_lock lk(g.mu);
    if (timeoutMs < 0) {
        g.cv.wait(lk, [&] { return first() >= 0; });
    } else {
        g.cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return first() >= 0; });
    }
    return first();
}

}  // namespace obex
