#pragma once

#include <coroutine>

// Parks one coroutine until something wakes it with a value; only the first wake counts.
// The resumption is posted to the current thread's event loop, so the waker's own stack
// (a timer signal, a cancel) unwinds before the parked coroutine runs on.
class Wakeup {
public:
    bool await_ready() const noexcept { return woken_; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { handle_ = handle; }
    bool await_resume() const noexcept { return value_; }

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
