/*
 * Runs one AppleScript that calls pmset with administrator privileges: stayAwakeScript builds the
 * text, and stayAwake awaits the runner and copies a failed run's number and message into its own
 * error type.
 */
#include "StayAwake.h"

#include "MessagesSender.h"

QString stayAwakeScript() {
    return QStringLiteral("do shell script ") +
           MessagesSender::appleScriptString(
               QStringLiteral("pmset -a sleep 0 displaysleep 10 disksleep 0 womp 1 autorestart 1")) +
           QStringLiteral(" with administrator privileges");
}

QCoro::Task<Result<void, StayAwakeError>> stayAwake(ScriptRunner& scripts) {
    const QString source = stayAwakeScript();
    const auto ran = co_await scripts.run(source);
    if (!ran) co_return std::unexpected(StayAwakeError{ran.error().number, ran.error().message});
    co_return std::expected<void, StayAwakeError>{};
}
