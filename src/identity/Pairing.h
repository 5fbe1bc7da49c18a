#pragma once

#include "TokenStore.h"
#include "api/APIClient.h"
#include "async/Result.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

// Connects this Mac to an account through the browser: a random connect code goes to
// Quillo's connect page with the Mac's name; the page sends the browser back to
// quillomac://connected?code=<one-time code>; the Mac sends both codes to the server and
// keeps the device token it gets. Each connect code is used at most once.
class Pairing {
public:
    enum class Failure { notUnderway, notACallback };
    using Error = std::variant<Failure, APIError, KeychainError>;
    // Fills `count` bytes from a cryptographic random source; none when the source failed.
    using RandomBytes = std::function<std::optional<QByteArray>(int count)>;

    static constexpr int codeLength = 32;
    static inline const QString codeAlphabet =
        QStringLiteral("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");

    Pairing(std::shared_ptr<const APIClient> client, QString macName, std::shared_ptr<TokenStore> store,
            RandomBytes random = systemRandomBytes);

    // Starts an attempt with a fresh connect code and answers the page to open in the browser.
    QUrl browserURL();
    // Checks the callback, uses up the connect code, connects and saves the token.
    QCoro::Task<Result<void, Error>> finish(QUrl callback);

    // The one-time code a quillomac://connected callback carries; none for any other URL.
    static std::optional<QString> oneTimeCode(const QUrl& callback);
    static QString makeConnectCode(const RandomBytes& random);
    static std::optional<QByteArray> systemRandomBytes(int count);

    bool underway() const { return code_.has_value(); }

private:
    std::shared_ptr<const APIClient> client_;
    QString macName_;
    std::shared_ptr<TokenStore> store_;
    RandomBytes random_;
    std::optional<QString> code_;
};
