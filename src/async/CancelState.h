#pragma once

#include <cstddef>
#include <functional>
#include <map>

// The cancel flag of one task. Cancelling is cooperative: it calls every registered waker
// once, and a waker registered after the cancel is called at once.
class CancelState {
public:
    using WakerId = std::size_t;

    void cancel();
    bool isCancelled() const { return cancelled_; }

    WakerId onCancel(std::function<void()> waker);
    void forget(WakerId id);

private:
    bool cancelled_ = false;
    WakerId nextId_ = 0;
    std::map<WakerId, std::function<void()>> wakers_;
};
