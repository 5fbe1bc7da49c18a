/*
 * Wraps another token store so that each token is kept together with the origin of the server it
 * was saved for. Saving encodes the pair as one JSON secret; reading and removing decode it and
 * compare origins before they act, so a token saved for one server is not handed to another.
 */
#include "ServerBoundTokenStore.h"

#include "ServerAddress.h"
#include "api/ServerOrigin.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString originKey = QStringLiteral("origin");
const QString tokenKey = QStringLiteral("token");

}  // namespace

ServerBoundTokenStore::ServerBoundTokenStore(std::shared_ptr<TokenStore> keychain, QUrl server)
    : keychain_(std::move(keychain)), server_(std::move(server)) {}

QCoro::Task<std::optional<QString>> ServerBoundTokenStore::read() {
    const std::optional<QString> secret = co_await keychain_->read();
    if (!secret) co_return std::nullopt;
    const Item item = decode(*secret);
    // An empty token counts as none.
    if (item.token.isEmpty() || !isSameOrigin(QUrl(item.origin), server_)) co_return std::nullopt;
    co_return item.token;
}

QCoro::Task<Result<void, KeychainError>> ServerBoundTokenStore::save(QString token) {
    co_return co_await keychain_->save(encode(token, server_));
}

QCoro::Task<void> ServerBoundTokenStore::remove() {
    const std::optional<QString> secret = co_await keychain_->read();
    // Another server's item stays in place, but when no secret can be read the removal still goes
    // ahead.
    if (secret && !isSameOrigin(QUrl(decode(*secret).origin), server_)) co_return;
    co_await keychain_->remove();
}

QString ServerBoundTokenStore::encode(const QString& token, const QUrl& server) {
    return QString::fromUtf8(QJsonDocument(QJsonObject{{originKey, originOf(server)}, {tokenKey, token}})
                                 .toJson(QJsonDocument::Compact));
}

ServerBoundTokenStore::Item ServerBoundTokenStore::decode(const QString& secret) {
    const QJsonDocument document = QJsonDocument::fromJson(secret.toUtf8());
    // On text that is not a JSON object these lookups just give undefined values, so they may
    // precede the check.
    const QJsonValue origin = document.object().value(originKey), token = document.object().value(tokenKey);
    if (document.isObject() && origin.isString() && token.isString())
        return Item{token.toString(), origin.toString()};
    // Any other text is taken whole as a bare token of the default server, so read returns it only
    // when server_ has that origin.
    return Item{secret, originOf(defaultServer())};
}

QString ServerBoundTokenStore::originOf(const QUrl& server) {
    QUrl origin =
        server.adjusted(QUrl::RemoveUserInfo | QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    // A default port is dropped so that both spellings give one text: https with port 443 loses
    // it, while 8443 stays.
    const QString scheme = origin.scheme().toLower();
    if ((scheme == u"https" && origin.port() == 443) || (scheme == u"http" && origin.port() == 80))
        origin.setPort(-1);
    return origin.toString(QUrl::FullyEncoded).toLower();
}
