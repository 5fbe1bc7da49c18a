/*
 * Decodes the picture nested in a claimed text; all three fields are required.
 */
#include "ClaimedPicture.h"

#include "JsonObjectReader.h"

std::expected<ClaimedPicture, DecodeError> ClaimedPicture::fromJson(const QJsonValue& value,
                                                                    const QString& path) {
    auto reader = JsonObjectReader::open(value, path);
    if (!reader) return std::unexpected(reader.error());
    ClaimedPicture picture;
    picture.url = reader->string(QStringLiteral("url"));
    picture.name = reader->string(QStringLiteral("name"));
    // Any 64-bit integer passes, zero and negatives included; 1.5 or "12" fails the record.
    picture.bytes = reader->integer(QStringLiteral("bytes"));
    return reader->finish(std::move(picture));
}
