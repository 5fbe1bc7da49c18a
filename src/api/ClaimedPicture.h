#pragma once

#include "DecodeError.h"

#include <QJsonValue>
#include <QString>
#include <expected>

// A picture to send after a claimed text: where to fetch it, its name and its stated size.
struct ClaimedPicture {
    QString url;
    QString name;
    qint64 bytes = 0;

    static std::expected<ClaimedPicture, DecodeError> fromJson(const QJsonValue& value,
                                                               const QString& path = {});
    bool operator==(const ClaimedPicture&) const = default;
};
