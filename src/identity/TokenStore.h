#pragma once

#include "async/Result.h"

#include <QCoroTask>
#include <QString>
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
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    virtual QCoro::Task<Result<void, KeychainError>> save(QString token) = 0;
    virtual QCoro::Task<void> remove() = 0;  // "delete", which C++ reserves
};
