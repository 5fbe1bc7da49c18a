#pragma once

#include "WireFault.h"

#include <QString>
#include <expected>

// The pairing request: the Mac's connect code and the one-time code of the callback.
struct ConnectBody {
    QString code;
    QString oneTime;

    static std::expected<ConnectBody, WireFault> read(const QByteArray& body);
};
