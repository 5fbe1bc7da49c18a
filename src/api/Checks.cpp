/*
 * Nests the six results under fixed keys; all six are written, even for a check whose state is
 * still unknown.
 */
#include "Checks.h"

QJsonObject Checks::toJson() const {
    return QJsonObject{
        {QStringLiteral("messages"), messages.toJson()},
        {QStringLiteral("fullDiskAccess"), fullDiskAccess.toJson()},
        {QStringLiteral("forwarding"), forwarding.toJson()},
        {QStringLiteral("awake"), awake.toJson()},
        {QStringLiteral("lid"), lid.toJson()},
        {QStringLiteral("filevault"), filevault.toJson()},
    };
}
