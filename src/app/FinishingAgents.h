#pragma once

#include "agent/Agent.h"
#include "agent/AgentClock.h"

#include <QCoroTask>
#include <chrono>
#include <memory>
#include <vector>

// The Agents that were stopped in the middle of a tick, kept until they have finished the text
// in hand, so that a quit or an update relaunch never cuts a send short.
class FinishingAgents {
public:
    // The longest a quit or a relaunch waits for them.
    static constexpr std::chrono::seconds longestWait{45};

    // Keeps `agent` until its tick in progress has ended.
    void add(std::shared_ptr<Agent> agent);
    // Whether any of them is still finishing.
    bool any() const;
    // Returns once every one has finished, true; or once `limit` has passed, false.
    QCoro::Task<bool> finished(std::shared_ptr<AgentClock> clock,
                               std::chrono::milliseconds limit = longestWait);

private:
    using Agents = std::vector<std::shared_ptr<Agent>>;

    // Shared with the waits that drop each Agent once it has finished.
    std::shared_ptr<Agents> agents_ = std::make_shared<Agents>();
};
