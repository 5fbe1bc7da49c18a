#pragma once

#include "PictureReport.h"
#include "RawWords.h"
#include "SendService.h"
#include "TimeForms.h"

#include <QJsonObject>
#include <QString>
#include <array>
#include <optional>
#include <utility>

// The report on one claimed text.
struct Report {
    enum class Outcome { sent, failed, notIMessage, returned };

    QString leaseId;
    Outcome outcome = Outcome::failed;
    std::optional<QString> guid;
    std::optional<SendService> service;
    std::optional<QString> reason;
    Instant at;
    std::optional<PictureReport> picture;

    QJsonObject toJson() const;
    bool operator==(const Report&) const = default;
};

template <>
struct RawWords<Report::Outcome> {
    static constexpr std::array table{std::pair{Report::Outcome::sent, "sent"},
                                      std::pair{Report::Outcome::failed, "failed"},
                                      std::pair{Report::Outcome::notIMessage, "not-imessage"},
                                      std::pair{Report::Outcome::returned, "returned"}};
};
