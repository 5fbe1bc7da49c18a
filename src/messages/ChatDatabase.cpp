#include "ChatDatabase.h"

#include "ChatStatements.h"
#include "MessageDates.h"
#include "MessageWords.h"
#include "SqliteStatement.h"

#include <sqlite3.h>
#include <QDir>
#include <QUrl>
#include <algorithm>
#include <limits>
#include <map>
#include <set>

// One decoded row of a message query: the message without its chat's handles yet, the chat's
// id to find them by, and the message's own handle.
struct ChatDatabase::Raw {
    ChatMessage message;
    qint64 chatId = 0;
    // None when the message has no matching handle row, since that join is a left join.
    std::optional<QString> handle;
};

namespace {

constexpr int sqliteCantOpen = 14;
constexpr int sqliteMisuse = 21;
constexpr qint64 nanosecondsPerSecond = 1'000'000'000;

// The first date stored in nanoseconds that lies in `second` or later.
qint64 firstNanosecondsOf(qint64 second) {
    // 9,223,372,036 is the last second whose nanoseconds fit in 64 bits; multiplying a larger one
    // would overflow, so it gets the largest value instead.
    constexpr qint64 latestSecond = std::numeric_limits<qint64>::max() / nanosecondsPerSecond;
    constexpr qint64 firstNanoseconds = 1'000'000'000'001;  // smaller dates are in seconds
    if (second > latestSecond) return std::numeric_limits<qint64>::max();
    // Second 1000 times a billion is exactly 1,000,000,000,000, which still counts as a date in
    // seconds, so the range starts one above it. Second 1001 gives 1,001,000,000,000.
    return second <= 1000 ? firstNanoseconds : second * nanosecondsPerSecond;
}

std::optional<QByteArray> blobColumn(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) == SQLITE_NULL) return std::nullopt;
    const void* bytes = sqlite3_column_blob(statement, column);
    const int size = sqlite3_column_bytes(statement, column);
    // SQLite answers a null pointer for an empty blob, which becomes an empty array, distinct from
    // the none of a NULL column. The bytes are copied because SQLite's buffer lasts only until the
    // statement moves on.
    return QByteArray(static_cast<const char*>(bytes), bytes ? size : 0);
}

// NULL reads as 0 here, so an unset flag counts as false.
bool isOne(sqlite3_stmt* statement, int column) {
    return sqlite3_column_int64(statement, column) == 1;
}

std::optional<SendService> serviceFromColumn(const std::optional<QString>& service) {
    if (!service) return std::nullopt;
    if (*service == u"iMessage") return SendService::imessage;
    // RCS is reported as SMS; a service name not listed here gives none rather than a guess.
    if (*service == u"SMS" || *service == u"RCS") return SendService::sms;
    return std::nullopt;
}

QString expandedPath(const QString& path) {
    if (path == u"~") return QDir::homePath();
    // Dropping one character keeps the slash, so "~/a.db" becomes the home folder plus "/a.db". A
    // form such as "~name/a.db" is left as it is.
    if (path.startsWith(u"~/")) return QDir::homePath() + path.mid(1);
    return path;
}

}  // namespace

std::expected<std::shared_ptr<ChatDatabase>, ChatDatabaseError> ChatDatabase::open(const QString& path,
                                                                                   Statements statements) {
    // The path is percent-encoded because it becomes part of a URI: a bare "?" or "#" in a folder
    // name would otherwise end the path early.
    const QString uri =
        QUrl::fromLocalFile(expandedPath(path)).toString(QUrl::FullyEncoded) + QStringLiteral("?mode=ro");
    sqlite3* connection = nullptr;
    const int result = sqlite3_open_v2(uri.toUtf8().constData(), &connection,
                                       SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (result != SQLITE_OK || !connection) {
        // SQLite usually hands back a connection even when opening fails, and it must be closed;
        // closing a null one does nothing.
        sqlite3_close(connection);
        return std::unexpected(ChatDatabaseError::cannotOpen(result));
    }
    // Another process may hold a lock on the file, so a statement retries for up to two seconds
    // before it fails as busy.
    sqlite3_busy_timeout(connection, 2000);
    // The constructor is private, which rules out make_shared. From here the shared pointer owns
    // the connection, so a failed probe closes it through the destructor.
    std::shared_ptr<ChatDatabase> database(new ChatDatabase(connection, statements));
    // A file that opens but cannot be read (no Full Disk Access, not a database) fails here.
    const auto probe = database->run(ChatStatements::probe(), {}, [](sqlite3_stmt*) {});
    if (!probe) return std::unexpected(ChatDatabaseError::cannotOpen(sqliteCantOpen));
    return database;
}

ChatDatabase::~ChatDatabase() {
    sqlite3_close(connection_);
}

std::expected<void, ChatDatabaseError> ChatDatabase::run(const QString& sql,
                                                         const std::vector<Value>& parameters,
                                                         const RowReader& readRow) const {
    if (!connection_) return std::unexpected(ChatDatabaseError::cannotOpen(sqliteMisuse));
    const auto ran = runStatement(connection_, sql, parameters, readRow);
    if (!ran) return std::unexpected(ChatDatabaseError::query(ran.error()));
    return {};
}

// Decodes rows by column number, in the order of rowColumns in ChatStatements. A column added,
// removed or moved there must be changed here too, because nothing checks the names.
std::expected<std::vector<ChatDatabase::Raw>, ChatDatabaseError> ChatDatabase::rawRows(
    const QString& sql, const std::vector<Value>& parameters) const {
    std::vector<Raw> rows;
    const auto ran = run(sql, parameters, [&rows](sqlite3_stmt* statement) {
        Raw row;
        ChatMessage& message = row.message;
        message.rowId = sqlite3_column_int64(statement, 0);
        // A NULL id becomes an empty string, so one incomplete row does not fail the whole read.
        message.guid = textColumn(statement, 1).value_or(QString());
        message.chatGuid = textColumn(statement, 2).value_or(QString());
        row.chatId = sqlite3_column_int64(statement, 3);
        message.fromMe = isOne(statement, 4);
        message.date = messageDate(sqlite3_column_int64(statement, 5));
        message.words = wordsOf(textColumn(statement, 6), blobColumn(statement, 7));
        message.picture = isOne(statement, 8);
        message.delivered = isOne(statement, 9);
        message.sent = isOne(statement, 10);
        message.error = sqlite3_column_int64(statement, 11);
        message.service = serviceFromColumn(textColumn(statement, 12));
        row.handle = textColumn(statement, 13);
        rows.push_back(std::move(row));
    });
    if (!ran) return std::unexpected(ran.error());
    return rows;
}

// Fills in handles and sender for decoded rows and keeps their order. The distinct chat ids are
// collected first, so a page of twenty messages from one chat costs one handle query with one
// parameter.
std::expected<std::vector<ChatMessage>, ChatDatabaseError> ChatDatabase::attachHandles(
    std::vector<Raw> rows) const {
    std::vector<qint64> chatIds;
    for (const Raw& row : rows) {
        if (std::find(chatIds.begin(), chatIds.end(), row.chatId) == chatIds.end())
            chatIds.push_back(row.chatId);
    }
    std::map<qint64, std::set<QString>> chatHandles;
    // Without rows there is nothing to look up, and the result is an empty list without a query.
    if (!chatIds.empty()) {
        std::vector<Value> parameters(chatIds.begin(), chatIds.end());
        const QString sql = ChatStatements::chatHandles(chatIds.size());
        const auto ran = run(sql, parameters, [&chatHandles](sqlite3_stmt* statement) {
            const QString handle = textColumn(statement, 1).value_or(QString());
            if (!handle.isEmpty()) chatHandles[sqlite3_column_int64(statement, 0)].insert(handle);
        });
        if (!ran) return std::unexpected(ran.error());
    }
    std::vector<ChatMessage> messages;
    messages.reserve(rows.size());
    for (Raw& row : rows) {
        // A copy, so that one message's own handle does not leak into the next message of the same
        // chat. A chat without known handles gives an empty set.
        std::set<QString> handles = chatHandles[row.chatId];
        if (row.handle && !row.handle->isEmpty()) handles.insert(*row.handle);
        ChatMessage& message = row.message;
        // The set has already removed duplicates and sorted the handles, which is the order
        // ChatMessage promises.
        message.handles = QStringList(handles.begin(), handles.end());
        // An own message has no sender even when its row names a handle, which then is the other
        // party.
        message.from = message.fromMe ? std::nullopt : row.handle;
        messages.push_back(std::move(message));
    }
    return messages;
}

std::expected<std::vector<ChatMessage>, ChatDatabaseError> ChatDatabase::messagesAfter(
    qint64 rowId, std::optional<Instant> since, int limit) {
    // A null second parameter switches the date condition off in the statement.
    const Value sinceValue = since ? Value(secondsSince2001(*since)) : Value(nullptr);
    // Values are bound by position: ?1 the row id, ?2 the date, ?3 the limit. Rows come in
    // ascending row id, so a caller can go on from the last one it got.
    auto rows = rawRows(ChatStatements::messagesAfter(), {rowId, sinceValue, qint64(limit)});
    if (!rows) return std::unexpected(rows.error());
    return attachHandles(std::move(*rows));
}

std::expected<std::optional<SendService>, ChatDatabaseError> ChatDatabase::lastService(
    const HandleForms& handle) {
    const std::vector<Value> parameters{handle.asClaimed, handle.kept};
    const auto service =
        statements_ == Statements::bounded
            ? newestDated({ChatStatements::lastService(), ChatStatements::newestLastServiceDates(),
                           ChatStatements::lastServiceFrom(), ChatStatements::undatedLastService()},
                          parameters)
            : firstText(ChatStatements::lastService(), parameters);
    if (!service) return std::unexpected(service.error());
    return serviceFromColumn(*service);
}

std::expected<std::optional<ChatMessage>, ChatDatabaseError> ChatDatabase::findSentText(
    const QString& words, const HandleForms& handle, const SentRowFilter& filter) {
    const QString wanted = comparableWords(words);
    const auto matches = [&wanted](const Raw& row) {
        return comparableWords(row.message.words.value_or(QString())) == wanted;
    };
    if (statements_ == Statements::reference) {
        auto rows = rawRows(ChatStatements::findSentText(), {handle.asClaimed, handle.kept});
        if (!rows) return std::unexpected(rows.error());
        return firstAdmitted(std::move(*rows), filter, matches);
    }
    // Twenty rows at a time, oldest first from the floor: a text looked for long after its send
    // may have many rows to the same handle after it.
    constexpr std::size_t pageSize = 20;
    qint64 after = filter.afterRowId;
    for (;;) {
        auto rows = rawRows(ChatStatements::findSentTextAbove(), {handle.asClaimed, handle.kept, after});
        if (!rows) return std::unexpected(rows.error());
        const bool lastPage = rows->size() < pageSize;
        if (!rows->empty()) after = rows->back().message.rowId;
        auto found = firstAdmitted(std::move(*rows), filter, matches);
        if (!found || *found || lastPage) return found;
    }
}

std::expected<std::optional<ChatMessage>, ChatDatabaseError> ChatDatabase::firstAdmitted(
    std::vector<Raw> rows, const SentRowFilter& filter, const std::function<bool(const Raw&)>& wanted) const {
    const auto found = std::find_if(
        rows.begin(), rows.end(), [&](const Raw& row) { return filter.admits(row.message) && wanted(row); });
    if (found == rows.end()) return std::nullopt;
    auto messages = attachHandles({std::move(*found)});
    if (!messages) return std::unexpected(messages.error());
    return std::move(messages->front());
}

std::expected<std::optional<ChatMessage>, ChatDatabaseError> ChatDatabase::findSentPicture(
    const QString& name, const HandleForms& handle, const SentRowFilter& filter) {
    std::vector<Value> parameters{handle.asClaimed, handle.kept, name};
    if (statements_ == Statements::bounded) parameters.push_back(filter.afterRowId);
    auto rows = rawRows(statements_ == Statements::bounded ? ChatStatements::findSentPictureAbove()
                                                           : ChatStatements::findSentPicture(),
                        parameters);
    if (!rows) return std::unexpected(rows.error());
    // Taken rows are left out before one is picked: a later picture of the same name to the
    // same handle must not hide this one's row.
    return firstAdmitted(std::move(*rows), filter, [](const Raw&) { return true; });
}

std::expected<qint64, ChatDatabaseError> ChatDatabase::lastRowId() {
    // An empty table also answers with one row holding 0.
    qint64 last = 0;
    const auto ran = run(ChatStatements::lastRowId(), {},
                         [&last](sqlite3_stmt* statement) { last = sqlite3_column_int64(statement, 0); });
    if (!ran) return std::unexpected(ran.error());
    return last;
}

std::expected<std::optional<QString>, ChatDatabaseError> ChatDatabase::ownNumber() {
    if (statements_ == Statements::reference) return firstText(ChatStatements::ownNumber(), {});
    // Nothing is bound before the dates, so newestDated's two additions become ?1 and ?2 in
    // ownNumberFrom.
    return newestDated({ChatStatements::ownNumber(), ChatStatements::newestOwnNumberDates(),
                        ChatStatements::ownNumberFrom(), ChatStatements::undatedOwnNumber()},
                       {});
}

std::expected<std::optional<QString>, ChatDatabaseError> ChatDatabase::newestDated(
    const NewestDatedRead& read, std::vector<Value> parameters) const {
    // The reference's row is dated in the newest second of either storage unit. The date index
    // finds each unit's newest date; only the rows from that second on need ordering.
    std::optional<qint64> nanoseconds, seconds;
    // Cleared when a date found is neither NULL nor an integer. The type is asked before the
    // value, since reading the value as an integer would hide the difference.
    bool integerDates = true;
    const auto newest = run(read.newestDates, parameters, [&](sqlite3_stmt* statement) {
        for (const int column : {0, 1}) {
            const int type = sqlite3_column_type(statement, column);
            if (type == SQLITE_NULL) continue;
            if (type != SQLITE_INTEGER) integerDates = false;
            (column == 0 ? nanoseconds : seconds) = sqlite3_column_int64(statement, column);
        }
    });
    if (!newest) return std::unexpected(newest.error());
    // A date stored as text or a real number orders as no unit does: only the whole table tells.
    if (!integerDates) return firstText(read.reference, parameters);
    // With no date in either unit, the matching rows can only be undated ones.
    if (!nanoseconds && !seconds) return firstText(read.undated, parameters);

    // Takes the place of a missing unit, so that the maximum falls to the other one.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    // Cut to whole seconds because the reference orders by second and then by row id. Row 5 at
    // 700000000900000000 and row 8 at 700000000100000000 share second 700000000, and row 8 wins
    // although its date is earlier; starting from the newest nanosecond would miss it.
    const qint64 newestSecond =
        std::max(nanoseconds ? *nanoseconds / nanosecondsPerSecond : lowest, seconds.value_or(lowest));
    // Nanoseconds go first, then seconds, as the statements number them: ?3 and ?4 after the two
    // handles of lastService. For second 700000000 the bounds are 700000000000000000 and
    // 700000000.
    parameters.push_back(firstNanosecondsOf(newestSecond));
    parameters.push_back(newestSecond);
    return firstText(read.fromDates, parameters);
}

std::expected<std::optional<QString>, ChatDatabaseError> ChatDatabase::firstText(
    const QString& sql, const std::vector<Value>& parameters) const {
    std::optional<QString> text;
    bool first = true;
    const auto ran = run(sql, parameters, [&](sqlite3_stmt* statement) {
        // Later rows are ignored, and a NULL in the first row stays none instead of being replaced
        // by a later value.
        if (first) text = textColumn(statement, 0);
        first = false;
    });
    if (!ran) return std::unexpected(ran.error());
    return text;
}

std::expected<QSet<QString>, ChatDatabaseError> ChatDatabase::deliveredGuids(const QStringList& guids) {
    // An empty request needs no statement.
    if (guids.isEmpty()) return QSet<QString>{};
    std::vector<Value> parameters(guids.begin(), guids.end());
    const QString sql = ChatStatements::deliveredGuids(guids.size());
    // Holds just the delivered ones: an id that is unknown or not yet delivered is simply absent.
    QSet<QString> delivered;
    const auto ran = run(sql, parameters, [&delivered](sqlite3_stmt* statement) {
        delivered.insert(textColumn(statement, 0).value_or(QString()));
    });
    if (!ran) return std::unexpected(ran.error());
    return delivered;
}
