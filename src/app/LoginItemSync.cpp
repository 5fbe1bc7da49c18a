/*
 * Brings the login item in line with the sign-in state, with a stored flag that tells the first
 * call after a sign-in from later ones.
 */
#include "LoginItemSync.h"

#include "platform/LoginItem.h"

#include <QSettings>

LoginItemSync::LoginItemSync(std::shared_ptr<QSettings> defaults, std::shared_ptr<LoginItem> item)
    : defaults_(std::move(defaults)), item_(std::move(item)) {}

QCoro::Task<void> LoginItemSync::apply(bool signedIn) {
    // Keeps this object alive across the waits below, so it must be owned by a shared pointer.
    const auto self = shared_from_this();
    co_await turns_.take();
    if (signedIn) {
        if (!defaults_->value(addedKey).toBool()) {
            // Set before the waits, so the flag stands even if the item was already there or
            // adding it is refused; only a sign-out clears it.
            defaults_->setValue(addedKey, true);
            const bool enabled = co_await item_->enabled();
            if (!enabled) co_await item_->add();
        }
    } else {
        defaults_->remove(addedKey);
        const bool enabled = co_await item_->enabled();
        if (enabled) co_await item_->remove();
    }
    turns_.give();
}
