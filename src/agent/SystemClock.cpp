/*
 * Reads the system time, and suspends a coroutine until its timer fires (true) or its cancel state
 * is cancelled (false), whichever wakes it first.
 */
#include "SystemClock.h"

#include "async/Wakeup.h"

#include <QTimer>

Instant SystemClock::now() const {
    return std::chrono::time_point_cast<Instant::duration>(std::chrono::system_clock::now());
}

QCoro::Task<bool> SystemClock::sleep(std::chrono::milliseconds duration,
                                     std::shared_ptr<CancelState> cancel) {
    if (cancel && cancel->isCancelled()) co_return false;
    auto wakeup = std::make_shared<Wakeup>();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [wakeup] { wakeup->wake(true); });
    timer.start(std::max(duration, std::chrono::milliseconds(0)));
    const auto waker = cancel ? cancel->onCancel([wakeup] { wakeup->wake(false); }) : 0;
    const bool finished = co_await wakeup->wait();
    // Withdrawn whichever way the wait ended, so that a cancel state outliving this sleep doesn't
    // go on holding its waker.
    if (cancel) cancel->forget(waker);
    co_return finished;
}
