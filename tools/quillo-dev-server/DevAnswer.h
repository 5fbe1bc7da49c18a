#pragma once

#include "WireFault.h"

#include <QByteArray>
#include <QJsonValue>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// One answer of the server: status, body and headers, and, when the request broke the wire
// format, the fault to count.
struct DevAnswer {
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
    std::vector<std::pair<std::string, std::string>> headers = {};
    std::optional<WireFault> violation = {};

    // {"data": value} with status 200: every successful answer of the Mac's API.
    static DevAnswer data(const QJsonValue& value);
    // Plain JSON, for the dev API.
    static DevAnswer json(const QJsonValue& value, int status = 200);
    // The refusal form the Mac reads: {"error": message, "code": code}.
    static DevAnswer refusal(int status, const QString& code, const QString& message);
    // A 422 refusal naming the fault, counted as a violation.
    static DevAnswer broken(const WireFault& fault);
    static DevAnswer redirect(const QString& location);
    static DevAnswer html(const QString& page, int status = 200);
};
