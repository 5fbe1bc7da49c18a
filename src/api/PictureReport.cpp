/*
 * Converts a picture report to JSON and back. Optional fields are left out when unset, and reading
 * gathers all fields through one JsonObjectReader.
 */
#include "PictureReport.h"

#include "JsonObjectReader.h"

QJsonObject PictureReport::toJson() const {
    QJsonObject object{{QStringLiteral("outcome"), rawWord(outcome)}};
    if (guid) object.insert(QStringLiteral("guid"), *guid);
    if (reason) object.insert(QStringLiteral("reason"), *reason);
    return object;
}

std::expected<PictureReport, DecodeError> PictureReport::fromJson(const QJsonValue& value,
                                                                  const QString& path) {
    auto reader = JsonObjectReader::open(value, path);
    if (!reader) return std::unexpected(reader.error());
    PictureReport report;
    report.outcome = reader->word<Outcome>(QStringLiteral("outcome"));
    report.guid = reader->optionalString(QStringLiteral("guid"));
    report.reason = reader->optionalString(QStringLiteral("reason"));
    // finish() gives the verdict on the reads above, so `report` must not be used before it.
    return reader->finish(std::move(report));
}
