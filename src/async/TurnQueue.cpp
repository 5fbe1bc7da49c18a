#include "TurnQueue.h"

QCoro::Task<void> TurnQueue::take() {
    if (!busy_) {
        busy_ = true;
        co_return;
    }
    auto waiter = std::make_shared<Wakeup>();
    waiting_.push_back(waiter);
    co_await waiter->wait();  // the turn is handed over with busy_ still set
}

void TurnQueue::give() {
    if (waiting_.empty()) {
        busy_ = false;
        return;
    }
    const auto next = waiting_.front();
    waiting_.pop_front();
    next->wake(true);
}
