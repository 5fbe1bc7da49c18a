/*
 * Passes each post on to the simulated Quillo together with the process's clock, which times the
 * exchange.
 */
#include "SimulatedTransport.h"

#include "SimulatedQuillo.h"

QCoro::Task<Result<HttpAnswer, APIError>> SimulatedTransport::post(QString path, QJsonObject body,
                                                                   std::optional<QString> token) {
    return quillo_->exchange(std::move(path), std::move(body), std::move(token), processClock_);
}
