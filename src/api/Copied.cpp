/*
 * Decodes the recorded copy position; a missing or fractional one is an error, never a silent 0.
 */
#include "Copied.h"

#include "JsonObjectReader.h"

std::expected<Copied, DecodeError> Copied::fromJson(const QJsonValue& value, const QString& path) {
    auto reader = JsonObjectReader::open(value, path);
    if (!reader) return std::unexpected(reader.error());
    Copied copied;
    copied.watermark = reader->integer(QStringLiteral("watermark"));
    return reader->finish(std::move(copied));
}
