#pragma once

#include "ChatDatabaseError.h"
#include "ChatMessage.h"
#include "SentRowFilter.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <expected>
#include <optional>
#include <vector>

// The reads the Agent makes on the Messages database. Each is synchronous and may block
// on the database, so the Agent runs them off the event-loop thread, one at a time.
class MessagesDatabase {
public:
    virtual ~MessagesDatabase() = default;

    virtual std::expected<std::vector<ChatMessage>, ChatDatabaseError> messagesAfter(
        qint64 rowId, std::optional<Instant> since, int limit) = 0;
    virtual std::expected<std::optional<SendService>, ChatDatabaseError> lastService(
        const QString& handle) = 0;
    // The newest own message to `handle` since `since` whose words match and that `filter` admits.
    virtual std::expected<std::optional<ChatMessage>, ChatDatabaseError> findSentText(
        const QString& words, const QString& handle, Instant since, const SentRowFilter& filter = {}) = 0;
    virtual std::expected<std::optional<ChatMessage>, ChatDatabaseError> findSentPicture(
        const QString& name, const QString& handle, Instant since, const SentRowFilter& filter = {}) = 0;
    // The id of the newest message row, 0 in an empty database: the floor of a search that
    // follows a send.
    virtual std::expected<qint64, ChatDatabaseError> lastRowId() = 0;
    virtual std::expected<std::optional<QString>, ChatDatabaseError> ownNumber() = 0;
    virtual std::expected<QSet<QString>, ChatDatabaseError> deliveredGuids(const QStringList& guids) = 0;
};
