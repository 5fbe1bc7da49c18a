/*
 * Decodes a check-in's answer from JSON, all or nothing. Each record opens a reader on its object,
 * reads its fields in turn and lets `finish` return either the filled record or the first failure.
 * A nested record gets its own reader, and its failure becomes the outer one's, so one bad limit
 * rejects the whole answer.
 */
#include "CheckInAnswer.h"

#include "JsonObjectReader.h"

std::expected<CheckInAnswer::Limits, DecodeError> CheckInAnswer::Limits::fromJson(const QJsonValue& value,
                                                                                  const QString& path) {
    auto reader = JsonObjectReader::open(value, path);
    if (!reader) return std::unexpected(reader.error());
    Limits limits;
    limits.dailyLimit = reader->integer(QStringLiteral("dailyLimit"));
    limits.paceSeconds = reader->integer(QStringLiteral("paceSeconds"));
    return reader->finish(std::move(limits));
}

std::expected<CheckInAnswer::Contacts, DecodeError> CheckInAnswer::Contacts::fromJson(const QJsonValue& value,
                                                                                      const QString& path) {
    auto reader = JsonObjectReader::open(value, path);
    if (!reader) return std::unexpected(reader.error());
    Contacts contacts;
    contacts.version = reader->string(QStringLiteral("version"));
    contacts.salt = reader->string(QStringLiteral("salt"));
    // One element that is not a string fails the list: in a check-in, a number in second place
    // gives "contacts.hashes [1] is not a string".
    contacts.hashes = reader->strings(QStringLiteral("hashes"));
    return reader->finish(std::move(contacts));
}

std::expected<CheckInAnswer, DecodeError> CheckInAnswer::fromJson(const QJsonValue& value,
                                                                  const QString& path) {
    auto reader = JsonObjectReader::open(value, path);
    if (!reader) return std::unexpected(reader.error());
    CheckInAnswer answer;
    answer.paused = reader->boolean(QStringLiteral("paused"));
    answer.pausedUntil = reader->optionalString(QStringLiteral("pausedUntil"));
    answer.held = reader->boolean(QStringLiteral("held"));
    // Absent or null means no limits, but an object that is there must hold both numbers.
    answer.limits = reader->optionalRecord<Limits>(QStringLiteral("limits"));
    answer.copying = reader->boolean(QStringLiteral("copying"));
    answer.copyFrom = reader->optionalInteger(QStringLiteral("copyFrom"));
    answer.copySince = reader->optionalString(QStringLiteral("copySince"));
    answer.ready = reader->integer(QStringLiteral("ready"));
    answer.contacts = reader->optionalRecord<Contacts>(QStringLiteral("contacts"));
    answer.windowCode = reader->optionalString(QStringLiteral("windowCode"));
    // The menu is the one nested record that must be there; a missing or null one fails the
    // answer.
    answer.menu = reader->record<MacMenu>(QStringLiteral("menu"));
    // Unknown words inside fall back to defaults, yet a value that is not an object still fails
    // the answer.
    answer.appearance = reader->optionalRecord<LookChoice>(QStringLiteral("appearance"));
    answer.checkInSeconds = reader->optionalInteger(QStringLiteral("checkInSeconds"));
    return reader->finish(std::move(answer));
}
