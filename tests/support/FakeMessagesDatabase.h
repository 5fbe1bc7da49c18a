#pragma once

#include "messages/MessagesDatabase.h"

#include <functional>
#include <mutex>

// A Messages database held in memory, for Agent tests. Set it up before the Agent reads it;
// the Agent reads it on its reader thread. A search gives the row its Find gives only when the
// real one would: dated at or after the search's `since`, and admitted by its filter.
class FakeMessagesDatabase final : public MessagesDatabase {
public:
    using Find = std::function<std::optional<ChatMessage>(const QString& wordsOrName, const QString& handle)>;

    std::optional<QString> number;
    QSet<QString> deliveredSet;
    std::optional<SendService> lastUsedService;
    Find sentText = [](const QString&, const QString&) { return std::nullopt; };
    Find sentPicture = [](const QString&, const QString&) { return std::nullopt; };
    bool failReads = false;
    qint64 lastRow = 0;  // the newest row id, the floor of the searches that follow a send

    std::expected<std::vector<ChatMessage>, ChatDatabaseError> messagesAfter(qint64, std::optional<Instant>,
                                                                             int) override {
        return fail<std::vector<ChatMessage>>({});
    }
    std::expected<std::optional<SendService>, ChatDatabaseError> lastService(const QString&) override {
        return fail(lastUsedService);
    }
    std::expected<std::optional<ChatMessage>, ChatDatabaseError> findSentText(
        const QString& words, const QString& handle, Instant since,
        const SentRowFilter& filter = {}) override {
        return fail(admitted(sentText(words, handle), since, filter));
    }
    std::expected<std::optional<ChatMessage>, ChatDatabaseError> findSentPicture(
        const QString& name, const QString& handle, Instant since,
        const SentRowFilter& filter = {}) override {
        return fail(admitted(sentPicture(name, handle), since, filter));
    }
    std::expected<qint64, ChatDatabaseError> lastRowId() override { return fail(lastRow); }
    std::expected<std::optional<QString>, ChatDatabaseError> ownNumber() override { return fail(number); }
    std::expected<QSet<QString>, ChatDatabaseError> deliveredGuids(const QStringList& guids) override {
        QSet<QString> found;
        for (const QString& guid : guids) {
            if (deliveredSet.contains(guid)) found.insert(guid);
        }
        return fail(found);
    }

private:
    static std::optional<ChatMessage> admitted(std::optional<ChatMessage> row, Instant since,
                                               const SentRowFilter& filter) {
        if (row && (row->date < since || !filter.admits(*row))) return std::nullopt;
        return row;
    }

    template <typename T>
    std::expected<T, ChatDatabaseError> fail(T value) {
        if (failReads)
            return std::unexpected(
                ChatDatabaseError::query(QStringLiteral("database disk image is malformed")));
        return value;
    }
};
