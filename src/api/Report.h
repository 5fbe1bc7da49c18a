/*
 * Carries the result of one claimed text, with an optional nested picture report, as a value that
 * can be written, read back and compared.
 */
#pragma once

#include "DecodeError.h"
#include "PictureReport.h"
#include "RawWords.h"
#include "SendService.h"
#include "TimeForms.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <array>
#include <expected>
#include <optional>
#include <utility>

// The report on one claimed text.
struct Report {
    enum class Outcome { sent, failed, notIMessage, returned };

    QString leaseId;
    // Success has to be set explicitly; a report left untouched says failed.
    Outcome outcome = Outcome::failed;
    std::optional<QString> guid;
    std::optional<SendService> service;
    std::optional<QString> reason;
    // Microseconds in memory, whole seconds in JSON.
    Instant at;
    std::optional<PictureReport> picture;

    QJsonObject toJson() const;
    // Reads what toJson wrote, for reports kept on disk until the server takes them.
    static std::expected<Report, DecodeError> fromJson(const QJsonValue& value, const QString& path = {});
    bool operator==(const Report&) const = default;
};

// The words can differ from the case names, as "not-imessage" does, so add a row for each new case
// instead of deriving its word.
template <>
struct RawWords<Report::Outcome> {
    static constexpr std::array table{std::pair{Report::Outcome::sent, "sent"},
                                      std::pair{Report::Outcome::failed, "failed"},
                                      std::pair{Report::Outcome::notIMessage, "not-imessage"},
                                      std::pair{Report::Outcome::returned, "returned"}};
};
