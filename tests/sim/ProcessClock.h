#pragma once

#include "ManualClock.h"
#include "ProcessLife.h"
#include "agent/AgentClock.h"

#include <memory>

// A process's view of the world's clock: its sleeps end on time, when cancelled, or at once
// when the process ends. Its wall clock is the Mac's, which may have been set away from the
// world's time by `macClockStep`; its monotonic clock is the world's.
class ProcessClock final : public AgentClock {
public:
    using Step = std::shared_ptr<const Instant::duration>;

    ProcessClock(std::shared_ptr<ManualClock> world, std::shared_ptr<ProcessLife> life,
                 Step macClockStep = std::make_shared<const Instant::duration>())
        : world_(std::move(world)), life_(std::move(life)), macClockStep_(std::move(macClockStep)) {}

    Instant now() const override { return world_->now() + *macClockStep_; }
    Monotonic monotonic() const override { return world_->monotonic(); }
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, std::shared_ptr<CancelState> cancel) override;

private:
    std::shared_ptr<ManualClock> world_;
    std::shared_ptr<ProcessLife> life_;
    Step macClockStep_;
};
