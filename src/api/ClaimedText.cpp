/*
 * Decodes one text to send; everything but the picture is required.
 */
#include "ClaimedText.h"

#include "JsonObjectReader.h"

std::expected<ClaimedText, DecodeError> ClaimedText::fromJson(const QJsonValue& value, const QString& path) {
    auto reader = JsonObjectReader::open(value, path);
    if (!reader) return std::unexpected(reader.error());
    ClaimedText text;
    text.id = reader->string(QStringLiteral("id"));
    text.number = reader->string(QStringLiteral("number"));
    text.words = reader->string(QStringLiteral("words"));
    // An unknown word fails the text, so the default `imessage` never stands in for it.
    text.service = reader->word<Service>(QStringLiteral("service"));
    text.leaseId = reader->string(QStringLiteral("leaseId"));
    // A malformed picture fails the text too.
    text.picture = reader->optionalRecord<ClaimedPicture>(QStringLiteral("picture"));
    return reader->finish(std::move(text));
}
