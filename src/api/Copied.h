#pragma once

#include "DecodeError.h"

#include <QJsonValue>
#include <expected>

// The server's answer to a copy upload: the copy position it has recorded.
struct Copied {
    qint64 watermark = 0;

    static std::expected<Copied, DecodeError> fromJson(const QJsonValue& value, const QString& path = {});
    bool operator==(const Copied&) const = default;
};
