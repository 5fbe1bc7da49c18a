#pragma once

#include "DecodeError.h"

#include <QJsonValue>
#include <QString>
#include <expected>
#include <optional>

// The body of an answer outside 200-299: a sentence for the user and a reason word.
struct Refusal {
    std::optional<QString> error;
    std::optional<QString> code;

    static std::expected<Refusal, DecodeError> fromJson(const QJsonValue& value, const QString& path = {});
    bool operator==(const Refusal&) const = default;
};
