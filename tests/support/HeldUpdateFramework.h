#pragma once

#include "platform/UpdateFramework.h"

// An update framework that hands the test its offer of an update, to call when the test says.
class HeldUpdateFramework final : public UpdateFramework {
public:
    explicit HeldUpdateFramework(ReadyToInstall* offer) : offer_(offer) {}
    void start(ReadyToInstall readyToInstall) override { *offer_ = std::move(readyToInstall); }

private:
    ReadyToInstall* offer_;
};
