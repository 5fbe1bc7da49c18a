#pragma once

#include "platform/UpdateFramework.h"

#include <functional>
#include <memory>

// The update framework of a simulated Wickly: the simulation decides when a verified update
// is ready, and offers it through the application's own gate.
class SimUpdateFramework final : public UpdateFramework {
public:
    using Slot = std::shared_ptr<ReadyToInstall>;

    explicit SimUpdateFramework(Slot slot) : slot_(std::move(slot)) {}

    void start(ReadyToInstall readyToInstall) override { *slot_ = std::move(readyToInstall); }

private:
    Slot slot_;
};
