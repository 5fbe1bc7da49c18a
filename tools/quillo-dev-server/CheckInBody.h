#pragma once

#include "WireFault.h"

#include <QJsonObject>
#include <QStringList>
#include <expected>
#include <optional>

// A check-in as the Mac sends it, read strictly.
struct CheckInBody {
    QString appVersion;
    QString macosVersion;
    QString name;
    std::optional<QString> number;
    QJsonObject checks;  // the six check results as they came
    std::optional<QString> contactsVersion;
    bool wantWindowCode = false;
    QStringList delivered;
    bool pictures = false;

    static std::expected<CheckInBody, WireFault> read(const QByteArray& body);
};
