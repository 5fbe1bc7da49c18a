/*
 * Decodes the answer to pairing; token and id are both required, so a caller gets the two together
 * or an error.
 */
#include "Connected.h"

#include "JsonObjectReader.h"

std::expected<Connected, DecodeError> Connected::fromJson(const QJsonValue& value, const QString& path) {
    auto reader = JsonObjectReader::open(value, path);
    if (!reader) return std::unexpected(reader.error());
    Connected connected;
    connected.token = reader->string(QStringLiteral("token"));
    connected.deviceId = reader->string(QStringLiteral("deviceId"));
    return reader->finish(std::move(connected));
}
