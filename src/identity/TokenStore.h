#pragma once

#include <QString>
#include <expected>
#include <optional>

// A failed keychain write: the status the keychain answered.
struct KeychainError {
    int status = 0;
    bool operator==(const KeychainError&) const = default;
};

// Where the device token is kept. `read` never fails: an unreadable token counts as none.
class TokenStore {
public:
    virtual ~TokenStore() = default;
    virtual std::optional<QString> read() = 0;
    virtual std::expected<void, KeychainError> save(const QString& token) = 0;
    virtual void remove() = 0;  // "delete", which C++ reserves
};
