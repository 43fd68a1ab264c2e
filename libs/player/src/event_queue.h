// The player's event thread: events are queued by whoever notices them and delivered to the
// sink one at a time, in order, with no player lock held.
#ifndef PLAYER_EVENT_QUEUE_H
#define PLAYER_EVENT_QUEUE_H

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "player/player.h"

namespace player::internal {

class EventQueue {
  public:
    EventQueue();
    // Drops what is still queued and ends the thread; no event is delivered afterwards.
    ~EventQueue();

    void Post(std::function<void(PlayerEvents&)> event);
    // See MediaPlayer::SetEventSink.
    void SetSink(PlayerEvents* sink);
    // Waits until everything posted so far was delivered (or dropped for want of a sink).
    void Drain();

  private:
    void Run();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void(PlayerEvents&)>> queue_;
    PlayerEvents* sink_ = nullptr;
    bool delivering_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace player::internal

#endif  // PLAYER_EVENT_QUEUE_H
