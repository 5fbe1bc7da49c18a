#pragma once

#include "messages/MessagesDatabase.h"

#include <atomic>
#include <functional>
#include <mutex>

// A Messages database held in memory, for Agent tests. Set it up before the Agent reads it;
// the Agent reads it on its reader thread. A search gives the row its Find gives (for the handle
// as claimed) only when the real one would: admitted by its filter.
class FakeMessagesDatabase final : public MessagesDatabase {
public:
    using Find = std::function<std::optional<ChatMessage>(const QString& wordsOrName, const QString& handle)>;

    std::optional<QString> number;
    QSet<QString> deliveredSet;
    std::optional<SendService> lastUsedService;
    Find sentText = [](const QString&, const QString&) { return std::nullopt; };
    Find sentPicture = [](const QString&, const QString&) { return std::nullopt; };
    bool failReads = false;
    std::atomic<int> failingSearches = 0;  // the next searches that fail, as a database locked for a moment
    qint64 lastRow = 0;                    // the newest row id, the floor of the searches that follow a send

    std::expected<std::vector<ChatMessage>, ChatDatabaseError> messagesAfter(qint64, std::optional<Instant>,
                                                                             int) override {
        return fail<std::vector<ChatMessage>>({});
    }
    std::expected<std::optional<SendService>, ChatDatabaseError> lastService(const HandleForms&) override {
        return fail(lastUsedService);
    }
    std::expected<std::optional<ChatMessage>, ChatDatabaseError> findSentText(
        const QString& words, const HandleForms& handle, const SentRowFilter& filter = {}) override {
        return read(admitted(sentText(words, handle.asClaimed), filter));
    }
    std::expected<std::optional<ChatMessage>, ChatDatabaseError> findSentPicture(
        const QString& name, const HandleForms& handle, const SentRowFilter& filter = {}) override {
        return read(admitted(sentPicture(name, handle.asClaimed), filter));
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
    static std::optional<ChatMessage> admitted(std::optional<ChatMessage> row, const SentRowFilter& filter) {
        if (row && !filter.admits(*row)) return std::nullopt;
        return row;
    }

    // A search that fails while `failingSearches` is above zero, one fewer each time.
    template <typename T>
    std::expected<T, ChatDatabaseError> read(T value) {
        if (failingSearches > 0) {
            --failingSearches;
            return std::unexpected(ChatDatabaseError::query(QStringLiteral("database is locked")));
        }
        return fail(std::move(value));
    }

    template <typename T>
    std::expected<T, ChatDatabaseError> fail(T value) {
        if (failReads)
            return std::unexpected(
                ChatDatabaseError::query(QStringLiteral("database disk image is malformed")));
        return value;
    }
};
