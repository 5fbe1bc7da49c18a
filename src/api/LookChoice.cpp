/*
 * Reads and writes the look without `JsonObjectReader`, because here a bad field must not fail the
 * record.
 */
#include "LookChoice.h"

std::expected<LookChoice, DecodeError> LookChoice::fromJson(const QJsonValue& value, const QString& path) {
    if (!value.isObject()) {
        return std::unexpected(DecodeError{(path.isEmpty() ? QStringLiteral("the look") : path) +
                                           QStringLiteral(" is not a JSON object")});
    }
    const QJsonObject object = value.toObject();
    LookChoice look;
    // A missing key or a value that is not a string turns into an empty string, which matches no
    // word in the table, so it ends as `light` just as "sepia" would.
    look.appearance =
        fromRawWord<Mode>(object.value(QStringLiteral("appearance")).toString()).value_or(Mode::light);
    look.darkLook = fromRawWord<DarkLook>(object.value(QStringLiteral("darkLook")).toString())
                        .value_or(DarkLook::midnight);
    return look;
}

QJsonObject LookChoice::toJson() const {
    return QJsonObject{{QStringLiteral("appearance"), rawWord(appearance)},
                       {QStringLiteral("darkLook"), rawWord(darkLook)}};
}
