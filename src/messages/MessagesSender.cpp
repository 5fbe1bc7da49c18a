/*
 * Builds AppleScript source for the Messages app, runs it through the shared ScriptRunner and
 * turns error numbers into sentences. A send line from textScript or pictureScript goes through
 * scriptAround, which wraps it in a tell block that first picks the service's account and the
 * participant. Words, handles and paths pass through appleScriptString, so quotes and backslashes
 * in them don't end the literal early.
 */
#include "MessagesSender.h"

#include <QStringList>

namespace {

QString serviceConstant(SendService service) {
    return service == SendService::sms ? QStringLiteral("SMS") : QStringLiteral("iMessage");
}

// `sendLine` is inserted as it stands and relies on targetBuddy being set above it, so callers
// escape their own parts; the handle is escaped here.
QString scriptAround(const QString& sendLine, const QString& handle, SendService service) {
    return QStringLiteral(
               "tell application \"Messages\"\n    set targetService to 1st account whose service type = ") +
           serviceConstant(service) + QStringLiteral("\n    set targetBuddy to participant ") +
           MessagesSender::appleScriptString(handle) + QStringLiteral(" of targetService\n    ") + sendLine +
           QStringLiteral("\nend tell");
}

}  // namespace

QString MessagesSender::appleScriptString(const QString& text) {
    QString escaped = text;
    // Backslashes come first: after the quotes, this step would double the backslashes just added
    // to escape them.
    escaped.replace(u'\\', QStringLiteral("\\\\"));
    escaped.replace(u'"', QStringLiteral("\\\""));
    escaped.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    escaped.replace(u'\r', u'\n');
    QStringList pieces;
    // Each line becomes its own literal: a, a line break and b give "a" & return & "b". An empty
    // text still yields one piece, the literal "".
    for (const QString& piece : escaped.split(u'\n'))
        pieces.append(u'"' + piece + u'"');
    return pieces.join(QStringLiteral(" & return & "));
}

QString MessagesSender::textScript(const QString& words, const QString& handle, SendService service) {
    return scriptAround(
        QStringLiteral("send ") + appleScriptString(words) + QStringLiteral(" to targetBuddy"), handle,
        service);
}

// The alias coercion needs an existing file, so the picture must be in place before the script
// runs.
QString MessagesSender::pictureScript(const QString& posixPath, const QString& handle, SendService service) {
    return scriptAround(QStringLiteral("send ((POSIX file ") + appleScriptString(posixPath) +
                            QStringLiteral(") as alias) to targetBuddy"),
                        handle, service);
}

// The strings are taken by value so that they live in the coroutine's frame while the script runs.
// The script's result text is dropped; only its error is passed on.
QCoro::Task<Result<void, MessagesError>> MessagesSender::sendText(QString words, QString handle,
                                                                  SendService service) {
    const QString source = textScript(words, handle, service);
    const auto ran = co_await scripts_->run(source);
    if (!ran) co_return std::unexpected(ran.error());
    co_return std::expected<void, MessagesError>{};
}

QCoro::Task<Result<void, MessagesError>> MessagesSender::sendPicture(QUrl file, QString handle,
                                                                     SendService service) {
    const QString source = pictureScript(file.toLocalFile(), handle, service);
    const auto ran = co_await scripts_->run(source);
    if (!ran) co_return std::unexpected(ran.error());
    co_return std::expected<void, MessagesError>{};
}

QCoro::Task<bool> MessagesSender::openMessages() {
    const QString source = QStringLiteral("tell application \"Messages\" to activate");
    const auto ran = co_await scripts_->run(source);
    co_return ran.has_value();
}

QString MessagesSender::textFailureReason(int number) {
    switch (number) {
        case -1743:
            return QStringLiteral("Wickly isn't allowed to control Messages.");
        // AppleScript's errors for an object it can't get and for an invalid index, which asking
        // for the "1st account" of a service can raise.
        case -1728:
        case -1719:
            return QStringLiteral("Messages has no account for this kind of text.");
        case -1712:
            return QStringLiteral("Messages didn't answer in time.");
        case -609:
        case -600:
            return QStringLiteral("Messages isn't open.");
        default:
            return QStringLiteral("Messages couldn't send it (error %1).").arg(number);
    }
}

// Unlike for a text, -1728 and -1719 go to the default here and are reported by number.
QString MessagesSender::pictureFailureReason(int number) {
    switch (number) {
        case -1743:
            return QStringLiteral("Wickly isn't allowed to control Messages.");
        case -1712:
            return QStringLiteral("Messages didn't answer in time.");
        case -609:
        case -600:
            return QStringLiteral("Messages isn't open.");
        default:
            return QStringLiteral("Messages couldn't send the picture (error %1).").arg(number);
    }
}
