#pragma once

#include "MessagesError.h"
#include "api/SendService.h"
#include "async/Result.h"

#include <QCoroTask>
#include <QString>
#include <QUrl>

// Hands texts and pictures to the Messages app. Success means only that Messages took the
// command; whether the message went is read from the Messages database afterwards.
class MessagesSending {
public:
    virtual ~MessagesSending() = default;
    virtual QCoro::Task<Result<void, MessagesError>> sendText(QString words, QString handle,
                                                              SendService service) = 0;
    // `file` is the file URL of a picture staged where Messages can read it.
    virtual QCoro::Task<Result<void, MessagesError>> sendPicture(QUrl file, QString handle,
                                                                 SendService service) = 0;
};
