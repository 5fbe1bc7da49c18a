/*
 * Holds what became of a picture as a comparable value with a JSON form, whose outcome is spelled
 * by the word table at the end.
 */
#pragma once

#include "DecodeError.h"
#include "RawWords.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <array>
#include <expected>
#include <optional>
#include <utility>

// The outcome of the picture part of a claimed text.
struct PictureReport {
    enum class Outcome { sent, failed, unknown };

    // A report built without an outcome claims neither success nor failure.
    Outcome outcome = Outcome::unknown;
    std::optional<QString> guid;
    std::optional<QString> reason;

    QJsonObject toJson() const;
    static std::expected<PictureReport, DecodeError> fromJson(const QJsonValue& value,
                                                              const QString& path = {});
    bool operator==(const PictureReport&) const = default;
};

// A new Outcome needs a row here too: rawWord gives an empty string for a case it can't find.
template <>
struct RawWords<PictureReport::Outcome> {
    static constexpr std::array table{std::pair{PictureReport::Outcome::sent, "sent"},
                                      std::pair{PictureReport::Outcome::failed, "failed"},
                                      std::pair{PictureReport::Outcome::unknown, "unknown"}};
};
