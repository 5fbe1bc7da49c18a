#pragma once

#include <QCoreApplication>
#include <QObject>

// Counts every event the application delivers, so that the driver knows when the event loop
// has nothing left to do.
class EventCounter final : public QObject {
public:
    explicit EventCounter(qint64& count) : count_(count) {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~EventCounter() override { QCoreApplication::instance()->removeEventFilter(this); }

    bool eventFilter(QObject*, QEvent*) override {
        ++count_;
        return false;
    }

private:
    qint64& count_;
};
