/*
 * Writes a report as a JSON object and reads it back. Lease, outcome and time are written in every
 * case, the other fields only when set. Reading lets the reader judge the fields first and parses
 * the time last.
 */
#include "Report.h"

#include "JsonObjectReader.h"

QJsonObject Report::toJson() const {
    // `at` keeps whole seconds only: 15:06:07.9 is written as 15:06:07.
    QJsonObject object{{QStringLiteral("leaseId"), leaseId},
                       {QStringLiteral("outcome"), rawWord(outcome)},
                       {QStringLiteral("at"), sentTimeText(at)}};
    if (guid) object.insert(QStringLiteral("guid"), *guid);
    if (service) object.insert(QStringLiteral("service"), rawWord(*service));
    if (reason) object.insert(QStringLiteral("reason"), *reason);
    if (picture) object.insert(QStringLiteral("picture"), picture->toJson());
    return object;
}

std::expected<Report, DecodeError> Report::fromJson(const QJsonValue& value, const QString& path) {
    auto reader = JsonObjectReader::open(value, path);
    if (!reader) return std::unexpected(reader.error());
    Report report;
    report.leaseId = reader->string(QStringLiteral("leaseId"));
    report.outcome = reader->word<Outcome>(QStringLiteral("outcome"));
    report.guid = reader->optionalString(QStringLiteral("guid"));
    report.service = reader->optionalWord<SendService>(QStringLiteral("service"));
    report.reason = reader->optionalString(QStringLiteral("reason"));
    // Kept as text until finish() has passed, so the reader's own error about the fields comes
    // before "at is not a time".
    const QString at = reader->string(QStringLiteral("at"));
    report.picture = reader->optionalRecord<PictureReport>(QStringLiteral("picture"));
    auto read = reader->finish(std::move(report));
    if (!read) return read;
    const auto time = receivedTime(at);
    if (!time) return std::unexpected(DecodeError{QStringLiteral("at is not a time")});
    read->at = *time;
    return read;
}
