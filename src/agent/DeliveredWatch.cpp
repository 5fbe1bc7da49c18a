#include "DeliveredWatch.h"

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
