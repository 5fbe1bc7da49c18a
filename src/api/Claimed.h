#pragma once

#include "ClaimedText.h"
#include "DecodeError.h"

#include <QJsonValue>
#include <expected>
#include <vector>

// The answer to a claim: the texts to send, in the order to send them.
struct Claimed {
    std::vector<ClaimedText> texts;

    static std::expected<Claimed, DecodeError> fromJson(const QJsonValue& value, const QString& path = {});
    bool operator==(const Claimed&) const = default;
};
