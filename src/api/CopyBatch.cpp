/*
 * Writes a batch with its messages in their given order; none gives an empty array.
 */
#include "CopyBatch.h"

#include <QJsonArray>

QJsonObject CopyBatch::toJson() const {
    QJsonArray array;
    for (const CopyMessage& message : messages)
        array.append(message.toJson());
    return QJsonObject{{QStringLiteral("watermark"), watermark}, {QStringLiteral("messages"), array}};
}
