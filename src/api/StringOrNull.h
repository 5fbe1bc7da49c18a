#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

// A "null written" field: the string, or JSON null when there is none.
inline QJsonValue stringOrNull(const std::optional<QString>& value) {
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}
