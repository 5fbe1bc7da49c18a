#pragma once

#include "api/SendService.h"
#include "api/TimeForms.h"

#include <QString>
#include <QStringList>
#include <optional>

// One message as read from the Messages database.
struct ChatMessage {
    qint64 rowId = 0;
    QString guid;
    QString chatGuid;
    QStringList handles;  // the chat's handles and the message's own, unique, ascending
    std::optional<QString> from;
    bool fromMe = false;
    Instant date;
    std::optional<QString> words;
    bool picture = false;
    bool delivered = false;
    bool sent = false;
    qint64 error = 0;
    std::optional<SendService> service;

    bool operator==(const ChatMessage&) const = default;
};
