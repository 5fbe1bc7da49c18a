#pragma once

#include "platform/LoginItem.h"

// The login item of a simulated Mac: a flag the system never refuses to change.
class SimLoginItem final : public LoginItem {
public:
    bool enabled() const override { return enabled_; }
    bool add() override { return enabled_ = true; }
    bool remove() override {
        enabled_ = false;
        return true;
    }

private:
    bool enabled_ = false;
};
