#include "ReaderThread.h"

QThreadPool& ReaderThread::pool() {
    static QThreadPool* const pool = [] {
        auto* threads = new QThreadPool;
        threads->setMaxThreadCount(1);
        return threads;
    }();
    return *pool;
}

bool& ReaderThread::inlined() {
    static bool inlined = false;
    return inlined;
}
