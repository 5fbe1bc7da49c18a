/*
 * Checks a faults body key by key and gives back either complete settings or a sentence about the
 * first thing wrong. Names are checked first, then the seed, each chance, their sum and the
 * trickle's length, so nothing half-read reaches the caller. The JSON written back uses the same
 * keys that are read.
 */
#include "FaultSettings.h"

#include <QStringList>

std::expected<FaultSettings, QString> FaultSettings::read(const QJsonValue& body) {
    if (!body.isObject()) return std::unexpected(QStringLiteral("the faults are a JSON object"));
    const QJsonObject object = body.toObject();
    static const QStringList chances = {"serverErrors", "dropAfterAct", "signOuts", "trickle"};
    // An unknown name is refused, since a misspelt fault would otherwise just stay at chance 0.
    for (const QString& key : object.keys()) {
        if (!chances.contains(key) && key != u"seed" && key != u"trickleSeconds")
            return std::unexpected(key + QStringLiteral(" is not a fault"));
    }
    // Keys left out keep these defaults, not the settings in force before: {} turns all faults
    // off.
    FaultSettings settings;
    const QJsonValue seed = object.value(QStringLiteral("seed"));
    if (!seed.isUndefined()) {
        // toInteger(-1) gives -1 for a fraction, so 1.5 differs from it and is refused; -1 itself
        // passes that test and falls to the range check.
        if (!seed.isDouble() || seed.toDouble() != static_cast<double>(seed.toInteger(-1)) ||
            seed.toInteger() < 0 || seed.toInteger() > 0xFFFFFFFFLL)
            return std::unexpected(QStringLiteral("seed is a whole number from 0 to 4294967295"));
        settings.seed = static_cast<quint32>(seed.toInteger());
    }
    // Runs in the same order as `chances`, because the loop pairs the two by index.
    double* fields[] = {&settings.serverErrors, &settings.dropAfterAct, &settings.signOuts,
                        &settings.trickle};
    // Two chances of 0.6 and 0.5 are each valid, but their sum of 1.1 is refused.
    double sum = 0;
    for (qsizetype i = 0; i < chances.size(); ++i) {
        const QJsonValue chance = object.value(chances.at(i));
        if (chance.isUndefined()) continue;
        if (!chance.isDouble() || chance.toDouble() < 0 || chance.toDouble() > 1)
            return std::unexpected(chances.at(i) + QStringLiteral(" is a chance from 0 to 1"));
        *fields[i] = chance.toDouble();
        sum += chance.toDouble();
    }
    // One draw per request decides its fault, so the chances share one unit.
    if (sum > 1) return std::unexpected(QStringLiteral("the chances add up to more than 1"));
    const QJsonValue seconds = object.value(QStringLiteral("trickleSeconds"));
    if (!seconds.isUndefined()) {
        if (!seconds.isDouble() || seconds.toDouble() != static_cast<double>(seconds.toInteger(-1)) ||
            seconds.toInteger() < 1 || seconds.toInteger() > 3600)
            return std::unexpected(QStringLiteral("trickleSeconds is a whole number from 1 to 3600"));
        settings.trickleSeconds = static_cast<int>(seconds.toInteger());
    }
    return settings;
}

QJsonObject FaultSettings::toJson() const {
    return QJsonObject{
        {QStringLiteral("seed"), static_cast<qint64>(seed)},
        {QStringLiteral("serverErrors"), serverErrors},
        {QStringLiteral("dropAfterAct"), dropAfterAct},
        {QStringLiteral("signOuts"), signOuts},
        {QStringLiteral("trickle"), trickle},
        {QStringLiteral("trickleSeconds"), trickleSeconds},
    };
}
