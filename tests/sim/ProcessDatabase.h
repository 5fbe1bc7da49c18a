/*
 * Stands between one process and a shared MessagesDatabase: each override passes through
 * guarded(), which asks the ProcessLife first and then either forwards the call or answers with
 * the error of gone().
 */
#pragma once

#include "ProcessLife.h"
#include "messages/MessagesDatabase.h"

#include <memory>

// A process's reader of the Messages database: an ended process reads nothing.
class ProcessDatabase final : public MessagesDatabase {
public:
    ProcessDatabase(std::shared_ptr<MessagesDatabase> database, std::shared_ptr<ProcessLife> life)
        : database_(std::move(database)), life_(std::move(life)) {}

    template <typename T>
    using Read = std::expected<T, ChatDatabaseError>;

    Read<std::vector<ChatMessage>> messagesAfter(qint64 rowId, std::optional<Instant> since,
                                                 int limit) override;
    Read<std::optional<SendService>> lastService(const HandleForms& handle) override;
    Read<std::optional<ChatMessage>> findSentText(const QString& words, const HandleForms& handle,
                                                  const SentRowFilter& filter) override;
    Read<std::optional<ChatMessage>> findSentPicture(const QString& name, const HandleForms& handle,
                                                     const SentRowFilter& filter) override;
    Read<qint64> lastRowId() override;
    Read<std::optional<QString>> ownNumber() override;
    Read<QSet<QString>> deliveredGuids(const QStringList& guids) override;

    static ChatDatabaseError gone() {
        return ChatDatabaseError::query(QStringLiteral("The process has ended."));
    }

private:
    // The return type comes from the reading itself, so one template serves every Read<T>. Life is
    // asked once, before the reading starts; its result is then passed on as it is, error or
    // value.
    template <typename Reading>
    auto guarded(Reading reading) -> decltype(reading()) {
        if (!life_->alive()) return std::unexpected(gone());
        return reading();
    }

    // Neither pointer is checked for null, so both must be set by the constructor's caller.
    std::shared_ptr<MessagesDatabase> database_;
    std::shared_ptr<ProcessLife> life_;
};
