#pragma once

#include "ProcessLife.h"
#include "api/APITransport.h"

#include <functional>
#include <memory>

// A process's way to the server. A request of an ended process never leaves; every request
// that leaves and every answer that comes back is shown to the simulation's watch first.
class ProcessTransport final : public APITransport {
public:
    struct Watch {
        std::function<void(const QString& path, const std::optional<QString>& token)> leaving;
        std::function<void(const QString& path, const std::optional<QString>& token, int status)> answered;
    };

    ProcessTransport(std::shared_ptr<APITransport> network, std::shared_ptr<ProcessLife> life, Watch watch)
        : network_(std::move(network)), life_(std::move(life)), watch_(std::move(watch)) {}

    QCoro::Task<Result<HttpAnswer, APIError>> post(QString path, QJsonObject body,
                                                   std::optional<QString> token) override;

private:
    std::shared_ptr<APITransport> network_;
    std::shared_ptr<ProcessLife> life_;
    Watch watch_;
};
