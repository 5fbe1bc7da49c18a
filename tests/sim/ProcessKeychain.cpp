#include "ProcessKeychain.h"

QCoro::Task<std::optional<QString>> ProcessKeychain::read() {
    if (!life_->alive()) co_return std::nullopt;
    // QCoro 0.8 moves from any lvalue it is given to co_return: only a const copy leaves the item whole.
    const std::optional<QString> token = *item_;
    co_return token;
}

QCoro::Task<Result<void, KeychainError>> ProcessKeychain::save(QString token) {
    // errSecNotAvailable: no keychain answers a process that has ended.
    if (!life_->alive()) co_return std::unexpected(KeychainError{-25291});
    change(std::move(token));
    co_return std::expected<void, KeychainError>{};
}

QCoro::Task<void> ProcessKeychain::remove() {
    if (life_->alive()) change(std::nullopt);
    co_return;
}

void ProcessKeychain::change(std::optional<QString> after) {
    const std::optional<QString> before = *item_;
    *item_ = after;
    watch_(before, after);
}
