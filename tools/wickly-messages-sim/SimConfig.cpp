/*
 * Loads the simulator's settings from a JSON file over built-in defaults, then answers two
 * questions from them: which rule applies to a handle, and what time it is. Reading is lenient
 * about single values but stops with a sentence in `problem` when the file can't be opened, is not
 * an object or holds a bad "now".
 */
#include "SimConfig.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

std::optional<SimConfig> SimConfig::read(const QString& path, QString* problem) {
    SimConfig config;
    QFile file(path);
    // A missing file is a valid configuration made of defaults; an empty one fails below as not
    // being an object.
    if (!file.exists()) return config;
    if (!file.open(QIODevice::ReadOnly)) {
        *problem = QStringLiteral("can't read %1").arg(path);
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!document.isObject()) {
        *problem = QStringLiteral("%1 is not a JSON object: %2").arg(path, parseError.errorString());
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // Passing the current value as the fallback keeps the default when a key is absent or has the
    // wrong JSON type.
    config.ownNumber = object.value("ownNumber").toString(config.ownNumber);
    config.region = object.value("region").toString(config.region);
    config.running = object.value("running").toBool(config.running);
    config.automationStatus = object.value("automationStatus").toInt(config.automationStatus);
    const QJsonObject accounts = object.value("accounts").toObject();
    config.iMessageAccounts = accounts.value("iMessage").toInt(config.iMessageAccounts);
    config.smsAccounts = accounts.value("SMS").toInt(config.smsAccounts);
    if (object.value("accountCountError").isDouble())
        config.accountCountError = object.value("accountCountError").toInt();
    config.administrator = object.value("administrator").toString(config.administrator);
    // Testing for presence rather than type makes a null or numeric "now" an error instead of
    // silently using the real clock.
    if (object.contains("now")) {
        const QDateTime now = QDateTime::fromString(object.value("now").toString(), Qt::ISODateWithMs);
        if (!now.isValid()) {
            *problem = QStringLiteral("%1: \"now\" is not an ISO 8601 time").arg(path);
            return std::nullopt;
        }
        config.now = now.toUTC();
    }
    // File order is kept, because ruleFor depends on it.
    for (const QJsonValue& value : object.value("handles").toArray()) {
        const QJsonObject rule = value.toObject();
        HandleRule handle;
        handle.match = rule.value("match").toString(QStringLiteral("*"));
        handle.outcome = rule.value("outcome").toString(handle.outcome);
        handle.rowAfter = rule.value("rowAfter").toDouble(0);
        handle.sentAfter = rule.value("sentAfter").toDouble(0);
        if (rule.value("deliveredAfter").isDouble())
            handle.deliveredAfter = rule.value("deliveredAfter").toDouble();
        // The default depends on the outcome, so this must come after the outcome is read; an
        // explicit "writeRow" overrides it.
        handle.writeRow =
            rule.value("writeRow").toBool(handle.outcome == u"hang" || handle.outcome == u"dies");
        config.handles.push_back(handle);
    }
    return config;
}

// The first matching rule wins, so narrow patterns belong before broad ones: with "*" listed ahead
// of "+1555*", the second would never be reached.
SimConfig::HandleRule SimConfig::ruleFor(const QString& handle) const {
    for (const HandleRule& rule : handles) {
        // The conversion leaves the pattern unanchored and the next step anchors it, so the whole
        // handle must match: "+1555" alone does not cover "+15550100".
        const QRegularExpression pattern(QRegularExpression::wildcardToRegularExpression(
            rule.match, QRegularExpression::UnanchoredWildcardConversion));
        if (QRegularExpression(QRegularExpression::anchoredPattern(pattern.pattern()))
                .match(handle)
                .hasMatch()) {
            return rule;
        }
    }
    // Without a match, the send follows the defaults of HandleRule.
    return HandleRule{};
}

// A configured time stands still: every call returns that same instant.
QDateTime SimConfig::currentTime() const {
    return now.value_or(QDateTime::currentDateTimeUtc());
}
