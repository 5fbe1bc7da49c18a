#pragma once

#include "WireFault.h"

#include <QJsonObject>
#include <expected>
#include <vector>

// A batch of copied messages as the Mac sends it, read strictly. Each message is kept as the
// object that came, once it has passed.
struct CopyBatchBody {
    qint64 watermark = 0;
    std::vector<QJsonObject> messages;

    static std::expected<CopyBatchBody, WireFault> read(const QByteArray& body);
};
