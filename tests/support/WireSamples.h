#pragma once

#include <QJsonObject>

// The smallest check-in answer the wire rules accept: nothing paused, held, ready or copied.
inline QJsonObject plainCheckInAnswer() {
    return QJsonObject{
        {QStringLiteral("paused"), false},
        {QStringLiteral("held"), false},
        {QStringLiteral("copying"), false},
        {QStringLiteral("ready"), 0},
        {QStringLiteral("menu"),
         QJsonObject{{QStringLiteral("headline"), QStringLiteral("Ready to send")},
                     {QStringLiteral("today"), QStringLiteral("Nothing sent yet today")},
                     {QStringLiteral("needsYou"), false}}},
    };
}

// `base` with the given keys set or replaced.
inline QJsonObject with(QJsonObject base, const QJsonObject& changes) {
    for (auto it = changes.begin(); it != changes.end(); ++it)
        base.insert(it.key(), it.value());
    return base;
}
