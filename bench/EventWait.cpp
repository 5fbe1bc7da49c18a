/*
 * Waits by running a nested event loop that a timer or a quit signal ends, after which the
 * condition is looked at again.
 */
#include "EventWait.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

EventWait::EventWait() {
    QObject::connect(&signals_, &QuitSignals::quitRequested, [this] { interrupted_ = true; });
}

bool EventWait::pause(std::chrono::milliseconds duration) {
    return until(duration, [] { return false; }) || !interrupted_;
}

// Asks `done` before the deadline, so a zero limit still gets one look. The last tick is
// shortened: a limit of 250 ms looks at about 0, 100, 200 and 250 ms.
bool EventWait::until(std::chrono::milliseconds limit, const std::function<bool()>& done,
                      std::chrono::milliseconds interval) {
    const QDeadlineTimer deadline(limit);
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&signals_, &QuitSignals::quitRequested, &loop, &QEventLoop::quit);
    while (!interrupted_) {
        if (done()) return true;
        if (deadline.hasExpired()) return false;
        tick.start(std::min(interval, std::chrono::milliseconds{deadline.remainingTime()}));
        loop.exec();
    }
    return false;
}
