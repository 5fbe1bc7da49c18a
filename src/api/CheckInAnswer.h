#pragma once

#include "DecodeError.h"
#include "LookChoice.h"
#include "MacMenu.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <expected>
#include <optional>

// The server's answer to a check-in: its schedule, what is ready to send and the menu texts.
struct CheckInAnswer {
    struct Limits {
        qint64 dailyLimit = 0;
        qint64 paceSeconds = 0;

        static std::expected<Limits, DecodeError> fromJson(const QJsonValue& value, const QString& path = {});
        bool operator==(const Limits&) const = default;
    };

    // The salted hashes of the server's contacts, identified by `version`.
    struct Contacts {
        QString version;
        QString salt;
        QStringList hashes;

        static std::expected<Contacts, DecodeError> fromJson(const QJsonValue& value,
                                                             const QString& path = {});
        bool operator==(const Contacts&) const = default;
    };

    bool paused = false;
    std::optional<QString> pausedUntil;
    bool held = false;
    std::optional<Limits> limits;
    bool copying = false;
    std::optional<qint64> copyFrom;
    std::optional<QString> copySince;  // a received time, read when copying starts by time
    qint64 ready = 0;
    std::optional<Contacts> contacts;
    std::optional<QString> windowCode;
    MacMenu menu;
    std::optional<LookChoice> appearance;
    std::optional<qint64> checkInSeconds;

    static std::expected<CheckInAnswer, DecodeError> fromJson(const QJsonValue& value,
                                                              const QString& path = {});
    bool operator==(const CheckInAnswer&) const = default;
};
