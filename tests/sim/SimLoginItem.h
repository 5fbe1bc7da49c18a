#pragma once

#include "platform/LoginItem.h"

// The login item of a simulated Mac: a flag the system never refuses to change.
class SimLoginItem final : public LoginItem {
public:
    QCoro::Task<bool> enabled() override { co_return enabled_; }
    QCoro::Task<bool> add() override {
        enabled_ = true;
        co_return true;
    }
    QCoro::Task<bool> remove() override {
        enabled_ = false;
        co_return true;
    }

private:
    bool enabled_ = false;
};
