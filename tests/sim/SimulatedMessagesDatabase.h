#pragma once

#include "SimRow.h"
#include "messages/MessagesDatabase.h"

#include <QHash>
#include <functional>
#include <map>
#include <vector>

// The simulated Messages database: rows kept in memory, read exactly as ChatDatabase reads the
// same rows from a real file, so that the Agent cannot tell the two apart. Every row lives in
// the one-to-one chat with its handle, created with the service of the handle's first row.
class SimulatedMessagesDatabase final : public MessagesDatabase {
public:
    // Asked before every read: true while the database is locked, and the read fails as a
    // real one does once SQLite's busy time-out has passed.
    using LockCheck = std::function<bool()>;

    explicit SimulatedMessagesDatabase(LockCheck locked = {}) : locked_(std::move(locked)) {}

    // Adds a row; its rowId is above every other row's.
    void append(SimRow row);
    // The row with `rowId`, to change its state; none when there is no such row.
    SimRow* find(qint64 rowId);
    const std::vector<SimRow>& rows() const { return rows_; }

    // The error every read answers while the database is locked.
    static ChatDatabaseError lockedError();
    // A date as Messages stores it: nanoseconds since 2001-01-01 00:00:00 UTC.
    static qint64 storedDate(Instant date);

    std::expected<std::vector<ChatMessage>, ChatDatabaseError> messagesAfter(qint64 rowId,
                                                                             std::optional<Instant> since,
                                                                             int limit) override;
    std::expected<std::optional<SendService>, ChatDatabaseError> lastService(
        const HandleForms& handle) override;
    std::expected<std::optional<ChatMessage>, ChatDatabaseError> findSentText(
        const QString& words, const HandleForms& handle, const SentRowFilter& filter = {}) override;
    std::expected<std::optional<ChatMessage>, ChatDatabaseError> findSentPicture(
        const QString& name, const HandleForms& handle, const SentRowFilter& filter = {}) override;
    std::expected<qint64, ChatDatabaseError> lastRowId() override;
    std::expected<std::optional<QString>, ChatDatabaseError> ownNumber() override;
    std::expected<QSet<QString>, ChatDatabaseError> deliveredGuids(const QStringList& guids) override;

private:
    struct Chat {
        QString guid;
        std::vector<std::size_t> rows;  // indexes into rows_, ascending
        // Per service (one handle row each), the form the handle row was made from, if any.
        std::map<SendService, QString> given;
    };

    bool isLocked() const { return locked_ && locked_(); }
    ChatMessage message(std::size_t index) const;
    // The rows to `handle` in either form, in the handle's id or the form its handle row was made
    // from, without regard to ASCII case, above the row `afterRowId`: ascending indexes.
    std::vector<std::size_t> rowsTo(const HandleForms& handle, qint64 afterRowId) const;
    // The index of the row the reads order first by "date seconds, then ROWID, newest first",
    // among `candidates` (ascending indexes) that `wanted` admits.
    template <typename Candidates, typename Wanted>
    std::optional<std::size_t> newest(const Candidates& candidates, const Wanted& wanted) const;

    LockCheck locked_;
    std::vector<SimRow> rows_;
    std::vector<QString> comparableWords_;  // per row, as a search for a sent text compares them
    std::vector<qint64> dateSeconds_;       // per row, as the queries compare and order dates
    // Whether dateSeconds_ never falls as rows are added, so that the newest row by ROWID is
    // also the newest by date: what makes the reads stop early.
    bool datesInOrder_ = true;
    std::map<QString, Chat> chats_;
    QHash<QString, std::size_t> byGuid_;
    std::vector<std::size_t> ownRowsWithNumber_;
};
