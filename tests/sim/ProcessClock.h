#pragma once

#include "ManualClock.h"
#include "ProcessLife.h"
#include "agent/AgentClock.h"

#include <memory>

// A process's view of the world's clock: its sleeps end on time, when cancelled, or at once
// when the process ends.
class ProcessClock final : public AgentClock {
public:
    ProcessClock(std::shared_ptr<ManualClock> world, std::shared_ptr<ProcessLife> life)
        : world_(std::move(world)), life_(std::move(life)) {}

    Instant now() const override { return world_->now(); }
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, std::shared_ptr<CancelState> cancel) override;

private:
    std::shared_ptr<ManualClock> world_;
    std::shared_ptr<ProcessLife> life_;
};
