#pragma once

#include <QByteArray>
#include <functional>

// Whether `signature` is the Ed25519 signature of `message` by `publicKey` (32 raw bytes). The
// check is given to what needs it, so that the cryptography library is loaded only when an
// update is checked, not in every idle hour of Wickly's life.
using SignatureCheck =
    std::function<bool(const QByteArray& publicKey, const QByteArray& signature, const QByteArray& message)>;

// The check on OpenSSL, in the signature library and in the tests.
bool ed25519SignatureHolds(const QByteArray& publicKey, const QByteArray& signature,
                           const QByteArray& message);
