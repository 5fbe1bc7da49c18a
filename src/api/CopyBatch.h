#pragma once

#include "CopyMessage.h"

#include <QJsonObject>
#include <vector>

// One upload of copied messages and the database row id the batch reached.
struct CopyBatch {
    qint64 watermark = 0;
    std::vector<CopyMessage> messages;

    QJsonObject toJson() const;
    bool operator==(const CopyBatch&) const = default;
};
