#pragma once

#include "ChatMessage.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// Tells whether a message involves one of the server's contacts without the Mac ever holding
// them in plain form: the server sends a salt and the salted hashes of its contacts' handles,
// and every handle read from Messages is brought to the server's normal form and hashed the
// same way. The normal form and the hash are a contract with the server.
class ContactMatcher {
public:
    ContactMatcher(QString salt, const QStringList& hashes);

    bool matches(const ChatMessage& message) const;

    // The normal form of a handle: an e-mail address in lower case, or a phone number as "+"
    // and digits. None when the handle cannot be a contact.
    static std::optional<QString> handleKey(const QString& handle);
    static std::optional<QString> normalizedPhone(const QString& text);
    // The first 16 lowercase hexadecimal characters of SHA-256 of salt + ":" + key.
    static QString handleHash(const QString& salt, const QString& key);

    const QString& salt() const { return salt_; }
    const QSet<QString>& hashes() const { return hashes_; }

private:
    bool isKnown(const QString& handle) const;

    QString salt_;
    QSet<QString> hashes_;
};
