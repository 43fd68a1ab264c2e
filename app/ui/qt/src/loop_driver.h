// The platform loop driver of the GUI thread: a thread with nothing queued waits in Qt's event
// dispatcher, so Qt's events (painting, input, sockets) flow while the platform loops wait.
#pragma once

#include <atomic>

#include "platform/messages.h"

class QAbstractEventDispatcher;

namespace sonabrix::qtui {

class QtLoopDriver final : public plat::LoopDriver {
  public:
    // `dispatcher` belongs to the calling thread, the one whose queue this driver serves.
    explicit QtLoopDriver(QAbstractEventDispatcher* dispatcher) : dispatcher_(dispatcher) {}

    void WaitForWork(std::optional<std::chrono::milliseconds> timeout) override;
    void Wake() override;

    // True while the platform loop waits inside Qt (so Qt code running now is not inside a
    // Qt loop of its own).
    bool Waiting() const { return depth_ > 0; }

  private:
    QAbstractEventDispatcher* dispatcher_;
    std::atomic<bool> woken_{false};
    int depth_ = 0;
};

}  // namespace sonabrix::qtui
