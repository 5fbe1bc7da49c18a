#pragma once

#include "TokenStore.h"
#include "async/TurnQueue.h"

// The token in the keychain, reached through a short-lived helper: `program --token-store read`,
// `save` or `remove` (the program's helper mode, app/TokenStoreHelper), one run per call, so that
// the long-running program never loads the keychain's libraries. The token travels only over
// the pipes: standard input for `save`, standard output for `read`. The helper inherits this
// process's environment, which holds the D-Bus session the keychain is reached through.
//
// Calls run one at a time in the order they were made, so that a read never sees half a save.
// No time limit: the keychain may be waiting for the user to unlock it, as the in-process call
// waited. A helper that cannot start, crashes or answers with no known status reads as no token
// and fails a save with `noAnswer`; what it writes on standard error is passed on to this
// process's.
class HelperTokenStore final : public TokenStore {
public:
    // The helper's arguments: this one, then the call.
    static inline const QString argument = QStringLiteral("--token-store");
    static inline const QString readCall = QStringLiteral("read");
    static inline const QString saveCall = QStringLiteral("save");
    static inline const QString removeCall = QStringLiteral("remove");

    // How the helper ends.
    enum class Status {
        done = 0,     // read: the token on standard output, exactly
        failed = 1,   // it could not serve: a wrong call, the keychain library not loaded
        noToken = 2,  // read: no token, or none that could be read
        refused = 3,  // save: the keychain's status on standard output, a decimal number
    };

    // A save that got no answer from the keychain. Negative, as no QtKeychain error is.
    static constexpr KeychainError noAnswer{-1};

    explicit HelperTokenStore(QString program) : program_(std::move(program)) {}

    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<Result<void, KeychainError>> save(QString token) override;
    QCoro::Task<void> remove() override;

private:
    struct Answer {
        std::optional<Status> status;  // none when it did not end by itself with a known status
        QByteArray output;
    };
    QCoro::Task<Answer> run(QString call, QByteArray input);

    QString program_;
    TurnQueue turns_;
};
