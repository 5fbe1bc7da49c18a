#pragma once

#include "api/TimeForms.h"
#include "async/CancelState.h"

#include <QCoroTask>
#include <chrono>
#include <memory>

// The Agent's only source of time.
class AgentClock {
public:
    virtual ~AgentClock() = default;

    // The current wall-clock time.
    virtual Instant now() const = 0;

    // Waits `duration` on a monotonic clock. Returns false when `cancel` ended the wait early,
    // at once when it was cancelled before; a null cancel state never ends it.
    virtual QCoro::Task<bool> sleep(std::chrono::milliseconds duration,
                                    std::shared_ptr<CancelState> cancel) = 0;
};
