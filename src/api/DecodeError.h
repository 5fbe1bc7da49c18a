#pragma once

#include <QString>

// Why a received body did not decode: the key path that broke the rules and how.
struct DecodeError {
    QString message;

    bool operator==(const DecodeError&) const = default;
};
