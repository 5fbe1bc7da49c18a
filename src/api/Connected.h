#pragma once

#include "DecodeError.h"

#include <QJsonValue>
#include <QString>
#include <expected>

// The answer to pairing: the device token this Mac keeps, and the server's id for it.
struct Connected {
    QString token;
    QString deviceId;

    static std::expected<Connected, DecodeError> fromJson(const QJsonValue& value, const QString& path = {});
    bool operator==(const Connected&) const = default;
};
