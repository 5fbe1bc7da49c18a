#pragma once

#include "messages/MessagesDatabase.h"

#include <atomic>
#include <mutex>

// A Messages database held in memory, for Agent tests. Set it up before the Agent reads it;
// the Agent reads it on its reader thread.
class FakeMessagesDatabase final : public MessagesDatabase {
public:
    std::optional<QString> number;
    QSet<QString> deliveredSet;
    bool failReads = false;

    std::expected<std::vector<ChatMessage>, ChatDatabaseError> messagesAfter(qint64, std::optional<Instant>,
                                                                             int) override {
        return fail<std::vector<ChatMessage>>({});
    }
    std::expected<std::optional<SendService>, ChatDatabaseError> lastService(const QString&) override {
        return fail<std::optional<SendService>>(std::nullopt);
    }
    std::expected<std::optional<ChatMessage>, ChatDatabaseError> findSentText(const QString&, const QString&,
                                                                              Instant) override {
        return fail<std::optional<ChatMessage>>(std::nullopt);
    }
    std::expected<std::optional<ChatMessage>, ChatDatabaseError> findSentPicture(const QString&,
                                                                                 const QString&,
                                                                                 Instant) override {
        return fail<std::optional<ChatMessage>>(std::nullopt);
    }
    std::expected<std::optional<QString>, ChatDatabaseError> ownNumber() override { return fail(number); }
    std::expected<QSet<QString>, ChatDatabaseError> deliveredGuids(const QStringList& guids) override {
        askedForDelivered += 1;
        QSet<QString> found;
        for (const QString& guid : guids) {
            if (deliveredSet.contains(guid)) found.insert(guid);
        }
        return fail(found);
    }

    std::atomic<int> askedForDelivered = 0;

private:
    template <typename T>
    std::expected<T, ChatDatabaseError> fail(T value) {
        if (failReads)
            return std::unexpected(
                ChatDatabaseError::query(QStringLiteral("database disk image is malformed")));
        return value;
    }
};
