/*
 * Keeps the look as compact JSON bytes under one settings key and reads it back.
 */
#include "LookStorage.h"

#include <QJsonDocument>
#include <QSettings>

namespace {

const QString key = QStringLiteral("QuilloForMacLook");

}  // namespace

LookChoice loadLook(const QSettings& defaults) {
    const QVariant stored = defaults.value(key);
    if (!stored.isValid()) return LookChoice{};
    const QJsonDocument document = QJsonDocument::fromJson(stored.toByteArray());
    // Bytes that do not parse, or that hold an array, reach fromJson as a null value; whatever it
    // rejects becomes the default look.
    return LookChoice::fromJson(document.isObject() ? QJsonValue(document.object()) : QJsonValue())
        .value_or(LookChoice{});
}

void saveLook(QSettings& defaults, const LookChoice& look) {
    defaults.setValue(key, QJsonDocument(look.toJson()).toJson(QJsonDocument::Compact));
}
