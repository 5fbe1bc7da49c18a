#pragma once

#include "async/TurnQueue.h"

#include <QCoroTask>
#include <memory>

class LoginItem;
class QSettings;

// Adds Wickly to the login items once per sign-in (a user who removes it afterwards keeps
// it removed) and takes it away at sign-out. Refusals by the system are dropped. The system
// may take its time, so one change runs at a time, in the order asked: a sign-out's removal
// ends before the next sign-in looks whether the item is there.
class LoginItemSync : public std::enable_shared_from_this<LoginItemSync> {
public:
    static inline const QString addedKey = QStringLiteral("QuilloForMacAddedLoginItem");

    LoginItemSync(std::shared_ptr<QSettings> defaults, std::shared_ptr<LoginItem> item);

    QCoro::Task<void> apply(bool signedIn);

private:
    std::shared_ptr<QSettings> defaults_;
    std::shared_ptr<LoginItem> item_;
    TurnQueue turns_;
};
