/*
 * Runs one QtKeychain job per step and awaits its end through finished(). Each job lives in its
 * caller's coroutine frame, so its error and text can still be read after the wait. save() goes
 * through remove() first.
 */
#include "KeychainTokenStore.h"

#include "async/Wakeup.h"

#include <qt6keychain/keychain.h>
#include <memory>

namespace {

// Runs a keychain job to its end.
QCoro::Task<void> finished(QKeychain::Job& job) {
    auto done = std::make_shared<Wakeup>();
    // Connected before start(), so the end cannot be missed. The slot shares ownership of the
    // Wakeup.
    QObject::connect(&job, &QKeychain::Job::finished, [done](QKeychain::Job*) { done->wake(true); });
    // QtKeychain would otherwise delete the finished job itself, but it is a local of the caller.
    job.setAutoDelete(false);
    job.start();
    co_await done->wait();
}

}  // namespace

QCoro::Task<std::optional<QString>> KeychainTokenStore::read() {
    QKeychain::ReadPasswordJob job(service_);
    job.setKey(account);
    co_await finished(job);
    if (job.error() != QKeychain::NoError) co_return std::nullopt;
    co_return job.textData();
}

QCoro::Task<Result<void, KeychainError>> KeychainTokenStore::save(QString token) {
    // No result comes back from this, so having no old item does not stop the save.
    co_await remove();
    QKeychain::WritePasswordJob job(service_);
    job.setKey(account);
    job.setTextData(token);
    co_await finished(job);
    if (job.error() != QKeychain::NoError)
        co_return std::unexpected(KeychainError{static_cast<int>(job.error())});
    co_return std::expected<void, KeychainError>{};
}

QCoro::Task<void> KeychainTokenStore::remove() {
    QKeychain::DeletePasswordJob job(service_);
    job.setKey(account);
    co_await finished(job);
}
