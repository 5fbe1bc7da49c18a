#include "PictureReport.h"

QJsonObject PictureReport::toJson() const {
    QJsonObject object{{QStringLiteral("outcome"), rawWord(outcome)}};
    if (guid) object.insert(QStringLiteral("guid"), *guid);
    if (reason) object.insert(QStringLiteral("reason"), *reason);
    return object;
}
