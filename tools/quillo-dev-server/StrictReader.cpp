/*
 * Wraps one JSON object and checks it key by key. parse() starts from raw bytes and open() from a
 * nested value, whose path then prefixes the fault messages. The getters don't stop at a broken
 * rule: they record it through fail() and return a value that may be empty or unchecked, so a
 * caller can read all its fields in a row. Those values count only once finish(), called last,
 * returns no fault.
 */
#include "StrictReader.h"

#include <unicode/ubrk.h>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

WireFault wireFault(const QString& message) {
    return WireFault{QStringLiteral("WIRE_FORMAT"), message};
}

// The result completes the sentence "key is ...", hence the articles. Undefined leaves the switch
// and becomes "missing".
QString typeName(const QJsonValue& value) {
    switch (value.type()) {
        case QJsonValue::Null:
            return QStringLiteral("null");
        case QJsonValue::Bool:
            return QStringLiteral("a boolean");
        case QJsonValue::Double:
            return QStringLiteral("a number");
        case QJsonValue::String:
            return QStringLiteral("a string");
        case QJsonValue::Array:
            return QStringLiteral("an array");
        case QJsonValue::Object:
            return QStringLiteral("an object");
        case QJsonValue::Undefined:
            break;
    }
    return QStringLiteral("missing");
}

}  // namespace

// Characters as Unicode's text segmentation counts them (extended grapheme clusters).
qsizetype characterCount(const QString& text) {
    // When ICU can't open an iterator, the count falls back to UTF-16 units, which is never less
    // than the number of characters, so a cap can only get stricter.
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(text.utf16()),
                                       static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return text.size();
    qsizetype count = 0;
    // The iterator starts at position 0 and each ubrk_next() moves to the end of one cluster, so
    // the steps are the count: "e" followed by a combining accent is two code units but one step,
    // and an empty text gives 0.
    while (ubrk_next(breaks) != UBRK_DONE)
        ++count;
    ubrk_close(breaks);
    return count;
}

std::expected<StrictReader, WireFault> StrictReader::parse(const QByteArray& body) {
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::unexpected(wireFault(QStringLiteral("the body is not JSON: ") + error.errorString()));
    if (!document.isObject())
        return std::unexpected(wireFault(QStringLiteral("the body is not a JSON object")));
    // The empty path makes top-level keys appear bare in messages.
    return StrictReader(document.object(), {});
}

std::expected<StrictReader, WireFault> StrictReader::open(const QJsonValue& value, const QString& path) {
    if (!value.isObject()) return std::unexpected(wireFault(path + QStringLiteral(" is not a JSON object")));
    return StrictReader(value.toObject(), path);
}

QString StrictReader::pathOf(const QString& key) const {
    // Key "reason" read under path "picture" is named "picture.reason"; at the top level it is
    // just "reason".
    return path_.isEmpty() ? key : path_ + u'.' + key;
}

void StrictReader::fail(const QString& key, const QString& what) {
    // Later faults are dropped, since they may only follow from the first one.
    if (!fault_) fault_ = wireFault(pathOf(key) + u' ' + what);
}

void StrictReader::fail(const WireFault& fault) {
    if (!fault_) fault_ = fault;
}

// Records a missing or null key but still returns the value, so the getters test for both again
// and leave quietly with their fallback.
QJsonValue StrictReader::required(const QString& key) {
    const QJsonValue value = object_.value(key);
    if (value.isUndefined())
        fail(key, QStringLiteral("is missing"));
    else if (value.isNull())
        fail(key, QStringLiteral("is null"));
    return value;
}

QString StrictReader::string(const QString& key, qsizetype mostCharacters) {
    const QJsonValue value = required(key);
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isString())
        return fail(key, QStringLiteral("is ") + typeName(value) + QStringLiteral(", not a string")),
               QString();
    const QString text = value.toString();
    // A text over the cap is still returned; only the recorded fault tells the caller that it
    // broke the rule.
    if (mostCharacters >= 0 && characterCount(text) > mostCharacters)
        fail(key, QStringLiteral("is longer than %1 characters").arg(mostCharacters));
    return text;
}

bool StrictReader::boolean(const QString& key) {
    const QJsonValue value = required(key);
    if (value.isUndefined() || value.isNull()) return false;
    if (!value.isBool())
        return fail(key, QStringLiteral("is ") + typeName(value) + QStringLiteral(", not a boolean")), false;
    return value.toBool();
}

qint64 StrictReader::integer(const QString& key) {
    const QJsonValue value = required(key);
    if (value.isUndefined() || value.isNull()) return 0;
    const double number = value.toDouble();
    // A double holds every whole number up to 2^53 exactly; beyond that a row id is not believable.
    if (!value.isDouble() || number != static_cast<double>(static_cast<qint64>(number)) ||
        std::abs(number) > 9.0e15)
        return fail(key, QStringLiteral("is ") + typeName(value) + QStringLiteral(", not a whole number")), 0;
    return static_cast<qint64>(number);
}

QString StrictReader::word(const QString& key, const QStringList& words) {
    const QString text = string(key);
    // After a fault the text may be an empty fallback, so it isn't compared with the table.
    if (ok() && !words.contains(text))
        fail(key,
             QStringLiteral("has the unknown word \"%1\" (expected one of %2)").arg(text, words.join(u", ")));
    return text;
}

QDateTime StrictReader::time(const QString& key) {
    // Both tests below are needed. The pattern refuses other ISO forms that Qt would parse, such
    // as an offset in place of Z, and isValid() refuses dates that fit the pattern but don't
    // exist, such as 2025-02-30.
    static const QRegularExpression sentForm(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$)"));
    const QString text = string(key);
    // Any earlier fault, even on another key, ends the read here with a null time.
    if (!ok()) return {};
    QDateTime time = QDateTime::fromString(text, Qt::ISODate);
    if (!sentForm.match(text).hasMatch() || !time.isValid()) {
        fail(key, QStringLiteral("\"%1\" is not a UTC time of the form 2025-03-04T15:06:07Z").arg(text));
        return {};
    }
    return time.toUTC();
}

QJsonObject StrictReader::object(const QString& key) {
    const QJsonValue value = required(key);
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isObject())
        return fail(key, QStringLiteral("is ") + typeName(value) + QStringLiteral(", not an object")),
               QJsonObject();
    return value.toObject();
}

QJsonArray StrictReader::array(const QString& key) {
    const QJsonValue value = required(key);
    if (value.isUndefined() || value.isNull()) return {};
    if (!value.isArray())
        return fail(key, QStringLiteral("is ") + typeName(value) + QStringLiteral(", not an array")),
               QJsonArray();
    return value.toArray();
}

QStringList StrictReader::strings(const QString& key) {
    QStringList result;
    const QJsonArray values = array(key);
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (!values.at(i).isString()) {
            // The index becomes part of the key, so a number in third place of "names" is reported
            // as "names[2] is a number, not a string".
            fail(QStringLiteral("%1[%2]").arg(key).arg(i),
                 QStringLiteral("is ") + typeName(values.at(i)) + QStringLiteral(", not a string"));
            // One wrong element empties the whole list, so no caller gets a shortened one.
            return {};
        }
        result.append(values.at(i).toString());
    }
    return result;
}

// Tells the two empty cases apart before string() sees them: an absent key is a fault, while null
// is a valid "nothing". string() would refuse both.
std::optional<QString> StrictReader::stringOrNull(const QString& key, qsizetype mostCharacters) {
    const QJsonValue value = object_.value(key);
    if (value.isUndefined())
        return fail(key, QStringLiteral("is missing (it is written as null when empty)")), std::nullopt;
    if (value.isNull()) return std::nullopt;
    return string(key, mostCharacters);
}

std::optional<QString> StrictReader::wordOrNull(const QString& key, const QStringList& words) {
    const QJsonValue value = object_.value(key);
    if (value.isUndefined())
        return fail(key, QStringLiteral("is missing (it is written as null when empty)")), std::nullopt;
    if (value.isNull()) return std::nullopt;
    return word(key, words);
}

std::optional<QJsonValue> StrictReader::optionalValue(const QString& key) {
    const QJsonValue value = object_.value(key);
    if (value.isUndefined()) return std::nullopt;
    // Null also returns nothing, like an absent key, but leaves a fault behind; ok() or finish()
    // tells the two apart.
    if (value.isNull()) return fail(key, QStringLiteral("is null (leave the key out instead)")), std::nullopt;
    return value;
}

std::optional<QString> StrictReader::optionalString(const QString& key, qsizetype mostCharacters) {
    // By now a null has been recorded and filtered out, so string() only has the type and the
    // length left to check.
    if (!optionalValue(key)) return std::nullopt;
    return string(key, mostCharacters);
}

std::optional<QString> StrictReader::optionalWord(const QString& key, const QStringList& words) {
    if (!optionalValue(key)) return std::nullopt;
    return word(key, words);
}

std::optional<WireFault> StrictReader::finish(const QStringList& allowed) {
    // Unknown keys are looked for last, so a fault found while reading wins over them.
    for (const QString& key : object_.keys()) {
        if (!allowed.contains(key)) fail(key, QStringLiteral("is not a key of this record"));
    }
    return fault_;
}
