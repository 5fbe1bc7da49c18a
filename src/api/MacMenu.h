#pragma once

#include "DecodeError.h"

#include <QJsonValue>
#include <QString>
#include <expected>
#include <optional>

// What the menu-bar panel shows, as the server words it.
struct MacMenu {
    // The next text due to go out. `at` is kept as the server wrote it (a received time).
    struct Next {
        QString at;
        QString name;
        QString from;
        QString words;

        static std::expected<Next, DecodeError> fromJson(const QJsonValue& value, const QString& path = {});
        bool operator==(const Next&) const = default;
    };

    QString headline;
    std::optional<Next> next;
    QString today;
    bool needsYou = false;

    static std::expected<MacMenu, DecodeError> fromJson(const QJsonValue& value, const QString& path = {});
    bool operator==(const MacMenu&) const = default;
};
