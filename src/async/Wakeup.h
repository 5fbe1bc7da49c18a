#pragma once

#include <coroutine>

// Parks one coroutine until something wakes it with a value; only the first wake counts.
// The resumption is posted to the current thread's event loop, so the waker's own stack
// (a timer signal, a cancel) unwinds before the parked coroutine runs on.
//
// Await it as `co_await wakeup.wait()`. GCC 12 copies an awaitable that a promise's
// await_transform hands back by reference, so the awaiter only points at the Wakeup, and
// the Wakeup itself cannot be copied.
class Wakeup {
public:
    struct Awaiter {
        Wakeup* wakeup;

        bool await_ready() const noexcept { return wakeup->woken_; }
        void await_suspend(std::coroutine_handle<> handle) const noexcept { wakeup->handle_ = handle; }
        bool await_resume() const noexcept { return wakeup->value_; }
    };

    Wakeup() = default;
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    Awaiter wait() { return Awaiter{this}; }
    void wake(bool value);
    bool woken() const { return woken_; }

private:
    std::coroutine_handle<> handle_;
    bool woken_ = false;
    bool value_ = false;
};

// Lets the event loop run once before the awaiting coroutine goes on.
struct NextTurn {
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) const;
    void await_resume() const noexcept {}
};
