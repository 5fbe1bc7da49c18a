#pragma once

#include "DecodeError.h"
#include "RawWords.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>
#include <expected>
#include <optional>
#include <vector>

// Reads the fields of one received JSON object under the wire rules: a required key must be
// present, non-null and of its JSON type; an optional key may be absent or null (both mean
// none) but otherwise must be of its type; an enumeration word must be one of its table;
// keys not asked for are ignored. The first broken rule is kept and fails the whole record.
class JsonObjectReader {
public:
    // Fails unless `value` is a JSON object. `path` names the record in error messages.
    static std::expected<JsonObjectReader, DecodeError> open(const QJsonValue& value,
                                                             const QString& path = {});

    QString string(const QString& key);
    std::optional<QString> optionalString(const QString& key);
    bool boolean(const QString& key);
    std::optional<bool> optionalBoolean(const QString& key);
    qint64 integer(const QString& key);
    std::optional<qint64> optionalInteger(const QString& key);
    QStringList strings(const QString& key);
    QJsonArray array(const QString& key) { return arrayAt(key); }

    template <typename E>
    E word(const QString& key) {
        return wordAt<E>(key, true).value_or(E{});
    }

    template <typename E>
    std::optional<E> optionalWord(const QString& key) {
        return wordAt<E>(key, false);
    }

    // A nested record read by T::fromJson(value, path).
    template <typename T>
    std::optional<T> optionalRecord(const QString& key) {
        const QJsonValue value = present(key, false);
        if (value.isUndefined() || value.isNull()) return std::nullopt;
        auto record = T::fromJson(value, pathOf(key));
        if (!record) return fail(record.error()), std::nullopt;
        return std::move(*record);
    }

    template <typename T>
    T record(const QString& key) {
        const QJsonValue value = present(key, true);
        if (value.isNull()) fail(key, QStringLiteral("is null"));
        if (value.isUndefined() || value.isNull()) return T{};
        return optionalRecord<T>(key).value_or(T{});
    }

    template <typename T>
    std::vector<T> records(const QString& key) {
        std::vector<T> result;
        const QJsonArray array = arrayAt(key);
        result.reserve(array.size());
        for (qsizetype i = 0; i < array.size() && ok(); ++i) {
            auto record = T::fromJson(array.at(i), pathOf(key) + QStringLiteral("[%1]").arg(i));
            if (!record) return fail(record.error()), std::vector<T>{};
            result.push_back(std::move(*record));
        }
        return result;
    }

    bool ok() const { return !failure_.has_value(); }

    // The record built from the fields read, or the first broken rule.
    template <typename T>
    std::expected<T, DecodeError> finish(T&& value) const {
        if (failure_) return std::unexpected(*failure_);
        return std::forward<T>(value);
    }

private:
    JsonObjectReader(QJsonObject object, QString path) : object_(std::move(object)), path_(std::move(path)) {}

    template <typename E>
    std::optional<E> wordAt(const QString& key, bool required) {
        const QJsonValue value = present(key, required);
        if (value.isUndefined() || value.isNull()) {
            if (required && ok()) fail(key, QStringLiteral("is null"));
            return std::nullopt;
        }
        if (!value.isString()) return fail(key, QStringLiteral("is not a string")), std::nullopt;
        auto parsed = fromRawWord<E>(value.toString());
        if (!parsed) fail(key, QStringLiteral("has the unknown word \"%1\"").arg(value.toString()));
        return parsed;
    }

    // The key's value; undefined (and a failure when `required`) when the key is missing.
    QJsonValue present(const QString& key, bool required);
    // The key's value when it is present, non-null and passes `isType`; otherwise a failure.
    QJsonValue requiredOf(const QString& key, bool (QJsonValue::*isType)() const, const char* typeName);
    QJsonArray arrayAt(const QString& key);
    QString pathOf(const QString& key) const;
    void fail(const QString& key, const QString& what);
    void fail(const DecodeError& error);

    QJsonObject object_;
    QString path_;
    std::optional<DecodeError> failure_;
};

// The exact 64-bit integer a JSON number holds; none for a fraction, a string or a number
// out of range.
std::optional<qint64> exactInteger(const QJsonValue& value);
