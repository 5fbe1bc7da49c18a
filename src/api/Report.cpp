#include "Report.h"

QJsonObject Report::toJson() const {
    QJsonObject object{{QStringLiteral("leaseId"), leaseId},
                       {QStringLiteral("outcome"), rawWord(outcome)},
                       {QStringLiteral("at"), sentTimeText(at)}};
    if (guid) object.insert(QStringLiteral("guid"), *guid);
    if (service) object.insert(QStringLiteral("service"), rawWord(*service));
    if (reason) object.insert(QStringLiteral("reason"), *reason);
    if (picture) object.insert(QStringLiteral("picture"), picture->toJson());
    return object;
}
