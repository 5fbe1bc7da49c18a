#pragma once

#include "APIError.h"
#include "async/Result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <optional>

// What came back for one request: the HTTP status and the body, whatever the status.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

// How the API client reaches Quillo's server: one JSON POST under the client's base, with the
// device token as its bearer when there is one. The live transport speaks HTTP; the
// simulation's stands in for the server and the network between. No answer at all (the
// server unreachable, the deadline passed) is an APIError with status 0.
class APITransport {
public:
    virtual ~APITransport() = default;
    virtual QCoro::Task<Result<HttpAnswer, APIError>> post(QString path, QJsonObject body,
                                                           std::optional<QString> token) = 0;
};
