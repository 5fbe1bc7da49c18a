#pragma once

#include "api/TimeForms.h"
#include "async/Result.h"
#include "messages/ChatDatabaseError.h"

#include <QCoroTask>
#include <QSet>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <map>
#include <memory>

class SendLedger;

// The sent texts whose delivery is still to be reported, each with the moment its send
// began. An entry lives a day at most.
struct DeliveredWatch {
    using LookUp = std::function<QCoro::Task<Result<QSet<QString>, ChatDatabaseError>>(QStringList guids)>;

    static constexpr std::chrono::seconds keepTime{86'400};
    static constexpr qsizetype mostPerCheckIn = 500;

    std::map<QString, Instant> sentAt;

    // Drops entries a day old or older, then asks `lookUp` which of the rest are delivered:
    // at most 500 of those, in ascending order. The pruning stands even when the lookup fails.
    QCoro::Task<Result<QStringList, ChatDatabaseError>> delivered(LookUp lookUp, Instant now);
    void forget(const QStringList& guids);

    // The watch `ledger` keeps: `delivered` on it (none when the lookup fails), and what that
    // prunes unwatched in the ledger too. The delivered stay watched until the server has them.
    static QCoro::Task<QStringList> deliveredInLedger(std::shared_ptr<SendLedger> ledger, LookUp lookUp,
                                                      Instant now);
};
