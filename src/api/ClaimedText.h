#pragma once

#include "ClaimedPicture.h"
#include "DecodeError.h"
#include "RawWords.h"

#include <QJsonValue>
#include <QString>
#include <array>
#include <expected>
#include <optional>
#include <utility>

// One text the server handed this Mac to send, under a lease.
struct ClaimedText {
    // "auto" is a C++ keyword, so that case is named `automatic`.
    enum class Service { imessage, sms, automatic };

    QString id;
    QString number;
    QString words;
    Service service = Service::imessage;
    QString leaseId;
    std::optional<ClaimedPicture> picture;

    static std::expected<ClaimedText, DecodeError> fromJson(const QJsonValue& value,
                                                            const QString& path = {});
    bool operator==(const ClaimedText&) const = default;
};

template <>
struct RawWords<ClaimedText::Service> {
    static constexpr std::array table{std::pair{ClaimedText::Service::imessage, "imessage"},
                                      std::pair{ClaimedText::Service::sms, "sms"},
                                      std::pair{ClaimedText::Service::automatic, "auto"}};
};
