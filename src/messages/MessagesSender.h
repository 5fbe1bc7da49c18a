#pragma once

#include "MessagesSending.h"
#include "ScriptRunner.h"

#include <memory>

// Sends through the Messages app by AppleScript, one fresh script per send.
class MessagesSender final : public MessagesSending {
public:
    explicit MessagesSender(std::shared_ptr<ScriptRunner> scripts) : scripts_(std::move(scripts)) {}

    QCoro::Task<Result<void, MessagesError>> sendText(QString words, QString handle,
                                                      SendService service) override;
    QCoro::Task<Result<void, MessagesError>> sendPicture(QUrl file, QString handle,
                                                         SendService service) override;

    // Brings the Messages app to the front, starting it when needed; false when the script failed.
    QCoro::Task<bool> openMessages();

    static QString textScript(const QString& words, const QString& handle, SendService service);
    static QString pictureScript(const QString& posixPath, const QString& handle, SendService service);

    // An AppleScript expression that evaluates to exactly `text`, line breaks as `return`.
    static QString appleScriptString(const QString& text);

    // The reason the server gets with a text or picture whose send failed with `number`.
    static QString textFailureReason(int number);
    static QString pictureFailureReason(int number);

private:
    std::shared_ptr<ScriptRunner> scripts_;
};
