/*
 * Runs one worker thread that takes posted callbacks in order and calls each with the current
 * sink, with the mutex released during the call. delivering_ marks a call in flight, so SetSink
 * and Drain can wait on the shared condition variable until no handler is running.
 */
#include "event_queue.h"

namespace player::internal {

EventQueue::EventQueue() : thread_([this] { Run(); }) {}

EventQueue::~EventQueue() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    cv_.notify_all();
    thread_.join();
}

void EventQueue::Post(std::function<void(PlayerEvents&)> event) {
    {
        std::lock_guard lock(mutex_);
        if (stop_) {
            return;
        }
        queue_.push_back(std::move(event));
    }
    cv_.notify_all();
}

void EventQueue::SetSink(PlayerEvents* sink) {
    std::unique_lock lock(mutex_);
    sink_ = sink;
    if (std::this_thread::get_id() == thread_.get_id()) {
        return;  // from a handler: the running handler is the caller itself
    }
    // After this returns, no handler is still using the previous sink.
    cv_.wait(lock, [this] { return !delivering_; });
}

void EventQueue::Drain() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return stop_ || (queue_.empty() && !delivering_); });
}

void EventQueue::Run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) {
            return;
        }
        // The sink is read under the lock for each event, so a SetSink takes effect from the next
        // event; with no sink set, the event is dropped.
        auto event = std::move(queue_.front());
        queue_.pop_front();
        PlayerEvents* sink = sink_;
        delivering_ = true;
        lock.unlock();
        if (sink != nullptr) {
            event(*sink);
        }
        lock.lock();
        delivering_ = false;
        cv_.notify_all();
    }
}

}  // namespace player::internal
