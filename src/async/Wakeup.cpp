/*
 * Resumes coroutines through zero-delay timers; a wake() with nobody parked just stores its value,
 * and a later wait() does not suspend.
 */
#include "async/Wakeup.h"

#include <QTimer>
#include <utility>

namespace {

void resumeOnNextTurn(std::coroutine_handle<> handle) {
    QTimer::singleShot(0, [handle] { handle.resume(); });
}

}  // namespace

void Wakeup::wake(bool value) {
    if (woken_) return;
    woken_ = true;
    value_ = value;
    if (auto handle = std::exchange(handle_, nullptr)) resumeOnNextTurn(handle);
}

void NextTurn::await_suspend(std::coroutine_handle<> handle) const {
    resumeOnNextTurn(handle);
}
