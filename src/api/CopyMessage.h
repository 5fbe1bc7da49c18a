#pragma once

#include "TimeForms.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// One message of a conversation with a known contact, as copied to the server.
struct CopyMessage {
    QString guid;
    QString chatGuid;
    QStringList handles;
    std::optional<QString> from;
    bool fromMe = false;
    Instant at;
    std::optional<QString> words;
    bool picture = false;

    QJsonObject toJson() const;
    bool operator==(const CopyMessage&) const = default;
};
