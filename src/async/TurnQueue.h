#pragma once

#include "Wakeup.h"

#include <QCoroTask>
#include <deque>
#include <memory>

// Lets one holder through at a time, in the order they asked. Every take() is followed by
// exactly one give() when the holder is done.
class TurnQueue {
public:
    QCoro::Task<void> take();
    void give();

private:
    bool busy_ = false;
    std::deque<std::shared_ptr<Wakeup>> waiting_;
};
