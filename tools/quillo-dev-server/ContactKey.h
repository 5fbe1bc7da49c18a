#pragma once

#include <QString>
#include <optional>

// Quillo's normal form of a contact's handle and its salted hash, the form the Mac reproduces
// to recognise conversations with contacts: an e-mail address in lower case, or a phone
// number as "+" and 8 to 15 digits (North American numbers without a country code get 1).
struct ContactKey {
    // None when the handle cannot be a contact (a short code, a local number, letters).
    static std::optional<QString> of(const QString& handle);
    // The first 16 lowercase hexadecimal characters of SHA-256 over salt, ":" and the key.
    static QString hash(const QString& salt, const QString& key);
};
