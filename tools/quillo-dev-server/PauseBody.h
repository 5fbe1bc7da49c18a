#pragma once

#include "WireFault.h"

#include <QString>
#include <expected>
#include <optional>

// A pause request: "hour", "morning", or none (null).
struct PauseBody {
    std::optional<QString> until;

    static std::expected<PauseBody, WireFault> read(const QByteArray& body);
};
