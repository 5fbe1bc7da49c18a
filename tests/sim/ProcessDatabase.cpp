/*
 * Puts each reading of the Messages database behind the life of one process. Every method wraps
 * the same call on the shared reader in a lambda and hands it to guarded(), which runs it only
 * while the process lives. The lambdas capture by reference, which holds because guarded() calls
 * them before it returns.
 */
#include "ProcessDatabase.h"

auto ProcessDatabase::messagesAfter(qint64 rowId, std::optional<Instant> since, int limit)
    -> Read<std::vector<ChatMessage>> {
    return guarded([&] { return database_->messagesAfter(rowId, since, limit); });
}

auto ProcessDatabase::lastService(const HandleForms& handle) -> Read<std::optional<SendService>> {
    return guarded([&] { return database_->lastService(handle); });
}

auto ProcessDatabase::findSentText(const QString& words, const HandleForms& handle,
                                   const SentRowFilter& filter) -> Read<std::optional<ChatMessage>> {
    return guarded([&] { return database_->findSentText(words, handle, filter); });
}

auto ProcessDatabase::findSentPicture(const QString& name, const HandleForms& handle,
                                      const SentRowFilter& filter) -> Read<std::optional<ChatMessage>> {
    return guarded([&] { return database_->findSentPicture(name, handle, filter); });
}

// After the end this gives the error of gone(), not a row id such as 0.
auto ProcessDatabase::lastRowId() -> Read<qint64> {
    return guarded([&] { return database_->lastRowId(); });
}

auto ProcessDatabase::ownNumber() -> Read<std::optional<QString>> {
    return guarded([&] { return database_->ownNumber(); });
}

auto ProcessDatabase::deliveredGuids(const QStringList& guids) -> Read<QSet<QString>> {
    return guarded([&] { return database_->deliveredGuids(guids); });
}
