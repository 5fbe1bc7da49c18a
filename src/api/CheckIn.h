#pragma once

#include "Checks.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

// The body of a check-in: what this Mac says about itself and asks of the server.
struct CheckIn {
    QString appVersion;
    QString macosVersion;
    QString name;
    std::optional<QString> number;
    Checks checks;
    std::optional<QString> contactsVersion;
    std::optional<bool> wantWindowCode;
    std::optional<QStringList> delivered;
    bool pictures = true;

    QJsonObject toJson() const;
    bool operator==(const CheckIn&) const = default;
};
