/*
 * Runs a pairing attempt in two steps that share code_. browserURL() draws a connect code, stores
 * it and puts it in the page's address; finish() takes the callback, sends the stored code with
 * the one-time code and saves the token it gets. Without a browserURL() before it, finish() fails
 * with notUnderway.
 */
#include "Pairing.h"

#include <QRandomGenerator>
#include <QUrlQuery>

Pairing::Pairing(std::shared_ptr<const APIClient> client, QString macName, std::shared_ptr<TokenStore> store,
                 RandomBytes random)
    : client_(std::move(client)),
      macName_(std::move(macName)),
      store_(std::move(store)),
      random_(std::move(random)) {}

std::optional<QByteArray> Pairing::systemRandomBytes(int count) {
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

QString Pairing::makeConnectCode(const RandomBytes& random) {
    QString code;
    while (code.size() < codeLength) {
        // More than the 32 needed, as some bytes are dropped; one draw is usually enough.
        const auto bytes = random(64);
        if (!bytes) continue;  // a failed draw is drawn again
        for (const char byte : *bytes) {
            // A plain char may be signed: a high byte would then be negative, pass the test below
            // and give a negative index.
            const auto value = static_cast<quint8>(byte);
            // 248 = 4 x 62: dropping the bytes above it keeps every character equally likely.
            if (value > 247 || code.size() == codeLength) continue;
            // Byte 72 gives index 10, "A"; byte 247 gives 61, "z".
            code += codeAlphabet.at(value % 62);
        }
    }
    return code;
}

std::optional<QString> Pairing::oneTimeCode(const QUrl& callback) {
    if (callback.scheme().toLower() != u"quillomac") return std::nullopt;
    if (callback.host().toLower() != u"connected") return std::nullopt;
    const QList<std::pair<QString, QString>> items = QUrlQuery(callback).queryItems(QUrl::FullyDecoded);
    const auto item =
        std::find_if(items.begin(), items.end(), [](const auto& entry) { return entry.first == u"code"; });
    // Only the first "code" item counts; if it is empty there is no code, even when a later one
    // has a value.
    if (item == items.end() || item->second.isEmpty()) return std::nullopt;
    return item->second;
}

QUrl Pairing::browserURL() {
    // Replaces the code of an attempt still underway, so only the latest one can be finished.
    code_ = makeConnectCode(random_);
    QUrl url = APIClient::endpoint(client_->base(), QStringLiteral("/settings/integrations/mac/connect"));
    // Encoded piece by piece, so that a name cannot break the query: "R&D Mac" becomes
    // "R%26D%20Mac".
    const QByteArray query =
        "code=" + QUrl::toPercentEncoding(*code_) + "&name=" + QUrl::toPercentEncoding(macName_);
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    return url;
}

QCoro::Task<Result<void, Pairing::Error>> Pairing::finish(QUrl callback) {
    const std::optional<QString> callbackCode = oneTimeCode(callback);
    // Both checks come before the code is used up, so a stray URL leaves the attempt underway.
    if (!callbackCode) co_return std::unexpected(Error(Failure::notACallback));
    if (!code_) co_return std::unexpected(Error(Failure::notUnderway));

    // Used up before the request, so that a second callback can never send it again.
    const QString code = *std::exchange(code_, std::nullopt);
    const QString oneTime = *callbackCode;
    const auto connected = co_await client_->connect(code, oneTime);
    // From here on, a failure needs a new browserURL(), as code_ is already empty.
    if (!connected) co_return std::unexpected(Error(connected.error()));
    const QString token = connected->token;
    const auto saved = co_await store_->save(token);
    if (!saved) co_return std::unexpected(Error(saved.error()));
    co_return std::expected<void, Error>{};
}
