/*
 * Writes one Mac's record as JSON, with null for a last-seen time or copy watermark that is not
 * set yet; the token is not among the keys it writes.
 */
#include "Device.h"

QJsonObject Device::toJson() const {
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("name"), name},
        {QStringLiteral("lastSeen"),
         lastSeen.isValid() ? QJsonValue(lastSeen.toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("lastCheckIn"), lastCheckIn},
        {QStringLiteral("checkIns"), checkIns},
        {QStringLiteral("pagesServed"), pagesServed},
        {QStringLiteral("copyWatermark"),
         copyWatermark ? QJsonValue(*copyWatermark) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("copied"), copied},
    };
}
