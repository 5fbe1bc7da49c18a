#pragma once

#include "api/SendService.h"
#include "api/TimeForms.h"

#include <QString>
#include <optional>

// One message row of the simulated Messages database, as it stands now.
struct SimRow {
    qint64 rowId = 0;
    QString guid;
    QString handle;  // the other party as Messages keeps them; the chat is the one-to-one chat with them
    // The handle as the send that made its handle row gave it (`uncanonicalized_id`); none for
    // a handle Messages made itself, or when it came with a later row.
    std::optional<QString> givenHandle;
    QString words;  // the text as Messages keeps it; for a picture, its attachment's transfer name
    bool picture = false;
    bool fromMe = false;
    SendService service = SendService::imessage;
    Instant date;  // when the row was written
    bool sent = false;
    qint64 error = 0;
    bool delivered = false;
    std::optional<QString> callerId;  // the own number or address an own row went out from

    bool operator==(const SimRow&) const = default;
};
