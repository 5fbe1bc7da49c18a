#pragma once

#include "WireFault.h"

#include <QDateTime>
#include <QJsonObject>
#include <expected>
#include <optional>

// A report on one claimed text as the Mac sends it, read strictly.
struct ReportBody {
    QString leaseId;
    QString outcome;
    std::optional<QString> guid;
    std::optional<QString> service;
    std::optional<QString> reason;
    QDateTime at;
    std::optional<QJsonObject> picture;  // outcome, guid, reason as they came

    static std::expected<ReportBody, WireFault> read(const QByteArray& body);
};
