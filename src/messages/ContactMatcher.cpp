/*
 * Tells from salted hashes whether a chat message involves a contact. The message's handles, then
 * its sender, are each reduced to a key, hashed with the salt and looked up in the set given at
 * construction; the first hit ends the search. A handle that yields no key counts as unknown.
 */
#include "ContactMatcher.h"

#include <QCryptographicHash>
#include <QRegularExpression>

ContactMatcher::ContactMatcher(QString salt, const QStringList& hashes)
    : salt_(std::move(salt)), hashes_(hashes.begin(), hashes.end()) {}

bool ContactMatcher::matches(const ChatMessage& message) const {
    if (hashes_.isEmpty()) return false;
    for (const QString& handle : message.handles) {
        if (isKnown(handle)) return true;
    }
    return message.from && isKnown(*message.from);
}

bool ContactMatcher::isKnown(const QString& handle) const {
    const auto key = handleKey(handle);
    return key && hashes_.contains(handleHash(salt_, *key));
}

std::optional<QString> ContactMatcher::handleKey(const QString& handle) {
    const QString trimmed = handle.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    if (trimmed.contains(u'@')) return trimmed.toLower();
    static const QRegularExpression telPrefix(QStringLiteral("^tel:"),
                                              QRegularExpression::CaseInsensitiveOption);
    QString phone = trimmed;
    phone.remove(telPrefix);
    return normalizedPhone(phone);
}

std::optional<QString> ContactMatcher::normalizedPhone(const QString& text) {
    static const QRegularExpression shape(QStringLiteral(R"(^\+?[0-9() .-]+$)"));
    const QString t = text.trimmed();
    if (!shape.match(t).hasMatch()) return std::nullopt;
    QString digits;
    for (const QChar c : t) {
        if (c >= u'0' && c <= u'9') digits += c;
    }
    if (t.startsWith(u'+') && !digits.startsWith(u'0') && digits.size() >= 8 && digits.size() <= 15) {
        return u'+' + digits;
    }
    // Numbers that get this far are read as North American: "(212) 555-0123" has ten digits and
    // becomes +12125550123, and "1 212 555 0123" gives the same key.
    if (digits.size() == 11 && digits.startsWith(u'1')) return u'+' + digits;
    if (digits.size() == 10) return QStringLiteral("+1") + digits;
    return std::nullopt;
}

QString ContactMatcher::handleHash(const QString& salt, const QString& key) {
    // The colon is part of the hashed bytes, so leaving it out would give hashes the server's set
    // doesn't hold. Sixteen hexadecimal characters keep 64 bits of the digest.
    const QByteArray digest =
        QCryptographicHash::hash((salt + u':' + key).toUtf8(), QCryptographicHash::Sha256).toHex();
    return QString::fromLatin1(digest.left(16));
}
