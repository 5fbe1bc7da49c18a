#pragma once

#include "DecodeError.h"

#include <QJsonValue>
#include <QString>
#include <expected>
#include <optional>

// The server's answer to a report; `held` stops the rest of the batch.
struct ReportAnswer {
    std::optional<QString> state;
    std::optional<bool> held;

    static std::expected<ReportAnswer, DecodeError> fromJson(const QJsonValue& value,
                                                             const QString& path = {});
    bool operator==(const ReportAnswer&) const = default;
};
