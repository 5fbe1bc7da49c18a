#pragma once

#include "api/CheckInAnswer.h"

#include <gtest/gtest.h>
#include <QJsonDocument>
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

// The plain check-in answer with the given keys set or replaced, as the client reads it; a
// change the client cannot read fails the test.
inline CheckInAnswer checkInAnswerWith(const QJsonObject& changes) {
    const auto answer = CheckInAnswer::fromJson(with(plainCheckInAnswer(), changes));
    EXPECT_TRUE(answer) << QJsonDocument(changes).toJson().toStdString();
    return answer.value_or(CheckInAnswer{});
}
