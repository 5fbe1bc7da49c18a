#pragma once

#include "ClaimedText.h"
#include "DecodeError.h"

#include <QJsonValue>
#include <QStringList>
#include <expected>
#include <vector>

// The answer to a claim: the texts to send, in the order to send them. It is read text by text,
// so that one text this version cannot read (a service word it does not know) holds back none
// of the others.
struct Claimed {
    // A text whose id and lease read but another of its fields did not: it can be reported.
    struct Unreadable {
        QString id;
        QString leaseId;
        QString field;  // the first field that did not read, as a key path within the text

        bool operator==(const Unreadable&) const = default;
    };

    std::vector<ClaimedText> texts;
    std::vector<Unreadable> unreadable;
    // Why each text without a readable id or lease was left out: nothing can be said of it.
    QStringList skipped;

    static std::expected<Claimed, DecodeError> fromJson(const QJsonValue& value, const QString& path = {});
    bool operator==(const Claimed&) const = default;
};
