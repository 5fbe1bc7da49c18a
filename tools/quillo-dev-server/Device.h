#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

// A Mac connected to the account: its token, what it last said about itself, and how far it
// has copied its conversations.
struct Device {
    QString id;
    QString name;  // as the pairing page received it
    QString token;
    QDateTime lastSeen;
    QJsonObject lastCheckIn;  // the facts of the last check-in, without `delivered`
    int checkIns = 0;
    int pagesServed = 0;  // main-window pages served to this Mac's sessions
    std::optional<qint64> copyWatermark;
    int copied = 0;  // messages taken from this Mac

    QJsonObject toJson() const;
};
