/*
 * Decodes the menu texts and, nested in them, the next text due, under the same strict rules for
 * both.
 */
#include "MacMenu.h"

#include "JsonObjectReader.h"

std::expected<MacMenu::Next, DecodeError> MacMenu::Next::fromJson(const QJsonValue& value,
                                                                  const QString& path) {
    auto reader = JsonObjectReader::open(value, path);
    if (!reader) return std::unexpected(reader.error());
    Next next;
    next.at = reader->string(QStringLiteral("at"));
    next.name = reader->string(QStringLiteral("name"));
    next.from = reader->string(QStringLiteral("from"));
    // All four fields are required once `next` is there: in a check-in, one without this key gives
    // "menu.next.words is missing" and fails the whole answer.
    next.words = reader->string(QStringLiteral("words"));
    return reader->finish(std::move(next));
}

std::expected<MacMenu, DecodeError> MacMenu::fromJson(const QJsonValue& value, const QString& path) {
    auto reader = JsonObjectReader::open(value, path);
    if (!reader) return std::unexpected(reader.error());
    MacMenu menu;
    menu.headline = reader->string(QStringLiteral("headline"));
    // Absent or null means that no text is due, which is not an error.
    menu.next = reader->optionalRecord<Next>(QStringLiteral("next"));
    menu.today = reader->string(QStringLiteral("today"));
    menu.needsYou = reader->boolean(QStringLiteral("needsYou"));
    return reader->finish(std::move(menu));
}
