#pragma once

#include "agent/AgentClock.h"
#include "api/APITransport.h"

#include <memory>

class SimulatedQuillo;

// One Wickly process's way to the simulated Quillo: each post is an exchange with it, waited on
// the process's own clock.
class SimulatedTransport final : public APITransport {
public:
    SimulatedTransport(SimulatedQuillo& quillo, std::shared_ptr<AgentClock> processClock)
        : quillo_(&quillo), processClock_(std::move(processClock)) {}

    QCoro::Task<Result<HttpAnswer, APIError>> post(QString path, QJsonObject body,
                                                   std::optional<QString> token) override;

private:
    SimulatedQuillo* quillo_;
    std::shared_ptr<AgentClock> processClock_;
};
