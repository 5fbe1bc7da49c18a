/*
 * Leaves the launch to the open tool and reports whether that tool succeeded.
 */
#include "MacMessagesOpener.h"

QCoro::Task<bool> MacMessagesOpener::open() {
    const QStringList arguments{QStringLiteral("-b"), messagesBundle};
    const ProgramRun ran = co_await tools_.run(QStringLiteral("/usr/bin/open"), arguments);
    co_return SystemTools::succeeded(ran);
}
