#pragma once

#include <QString>
#include <QStringList>
#include <expected>

// Writes a realistic large Messages database: many chats and handles, about 40% of messages
// with only an attributed body, some pictures, reactions and group events, dates in
// nanoseconds, and at the end one just-sent text with a picture to `probeHandle`.
struct ChatDbGenerator {
    qint64 messages = 1'000'000;
    int chats = 2'000;
    int handles = 5'000;
    quint64 seed = 20261216;

    static inline const QString probeHandle = QStringLiteral("+15550009999");
    static inline const QString probeWords =
        QStringLiteral("Your rate is locked \u2014 call me when you\u2019re free.");
    static inline const QString probePicture = QStringLiteral("Q-bench-house.jpg");

    // The newest time in the database, in Unix seconds.
    qint64 endsAt = 1'765'000'000;

    std::expected<void, QString> write(const QString& path) const;

    // The handles the generator writes, in order: phone numbers, every tenth an e-mail address.
    static QStringList handleNames(int count);
};
