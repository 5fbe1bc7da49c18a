#pragma once

#include <QString>

// Why a received body did not decode: the key path that broke the rules and how.
struct DecodeError {
    DecodeError() = default;
    DecodeError(QString message, QString key = {}) : message(std::move(message)), key(std::move(key)) {}

    QString message;
    QString key;  // the key path that broke a rule, when one did

    bool operator==(const DecodeError&) const = default;
};
