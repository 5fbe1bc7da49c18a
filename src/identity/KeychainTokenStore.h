#pragma once

#include "TokenStore.h"

// The device token in the login keychain: one generic password under the app's bundle
// identifier and the account "device-token". Through QtKeychain: Keychain Services on a Mac,
// the Secret Service (gnome-keyring) on Linux. The token is never logged or shown.
class KeychainTokenStore final : public TokenStore {
public:
    static inline const QString account = QStringLiteral("device-token");

    explicit KeychainTokenStore(QString service = QStringLiteral(WICKLY_BUNDLE_ID))
        : service_(std::move(service)) {}

    QCoro::Task<std::optional<QString>> read() override;
    // Deletes any item first, then adds the new one: there is never more than one.
    QCoro::Task<Result<void, KeychainError>> save(QString token) override;
    QCoro::Task<void> remove() override;

private:
    QString service_;
};
