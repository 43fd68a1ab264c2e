#include "loop_driver.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QTimer>

namespace sonabrix::qtui {

void QtLoopDriver::WaitForWork(std::optional<std::chrono::milliseconds> timeout) {
    ++depth_;
    if (woken_.exchange(false)) {
        // Something is queued already: let Qt's pending events through without waiting, so
        // a busy platform queue does not starve painting and input.
        QCoreApplication::sendPostedEvents();
        dispatcher_->processEvents(QEventLoop::AllEvents);
    } else {
        // The timer wakes the dispatcher when the next platform timer is due; Wake() wakes it
        // when something is queued.
        QTimer due;
        if (timeout) {
            due.setSingleShot(true);
            due.setTimerType(Qt::PreciseTimer);
            due.start(static_cast<int>(std::max<std::int64_t>(0, timeout->count())));
        }
        if (!woken_.load()) {
            QCoreApplication::sendPostedEvents();
            dispatcher_->processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
        woken_ = false;
    }
    --depth_;
}

void QtLoopDriver::Wake() {
    // Any thread: the dispatcher's wake-up is thread-safe and does not block.
    woken_ = true;
    dispatcher_->wakeUp();
}

}  // namespace sonabrix::qtui
