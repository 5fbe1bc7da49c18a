/*
 * Brings a handle to one normal form, so that different spellings of a number or address compare
 * equal, and hashes that form with a salt. hash() takes the key as it is given, so callers pass it
 * what of() returned.
 */
#include "ContactKey.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace {

std::optional<QString> phoneKey(const QString& text) {
    static const QRegularExpression shape(QStringLiteral(R"(^\+?[0-9() .-]+$)"));
    const QString trimmed = text.trimmed();
    if (!shape.match(trimmed).hasMatch()) return std::nullopt;
    QString digits = trimmed;
    digits.remove(QRegularExpression(QStringLiteral("[^0-9]")));
    // Tested before the bare lengths: "+49 30 123456" has ten digits and stays +4930123456, while
    // the same digits without the plus become +14930123456.
    const bool international = trimmed.startsWith(u'+') && !digits.startsWith(u'0');
    if (international && digits.size() >= 8 && digits.size() <= 15) return u'+' + digits;
    if (digits.size() == 11 && digits.startsWith(u'1')) return u'+' + digits;
    if (digits.size() == 10) return QStringLiteral("+1") + digits;
    return std::nullopt;
}

}  // namespace

std::optional<QString> ContactKey::of(const QString& handle) {
    const QString trimmed = handle.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    // An address gets no check beyond the "@".
    if (trimmed.contains(u'@')) return trimmed.toLower();
    QString phone = trimmed;
    if (phone.startsWith(QStringLiteral("tel:"), Qt::CaseInsensitive)) phone.remove(0, 4);
    return phoneKey(phone);
}

QString ContactKey::hash(const QString& salt, const QString& key) {
    const QByteArray digest =
        QCryptographicHash::hash((salt + u':' + key).toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toHex().left(16));
}
