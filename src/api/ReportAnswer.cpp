/*
 * Reads the two optional fields of a report's answer, keeping an absent `held` (nullopt) distinct
 * from a written false, so callers can tell them apart.
 */
#include "ReportAnswer.h"

#include "JsonObjectReader.h"

std::expected<ReportAnswer, DecodeError> ReportAnswer::fromJson(const QJsonValue& value,
                                                                const QString& path) {
    auto reader = JsonObjectReader::open(value, path);
    if (!reader) return std::unexpected(reader.error());
    ReportAnswer answer;
    answer.state = reader->optionalString(QStringLiteral("state"));
    answer.held = reader->optionalBoolean(QStringLiteral("held"));
    return reader->finish(std::move(answer));
}
