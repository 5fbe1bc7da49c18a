#include "DeliveredWatch.h"

#include "SendLedger.h"

#include <algorithm>

QCoro::Task<Result<QStringList, ChatDatabaseError>> DeliveredWatch::delivered(LookUp lookUp, Instant now) {
    std::erase_if(sentAt, [now](const auto& entry) { return now - entry.second >= keepTime; });
    if (sentAt.empty()) co_return QStringList{};
    QStringList watched;
    watched.reserve(static_cast<qsizetype>(sentAt.size()));
    for (const auto& [guid, start] : sentAt)
        watched.append(guid);
    const auto found = co_await lookUp(watched);
    if (!found) co_return std::unexpected(found.error());
    QStringList result(found->begin(), found->end());
    std::sort(result.begin(), result.end());
    if (result.size() > mostPerCheckIn) result.resize(mostPerCheckIn);
    co_return result;
}

void DeliveredWatch::forget(const QStringList& guids) {
    for (const QString& guid : guids)
        sentAt.erase(guid);
}

QCoro::Task<QStringList> DeliveredWatch::deliveredInLedger(std::shared_ptr<SendLedger> ledger, LookUp lookUp,
                                                           Instant now) {
    DeliveredWatch watch{ledger->watched().value_or(std::map<QString, Instant>{})};
    const std::map<QString, Instant> before = watch.sentAt;
    const QStringList delivered = (co_await watch.delivered(std::move(lookUp), now)).value_or(QStringList{});
    QStringList pruned;
    for (const auto& [guid, sentAt] : before) {
        if (!watch.sentAt.contains(guid)) pruned.append(guid);
    }
    (void)ledger->unwatch(pruned);
    co_return delivered;
}
