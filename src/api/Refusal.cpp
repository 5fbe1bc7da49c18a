/*
 * Reads a refusal's two optional strings from JSON, or passes on the reader's error when the value
 * can't be opened.
 */
#include "Refusal.h"

#include "JsonObjectReader.h"

std::expected<Refusal, DecodeError> Refusal::fromJson(const QJsonValue& value, const QString& path) {
    auto reader = JsonObjectReader::open(value, path);
    if (!reader) return std::unexpected(reader.error());
    Refusal refusal;
    refusal.error = reader->optionalString(QStringLiteral("error"));
    refusal.code = reader->optionalString(QStringLiteral("code"));
    return reader->finish(std::move(refusal));
}
