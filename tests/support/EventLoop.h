#pragma once

#include <QCoroTask>
#include <chrono>
#include <functional>

// Runs the event loop until `done` holds. Returns false when `limit` of real time passed
// first: a safety net so that a broken test fails instead of hanging, never a timing check.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30));

// Handles every event already posted, and those they post in turn, without waiting for more:
// what is left undone afterwards waits on something outside the event loop.
void settle();

// Runs the event loop until `task` has finished, and returns its value.
template <typename T>
T await(QCoro::Task<T>&& task) {
    return QCoro::waitFor(std::move(task));
}
