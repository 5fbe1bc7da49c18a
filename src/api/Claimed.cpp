/*
 * Decodes the claimed texts in array order; one bad text fails the whole claim, while an empty
 * array gives none.
 */
#include "Claimed.h"

#include "JsonObjectReader.h"

std::expected<Claimed, DecodeError> Claimed::fromJson(const QJsonValue& value, const QString& path) {
    auto reader = JsonObjectReader::open(value, path);
    if (!reader) return std::unexpected(reader.error());
    Claimed claimed;
    claimed.texts = reader->records<ClaimedText>(QStringLiteral("texts"));
    return reader->finish(std::move(claimed));
}
