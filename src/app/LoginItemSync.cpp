#include "LoginItemSync.h"

#include "platform/LoginItem.h"

#include <QSettings>

namespace {

const QString addedKey = QStringLiteral("QuilloForMacAddedLoginItem");

}  // namespace

void syncLoginItem(bool signedIn, QSettings& defaults, LoginItem& loginItem) {
    if (signedIn) {
        if (defaults.value(addedKey).toBool()) return;
        defaults.setValue(addedKey, true);
        if (!loginItem.enabled()) loginItem.add();
    } else {
        defaults.remove(addedKey);
        if (loginItem.enabled()) loginItem.remove();
    }
}
