/*
 * Writes one check's state word, and its detail if set.
 */
#include "CheckResult.h"

QJsonObject CheckResult::toJson() const {
    QJsonObject object{{QStringLiteral("state"), rawWord(state)}};
    if (detail) object.insert(QStringLiteral("detail"), *detail);
    return object;
}
