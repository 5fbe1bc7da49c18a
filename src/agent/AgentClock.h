#pragma once

#include "api/TimeForms.h"
#include "async/CancelState.h"

#include <QCoroTask>
#include <chrono>
#include <memory>

// The Agent's only source of time. Waits, windows, the pace and time-outs are measured on the
// monotonic clock, which no change of the system time moves; the wall clock is only for what the
// wire says and for dates in the Messages database.
class AgentClock {
public:
    using Monotonic = std::chrono::steady_clock::time_point;

    virtual ~AgentClock() = default;

    // The current wall-clock time.
    virtual Instant now() const = 0;
    // The current reading of the monotonic clock: only the difference of two readings means anything.
    virtual Monotonic monotonic() const = 0;

    // Waits `duration` on a monotonic clock. Returns false when `cancel` ended the wait early,
    // at once when it was cancelled before; a null cancel state never ends it.
    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration,
                                    std::shared_ptr<CancelState> cancel) = 0;
};
