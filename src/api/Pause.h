/*
 * Writes a pause choice as JSON, with `until` present even without a choice: "hour", "morning" or
 * null.
 */
#pragma once

#include "PauseFor.h"

#include <QJsonObject>
#include <optional>

// The body of a pause request.
struct Pause {
    std::optional<PauseFor> until;

    QJsonObject toJson() const {
        return QJsonObject{
            {QStringLiteral("until"), until ? QJsonValue(rawWord(*until)) : QJsonValue(QJsonValue::Null)}};
    }
    bool operator==(const Pause&) const = default;
};
