/*
 * Keeps wakers by id until they are forgotten or a cancel runs them.
 */
#include "async/CancelState.h"

#include <utility>

void CancelState::cancel() {
    if (cancelled_) return;
    cancelled_ = true;
    // The map is emptied first, so a waker may call forget() without disturbing this loop.
    for (auto& [id, waker] : std::exchange(wakers_, {}))
        waker();
}

CancelState::WakerId CancelState::onCancel(std::function<void()> waker) {
    const WakerId id = nextId_++;
    if (cancelled_) {
        waker();
    } else {
        wakers_.emplace(id, std::move(waker));
    }
    return id;
}

void CancelState::forget(WakerId id) {
    wakers_.erase(id);
}
