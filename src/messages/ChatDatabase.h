#pragma once

#include "MessagesDatabase.h"
#include "SqliteStatement.h"

#include <QString>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The read-only window into the Messages database. One connection per reader, one prepared
// statement per call, rows decoded straight into plain records; nothing is cached and
// nothing is ever written. The reader is closed when its last holder lets go of it.
class ChatDatabase final : public MessagesDatabase {
public:
    // One bound statement parameter.
    using Value = SqlValue;

    static constexpr const char* livePath = "~/Library/Messages/chat.db";

    // Which statements the searches for a sent message and the own number run: the bounded ones,
    // whose cost follows the rows since the send rather than the size of the table, or the
    // reference ones that read the whole table and that the bounded ones must always agree with.
    enum class Statements { bounded, reference };

    // Opens `path` (a leading "~" is the home folder) read-only and checks that the message
    // table can be read; a file that opens but cannot be read fails as cannotOpen(14).
    static std::expected<std::shared_ptr<ChatDatabase>, ChatDatabaseError> open(
        const QString& path, Statements statements = Statements::bounded);

    ~ChatDatabase() override;
    ChatDatabase(const ChatDatabase&) = delete;
    ChatDatabase& operator=(const ChatDatabase&) = delete;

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
    struct Raw;
    using RowReader = std::function<void(sqlite3_stmt*)>;

    ChatDatabase(sqlite3* connection, Statements statements)
        : connection_(connection), statements_(statements) {}

    // Prepares, binds, steps every row through `readRow` and finalizes.
    std::expected<void, ChatDatabaseError> run(const QString& sql, const std::vector<Value>& parameters,
                                               const RowReader& readRow) const;
    std::expected<std::vector<Raw>, ChatDatabaseError> rawRows(const QString& sql,
                                                               const std::vector<Value>& parameters) const;
    std::expected<std::vector<ChatMessage>, ChatDatabaseError> attachHandles(std::vector<Raw> rows) const;
    // The first row of `rows` that `filter` admits and `wanted` accepts, with its handles.
    std::expected<std::optional<ChatMessage>, ChatDatabaseError> firstAdmitted(
        std::vector<Raw> rows, const SentRowFilter& filter,
        const std::function<bool(const Raw&)>& wanted) const;
    // The first column of the first row as text; none without a row or for NULL.
    std::expected<std::optional<QString>, ChatDatabaseError> firstText(
        const QString& sql, const std::vector<Value>& parameters) const;
    // The reference's first value among the rows with the newest date, read in the storage unit
    // ranges of the date indexes from the newest date on. `parameters` come before the dates.
    struct NewestDatedRead {
        QString reference;
        QString newestDates;  // the newest date in nanoseconds and in seconds
        QString fromDates;    // the rows from a date in nanoseconds and one in seconds on
        QString undated;      // the rows without a date
    };
    std::expected<std::optional<QString>, ChatDatabaseError> newestDated(const NewestDatedRead& read,
                                                                         std::vector<Value> parameters) const;

    sqlite3* connection_;
    Statements statements_;
};
