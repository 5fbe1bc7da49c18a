#pragma once

#include "WireFault.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <expected>
#include <optional>

// Reads one JSON object that the Mac wrote, as strictly as the Mac writes it: every key it
// must write is there with its JSON type, a key written only when it holds a value is never
// null, enumeration words come from their table, times are in the sent form and no key
// outside the record's list appears. The first broken rule is kept, named by its key path.
class StrictReader {
public:
    static std::expected<StrictReader, WireFault> parse(const QByteArray& body);
    static std::expected<StrictReader, WireFault> open(const QJsonValue& value, const QString& path);

    // Keys that must be present and of their type. `mostCharacters` counts user-perceived
    // characters; -1 means no cap.
    QString string(const QString& key, qsizetype mostCharacters = -1);
    bool boolean(const QString& key);
    qint64 integer(const QString& key);
    QString word(const QString& key, const QStringList& words);
    QDateTime time(const QString& key);
    QJsonObject object(const QString& key);
    QJsonArray array(const QString& key);
    QStringList strings(const QString& key);

    // Keys that are always written, null when they hold nothing.
    std::optional<QString> stringOrNull(const QString& key, qsizetype mostCharacters = -1);
    std::optional<QString> wordOrNull(const QString& key, const QStringList& words);

    // Keys written only when they hold a value: absent means none, null is a fault.
    std::optional<QString> optionalString(const QString& key, qsizetype mostCharacters = -1);
    std::optional<QString> optionalWord(const QString& key, const QStringList& words);
    std::optional<QJsonValue> optionalValue(const QString& key);

    // Records a fault found by the caller, unless one is already kept.
    void fail(const QString& key, const QString& what);
    void fail(const WireFault& fault);
    QString pathOf(const QString& key) const;
    bool ok() const { return !fault_.has_value(); }

    // The first fault, counting any key outside `allowed`; nothing when the object is sound.
    std::optional<WireFault> finish(const QStringList& allowed);

private:
    StrictReader(QJsonObject object, QString path) : object_(std::move(object)), path_(std::move(path)) {}
    QJsonValue required(const QString& key);

    QJsonObject object_;
    QString path_;
    std::optional<WireFault> fault_;
};

// The number of user-perceived characters (extended grapheme clusters) in `text`.
qsizetype characterCount(const QString& text);
