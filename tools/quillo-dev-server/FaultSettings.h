#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <expected>

// What POST /dev/faults asks for: per request of the Mac's API (connect excepted), the chance
// of each fault, and the seed of the generator that draws them. All zero: no faults.
struct FaultSettings {
    quint32 seed = 0;
    double serverErrors = 0;  // 503 before acting
    double dropAfterAct = 0;  // claim and report act, then the connection closes without an answer
    double signOuts = 0;      // the Mac's token is forgotten and the answer is 401
    double trickle = 0;       // the answer comes one byte a second for `trickleSeconds`
    int trickleSeconds = 90;

    // Reads a /dev/faults body; the sentence saying what is wrong when it is not one.
    static std::expected<FaultSettings, QString> read(const QJsonValue& body);
    QJsonObject toJson() const;
};
