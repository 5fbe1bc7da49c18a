/*
 * Verifies a raw Ed25519 signature with OpenSSL's one-shot EVP calls; a key of the wrong length, a
 * failed allocation or a failed setup all come out as false.
 */
#include "SignatureCheck.h"

#include <openssl/evp.h>
#include <memory>

bool ed25519SignatureHolds(const QByteArray& publicKey, const QByteArray& signature,
                           const QByteArray& message) {
    using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
    using Context = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
    const Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                              reinterpret_cast<const unsigned char*>(publicKey.constData()),
                                              static_cast<size_t>(publicKey.size())),
                  &EVP_PKEY_free);
    const Context context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // The digest type stays null because Ed25519 does its own hashing.
    if (!key || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1)
        return false;
    // Only 1 means a match: a mismatch gives 0 and other errors may give a negative number, which
    // a bare truth test would accept.
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.constData()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char*>(message.constData()),
                            static_cast<size_t>(message.size())) == 1;
}
