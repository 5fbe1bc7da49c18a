#pragma once

#include "HandOverAnswer.h"
#include "api/Report.h"
#include "api/SendService.h"
#include "api/TimeForms.h"

#include <QString>
#include <optional>

// What the send ledger knows of one claimed text that Wickly handed to Messages.
struct LedgerEntry {
    QString textId;
    QString leaseId;  // the lease it was last sent under
    QString handle;
    SendService service = SendService::imessage;  // the service it was handed to Messages with
    QString wordsDigest;                          // SHA-256 of the words, in hex: the words stay out
    Instant sendStart;
    Instant handedAt;     // recorded, and on disk, before Messages got the text
    qint64 rowFloor = 0;  // the Messages database's newest row just before the hand-over
    std::optional<QString> guid;
    std::optional<Report> report;                  // the decided report, once there is one
    HandOverAnswer answer = HandOverAnswer::none;  // Messages' answer to the hand-over
    std::optional<int> refusal;                    // the error number of a refusal
    bool reportAccepted = false;
    std::optional<Instant> pictureHandedAt;
    qint64 pictureRowFloor = 0;
    std::optional<QString> pictureGuid;

    bool operator==(const LedgerEntry&) const = default;
};
