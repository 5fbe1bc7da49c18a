#pragma once

#include <QByteArray>
#include <functional>

// Whether `signature` is the Ed25519 signature of `message` by `publicKey` (32 raw bytes). The
// check is given to what needs it, so that the tests can stand in for it.
using SignatureCheck =
    std::function<bool(const QByteArray& publicKey, const QByteArray& signature, const QByteArray& message)>;

// The check on OpenSSL.
bool ed25519SignatureHolds(const QByteArray& publicKey, const QByteArray& signature,
                           const QByteArray& message);
