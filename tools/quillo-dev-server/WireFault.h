#pragma once

#include <QString>

// Why a request body breaks the wire format: a machine word and a sentence naming the key.
struct WireFault {
    QString code;
    QString message;

    bool operator==(const WireFault&) const = default;
};
