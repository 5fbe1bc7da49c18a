#include "JsonObjectReader.h"

#include <QCborValue>
#include <cmath>

std::optional<qint64> exactInteger(const QJsonValue& value) {
    if (!value.isDouble()) return std::nullopt;
    // CBOR keeps integers apart from doubles, so 9007199254740993 (2^53 + 1) survives, where a
    // double would round it.
    const QCborValue number = QCborValue::fromJsonValue(value);
    if (number.isInteger()) return number.toInteger();
    const double real = number.toDouble();
    // 2^63 is exactly representable as a double; every double below it in magnitude fits.
    constexpr double limit = 9223372036854775808.0;
    // The bounds differ because -2^63 fits a qint64 and 2^63 does not; casting a double out of
    // range is undefined behaviour.
    if (!std::isfinite(real) || std::trunc(real) != real || real >= limit || real < -limit)
        return std::nullopt;
    return static_cast<qint64>(real);
}

std::expected<JsonObjectReader, DecodeError> JsonObjectReader::open(const QJsonValue& value,
                                                                    const QString& path) {
    if (!value.isObject()) {
        return std::unexpected(DecodeError{(path.isEmpty() ? QStringLiteral("the body") : path) +
                                           QStringLiteral(" is not a JSON object")});
    }
    return JsonObjectReader(value.toObject(), path);
}

QString JsonObjectReader::pathOf(const QString& key) const {
    // With path "menu.next" and key "at" this gives "menu.next.at"; at the top level the key
    // stands alone.
    return path_.isEmpty() ? key : path_ + u'.' + key;
}

void JsonObjectReader::fail(const QString& key, const QString& what) {
    fail(DecodeError{pathOf(key) + u' ' + what, pathOf(key)});
}

void JsonObjectReader::fail(const DecodeError& error) {
    // Later failures are dropped, so the error names the first broken field in reading order.
    if (!failure_) failure_ = error;
}

QJsonValue JsonObjectReader::present(const QString& key, bool required) {
    const auto found = object_.constFind(key);
    if (found == object_.constEnd()) {
        if (required) fail(key, QStringLiteral("is missing"));
        // Undefined marks a missing key, which keeps it apart from a key that holds null.
        return QJsonValue(QJsonValue::Undefined);
    }
    return found.value();
}

// One check shared by the required getters, which pass the type test as a member function pointer.
// Undefined comes back after each failure, already recorded.
QJsonValue JsonObjectReader::requiredOf(const QString& key, bool (QJsonValue::*isType)() const,
                                        const char* typeName) {
    const QJsonValue value = present(key, true);
    if (value.isUndefined()) return value;
    if (value.isNull()) return fail(key, QStringLiteral("is null")), QJsonValue(QJsonValue::Undefined);
    if (!(value.*isType)()) {
        fail(key, QStringLiteral("is not %1").arg(QLatin1String(typeName)));
        return QJsonValue(QJsonValue::Undefined);
    }
    return value;
}

QString JsonObjectReader::string(const QString& key) {
    // After a failure this converts undefined, which yields an empty string.
    return requiredOf(key, &QJsonValue::isString, "a string").toString();
}

std::optional<QString> JsonObjectReader::optionalString(const QString& key) {
    const QJsonValue value = present(key, false);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) return fail(key, QStringLiteral("is not a string")), std::nullopt;
    return value.toString();
}

bool JsonObjectReader::boolean(const QString& key) {
    return requiredOf(key, &QJsonValue::isBool, "a boolean").toBool();
}

std::optional<bool> JsonObjectReader::optionalBoolean(const QString& key) {
    const QJsonValue value = present(key, false);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isBool()) return fail(key, QStringLiteral("is not a boolean")), std::nullopt;
    return value.toBool();
}

qint64 JsonObjectReader::integer(const QString& key) {
    const QJsonValue value = requiredOf(key, &QJsonValue::isDouble, "a number");
    // The failure is already recorded; 0 only fills the return value.
    if (value.isUndefined()) return 0;
    const auto exact = exactInteger(value);
    if (!exact) fail(key, QStringLiteral("is not a 64-bit integer"));
    return exact.value_or(0);
}

std::optional<qint64> JsonObjectReader::optionalInteger(const QString& key) {
    const QJsonValue value = present(key, false);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    // There is no separate type test here: a string such as "5" is no number to `exactInteger` and
    // fails with the same message as 1.5.
    const auto exact = exactInteger(value);
    if (!exact) fail(key, QStringLiteral("is not a 64-bit integer"));
    return exact;
}

QJsonArray JsonObjectReader::arrayAt(const QString& key) {
    return requiredOf(key, &QJsonValue::isArray, "an array").toArray();
}

QStringList JsonObjectReader::strings(const QString& key) {
    QStringList result;
    // A missing or mistyped array comes back empty, so the loop does not run.
    const QJsonArray array = arrayAt(key);
    result.reserve(array.size());
    for (qsizetype i = 0; i < array.size(); ++i) {
        if (!array.at(i).isString()) {
            fail(key, QStringLiteral("[%1] is not a string").arg(i));
            return {};
        }
        result.append(array.at(i).toString());
    }
    return result;
}
