/*
 * Builds the JSON body of a check-in, passing the three descriptive texts through length limits of
 * 40, 40 and 80.
 */
#include "CheckIn.h"

#include "StringOrNull.h"
#include "TextCut.h"

#include <QJsonArray>

QJsonObject CheckIn::toJson() const {
    QJsonObject object{
        {QStringLiteral("appVersion"), firstCharacters(appVersion, 40)},
        {QStringLiteral("macosVersion"), firstCharacters(macosVersion, 40)},
        {QStringLiteral("name"), firstCharacters(name, 80)},
        {QStringLiteral("number"), stringOrNull(number)},
        {QStringLiteral("checks"), checks.toJson()},
        {QStringLiteral("contactsVersion"), stringOrNull(contactsVersion)},
        {QStringLiteral("pictures"), pictures},
    };
    // Without a value the key is left out altogether, while a set but empty `delivered` is still
    // sent, as an empty array.
    if (wantWindowCode) object.insert(QStringLiteral("wantWindowCode"), *wantWindowCode);
    if (delivered) object.insert(QStringLiteral("delivered"), QJsonArray::fromStringList(*delivered));
    return object;
}
