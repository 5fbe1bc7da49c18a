#include "EventLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QElapsedTimer elapsed;
    elapsed.start();
    // Wakes the loop now and then so that the limit is noticed while nothing else happens.
    QTimer heartbeat;
    heartbeat.start(std::chrono::milliseconds(10));
    QEventLoop loop;
    while (!done()) {
        if (elapsed.elapsed() > limit.count()) return false;
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void settle() {
    for (int round = 0; round < 100; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}
