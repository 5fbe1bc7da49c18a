#pragma once

#include "ChatDatabaseError.h"
#include "ChatMessage.h"
#include "HandleForms.h"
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
        const HandleForms& handle) = 0;
    // The oldest own message to `handle` whose words match and that `filter` admits: however late
    // Messages wrote it, and whatever its date says (the Mac's clock may have been stepped).
    virtual std::expected<std::optional<ChatMessage>, ChatDatabaseError> findSentText(
        const QString& words, const HandleForms& handle, const SentRowFilter& filter = {}) = 0;
    // The oldest own message to `handle` with a picture named `name` that `filter` admits.
    virtual std::expected<std::optional<ChatMessage>, ChatDatabaseError> findSentPicture(
        const QString& name, const HandleForms& handle, const SentRowFilter& filter = {}) = 0;
    // The id of the newest message row, 0 in an empty database: the floor of a search that
    // follows a send.
    virtual std::expected<qint64, ChatDatabaseError> lastRowId() = 0;
    virtual std::expected<std::optional<QString>, ChatDatabaseError> ownNumber() = 0;
    virtual std::expected<QSet<QString>, ChatDatabaseError> deliveredGuids(const QStringList& guids) = 0;
};
