#pragma once

#include "AgentClock.h"

// The live clock: the system time, and timers on the monotonic clock.
class SystemClock final : public AgentClock {
public:
    Instant now() const override;
    Monotonic monotonic() const override { return std::chrono::steady_clock::now(); }
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, std::shared_ptr<CancelState> cancel) override;
};
