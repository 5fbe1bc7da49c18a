#pragma once

class QByteArray;

// The entry point of the signature library: the check of an update's Ed25519 signature, with
// the cryptography library behind it. Loaded when an update is first checked, not before.
struct SignatureLibrary {
    static constexpr const char* name = "wickly-signature";
    static constexpr const char* entry = "wicklySignatureLibrary";

    // platform/SignatureCheck's `ed25519SignatureHolds`.
    bool (*signatureHolds)(const QByteArray& publicKey, const QByteArray& signature,
                           const QByteArray& message);
};
