#pragma once

#include <QByteArray>
#include <QVariant>
#include <optional>

// Apple's property lists in their XML form: a bundle's Info.plist, a LaunchAgent's definition.
// Values map onto QVariant: dict to QVariantMap, array to QVariantList, string to QString,
// integer to qint64, real to double, true and false to bool, data to QByteArray and date to a
// QDateTime in UTC. The binary form is not read.
struct PropertyList {
    // Deeper nesting than this is refused rather than followed.
    static constexpr int maxDepth = 64;

    // The document's one value; none unless it is a well-formed plist element holding exactly
    // one value, with keys unique within each dict.
    static std::optional<QVariant> read(const QByteArray& document);
    // The document for `value`: a map, a list or a string list, a string, a bool, an integer or a
    // double, nested as deep as needed. Other types are written as empty strings.
    static QByteArray write(const QVariant& value);
};
