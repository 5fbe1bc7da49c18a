#pragma once

#include "TokenStore.h"

#include <QUrl>
#include <memory>

// The device token, bound to the server it was issued by. It speaks for the user's account on
// that server only, and the server setting can be changed by any program of the same user: a
// token read for another server would go there as a Bearer header. So the keychain item holds
// the server's origin beside the token, and a read for a server of another origin finds no
// token: Wickly is signed out there, and pairing with it replaces the item. An item from before
// the origin was kept is a bare token, issued by the default server.
//
// The item's secret is {"origin": "https://app.quillo.com", "token": "…"}: the keychain's
// account and service stay as they are, and the keychain library offers no attribute of its own.
class ServerBoundTokenStore final : public TokenStore {
public:
    // `keychain` holds the item; `server` is the server this launch talks to.
    ServerBoundTokenStore(std::shared_ptr<TokenStore> keychain, QUrl server);

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<Result<void, KeychainError>> save(QString token) override;
    // Removes the item only when it is this server's: another server's token is not this
    // server's to forget.
    QCoro::Task<void> remove() override;

    struct Item {
        QString token;
        QString origin;
        bool operator==(const Item&) const = default;
    };
    // What the keychain item holds for `token` issued by `server`, and back.
    static QString encode(const QString& token, const QUrl& server);
    static Item decode(const QString& secret);
    // "scheme://host[:port]", in lower case, the port only when it is not the scheme's own.
    static QString originOf(const QUrl& server);

private:
    std::shared_ptr<TokenStore> keychain_;
    QUrl server_;
};
