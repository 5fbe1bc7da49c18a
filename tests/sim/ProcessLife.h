#pragma once

#include "async/CancelState.h"

#include <memory>

// Whether one launch of Wickly still runs. Everything the process reaches the world through
// asks it first: once the process has ended, by a crash or by closing, nothing more of it
// reaches the world, and every wait of the process ends at once.
class ProcessLife {
public:
    bool alive() const { return !death_->isCancelled(); }
    void end() { death_->cancel(); }
    const std::shared_ptr<CancelState>& death() const { return death_; }

private:
    std::shared_ptr<CancelState> death_ = std::make_shared<CancelState>();
};
