/*
 * Keeps the rows in memory in the order they were appended and answers queries over them. Beside
 * the rows stand two parallel lists, the comparable words and the date seconds, and the chats and
 * guid index refer to rows by position, so append() has to update them all together. Searches rely
 * on ascending row ids to skip old rows by binary search. Lookups by handle go through the chats,
 * and the reads turn the rows they pick into ChatMessage values.
 */
#include "SimulatedMessagesDatabase.h"

#include "messages/MessageDates.h"
#include "messages/MessageWords.h"

#include <algorithm>

using namespace std::chrono;

namespace {

// Unix time of the start of 2001: 31 years with 8 leap days are 11,323 days of 86,400 seconds.
const Instant reference2001 = Instant(seconds(978'307'200));
constexpr qint64 largestSecondsValue = 1'000'000'000'000;
// The most rows a search for a sent text looks at, newest first.

// A stored date as the queries compare it: whole seconds, from nanoseconds when it is that large.
qint64 queryDateSeconds(qint64 stored) {
    // 700'000'000'000'000'000 is taken as nanoseconds and gives 700'000'000, while a stored
    // 700'000'000 is already seconds and stays. The division drops the fraction, so dates within
    // the same second compare equal.
    return stored > largestSecondsValue ? stored / 1'000'000'000 : stored;
}

// As SQLite's NOCASE compares: only ASCII letters are folded.
QString foldedAscii(const QString& text) {
    QString folded = text;
    for (QChar& c : folded) {
        // Capitals lie 32 below their small letters, so "A" (65) becomes "a" (97). A letter such
        // as "É" is left alone, which toLower() would change.
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + 32);
    }
    return folded;
}

QString serviceName(SendService service) {
    return service == SendService::sms ? QStringLiteral("SMS") : QStringLiteral("iMessage");
}

}  // namespace

qint64 SimulatedMessagesDatabase::storedDate(Instant date) {
    return duration_cast<nanoseconds>(date - reference2001).count();
}

ChatDatabaseError SimulatedMessagesDatabase::lockedError() {
    return ChatDatabaseError::query(QStringLiteral("database is locked"));
}

void SimulatedMessagesDatabase::append(SimRow row) {
    const std::size_t index = rows_.size();
    const qint64 seconds = queryDateSeconds(storedDate(row.date));
    // One row dated earlier than the row before it clears the flag for good; equal seconds keep
    // it.
    if (!dateSeconds_.empty() && seconds < dateSeconds_.back()) datesInOrder_ = false;
    dateSeconds_.push_back(seconds);
    // A picture gets an empty entry so that positions in this list still match those in rows_.
    comparableWords_.push_back(row.picture ? QString()
                                           : comparableWords(wordsOf(row.words, {}).value_or(QString())));
    // The chat's guid is fixed by the handle's first row: if that was iMessage, it stays
    // "iMessage;-;" and the handle, even when SMS rows follow.
    auto chat = chats_.find(row.handle);
    if (chat == chats_.end())
        chat = chats_
                   .emplace(row.handle,
                            Chat{serviceName(row.service) + QStringLiteral(";-;") + row.handle, {}, {}})
                   .first;
    chat->second.rows.push_back(index);
    const bool newHandleRow = !chat->second.given.contains(row.service);
    // Only the first row of each service sets the given form; later rows with another form leave
    // it as it is. Empty stands for no form given, and the lookups pass over it.
    if (newHandleRow) chat->second.given.emplace(row.service, row.givenHandle.value_or(QString()));
    byGuid_.insert(row.guid, index);
    if (row.fromMe && row.callerId && row.callerId->startsWith(u'+')) ownRowsWithNumber_.push_back(index);
    // Last, because the row is moved from here and the steps above still read it.
    rows_.push_back(std::move(row));
}

SimRow* SimulatedMessagesDatabase::find(qint64 rowId) {
    // The binary search holds only while row ids ascend. The pointer returned is good until the
    // next append, which may move the rows.
    const auto found = std::partition_point(rows_.begin(), rows_.end(),
                                            [rowId](const SimRow& row) { return row.rowId < rowId; });
    if (found == rows_.end() || found->rowId != rowId) return nullptr;
    return &*found;
}

ChatMessage SimulatedMessagesDatabase::message(std::size_t index) const {
    const SimRow& row = rows_[index];
    ChatMessage message;
    message.rowId = row.rowId;
    message.guid = row.guid;
    message.chatGuid = chats_.at(row.handle).guid;
    if (!row.handle.isEmpty()) message.handles = QStringList{row.handle};
    // Set for received rows only; own rows name the other side through handles alone.
    if (!row.fromMe) message.from = row.handle;
    message.fromMe = row.fromMe;
    message.date = messageDate(storedDate(row.date));
    if (!row.picture) message.words = wordsOf(row.words, {});
    message.picture = row.picture;
    message.delivered = row.delivered;
    message.sent = row.sent;
    message.error = row.error;
    message.service = row.service;
    return message;
}

template <typename Candidates, typename Wanted>
std::optional<std::size_t> SimulatedMessagesDatabase::newest(const Candidates& candidates,
                                                             const Wanted& wanted) const {
    if (datesInOrder_) {
        // With dates in order, the last candidate that is wanted is the newest, so the walk starts
        // at the end and stops at the first hit.
        const auto found = std::find_if(candidates.rbegin(), candidates.rend(), wanted);
        if (found == candidates.rend()) return std::nullopt;
        return *found;
    }
    std::optional<std::size_t> best;
    for (const std::size_t index : candidates) {
        // `>=` lets the later row win a tie, as ordering by ROWID would: for seconds 100, 105,
        // 105, 103 the answer is the third row.
        if (wanted(index) && (!best || dateSeconds_[index] >= dateSeconds_[*best])) best = index;
    }
    return best;
}

std::expected<std::vector<ChatMessage>, ChatDatabaseError> SimulatedMessagesDatabase::messagesAfter(
    qint64 rowId, std::optional<Instant> since, int limit) {
    // Asked once per read, because the check may itself draw a new lock; a second call could
    // change the answer midway.
    if (isLocked()) return std::unexpected(lockedError());
    const std::optional<qint64> sinceSeconds = since ? std::optional(secondsSince2001(*since)) : std::nullopt;
    std::vector<ChatMessage> messages;
    const auto first = std::partition_point(rows_.begin(), rows_.end(),
                                            [rowId](const SimRow& row) { return row.rowId <= rowId; });
    for (auto row = first; row != rows_.end(); ++row) {
        // SQLite reads a negative LIMIT as none.
        if (limit >= 0 && messages.size() >= std::size_t(limit)) break;
        const auto index = std::size_t(row - rows_.begin());
        if (sinceSeconds && dateSeconds_[index] < *sinceSeconds) continue;
        // Own rows that failed or are still pending are left out. One that is sent later shows up
        // only for a caller still asking from below its id.
        if (row->fromMe && (row->error != 0 || !row->sent)) continue;
        messages.push_back(message(index));
    }
    return messages;
}

std::vector<std::size_t> SimulatedMessagesDatabase::rowsTo(const HandleForms& handle,
                                                           qint64 afterRowId) const {
    const QString claimed = foldedAscii(handle.asClaimed);
    const QString kept = foldedAscii(handle.kept);
    const auto matches = [&](const QString& form) {
        const QString folded = foldedAscii(form);
        return folded == claimed || folded == kept;
    };
    std::vector<std::size_t> found;
    for (const auto& [id, chat] : chats_) {
        // Rows are kept in row order: those at or below the floor are passed over at once.
        const auto above = std::partition_point(chat.rows.begin(), chat.rows.end(), [&](std::size_t index) {
            return rows_[index].rowId <= afterRowId;
        });
        if (matches(id)) {
            found.insert(found.end(), above, chat.rows.end());
            // The whole chat is in already; going on to its given forms would add the same rows
            // twice.
            continue;
        }
        for (const auto& [service, given] : chat.given) {
            if (given.isEmpty() || !matches(given)) continue;
            // The given form belongs to one service's handle row, so only that service's rows
            // match through it. A row has one service and is therefore copied at most once, even
            // if several forms match.
            std::copy_if(above, chat.rows.end(), std::back_inserter(found),
                         [&](std::size_t index) { return rows_[index].service == service; });
        }
    }
    // Rows were gathered chat by chat, in order of handle; sorting the indexes restores row order,
    // which newest() and the oldest-first searches need.
    std::sort(found.begin(), found.end());
    return found;
}

std::expected<std::optional<SendService>, ChatDatabaseError> SimulatedMessagesDatabase::lastService(
    const HandleForms& handle) {
    if (isLocked()) return std::unexpected(lockedError());
    // Most often the handle is one chat's own and no handle row was made from another form of
    // it: that chat's rows are read newest first without a copy.
    const QString claimed = foldedAscii(handle.asClaimed);
    const QString kept = foldedAscii(handle.kept);
    const Chat* only = nullptr;
    int matching = 0;
    for (const auto& [id, chat] : chats_) {
        const QString folded = foldedAscii(id);
        if (folded == claimed || folded == kept) {
            only = &chat;
            ++matching;
        }
        for (const auto& [service, given] : chat.given) {
            const QString foldedGiven = foldedAscii(given);
            if (!given.isEmpty() && foldedGiven != folded && (foldedGiven == claimed || foldedGiven == kept))
                matching += 2;
        }
    }
    // Failed rows do not decide the service, but pending ones do, since their error is still 0.
    const auto good = [this](std::size_t index) { return rows_[index].error == 0; };
    // A floor of -1 lets every row through, as ids start at 1. When nothing matched, rowsTo() is
    // empty and the answer is no service.
    const auto found = matching == 1 ? newest(only->rows, good) : newest(rowsTo(handle, -1), good);
    if (!found) return std::nullopt;
    return rows_[*found].service;
}

std::expected<std::optional<ChatMessage>, ChatDatabaseError> SimulatedMessagesDatabase::findSentText(
    const QString& words, const HandleForms& handle, const SentRowFilter& filter) {
    if (isLocked()) return std::unexpected(lockedError());
    // Brought into the same form as the entries made in append(), so the two can be compared
    // directly.
    const QString wanted = comparableWords(words);
    for (const std::size_t index : rowsTo(handle, filter.afterRowId)) {
        // Oldest first, from the filter's floor on.
        if (!rows_[index].fromMe) continue;
        if (comparableWords_[index] != wanted) continue;
        ChatMessage found = message(index);
        // The filter judges the full message, including its state; a row it rejects does not end
        // the search, and the next younger match is tried.
        if (filter.admits(found)) return found;
    }
    return std::nullopt;
}

std::expected<std::optional<ChatMessage>, ChatDatabaseError> SimulatedMessagesDatabase::findSentPicture(
    const QString& name, const HandleForms& handle, const SentRowFilter& filter) {
    if (isLocked()) return std::unexpected(lockedError());
    for (const std::size_t index : rowsTo(handle, filter.afterRowId)) {
        const SimRow& row = rows_[index];
        // The name has to match exactly, case included, unlike the handle.
        if (!row.fromMe || !row.picture || row.words != name) continue;
        ChatMessage found = message(index);
        if (filter.admits(found)) return found;
    }
    return std::nullopt;
}

std::expected<qint64, ChatDatabaseError> SimulatedMessagesDatabase::lastRowId() {
    if (isLocked()) return std::unexpected(lockedError());
    // 0 for an empty database lies below the first id, so messagesAfter(0) then returns rows from
    // the very first on.
    return rows_.empty() ? 0 : rows_.back().rowId;
}

std::expected<std::optional<QString>, ChatDatabaseError> SimulatedMessagesDatabase::ownNumber() {
    if (isLocked()) return std::unexpected(lockedError());
    // Each indexed row already has a number starting with "+", so all are wanted and only the date
    // order decides.
    const auto found = newest(ownRowsWithNumber_, [](std::size_t) { return true; });
    if (!found) return std::nullopt;
    return rows_[*found].callerId;
}

std::expected<QSet<QString>, ChatDatabaseError> SimulatedMessagesDatabase::deliveredGuids(
    const QStringList& guids) {
    // Comes before the lock check, so an empty list succeeds even while locked and draws no chance
    // of a lock.
    if (guids.isEmpty()) return QSet<QString>{};  // nothing to ask the database
    if (isLocked()) return std::unexpected(lockedError());
    QSet<QString> delivered;
    for (const QString& guid : guids) {
        const auto found = byGuid_.constFind(guid);
        // An unknown guid and an undelivered one look the same to the caller: both are absent from
        // the set. A guid listed twice appears once.
        if (found != byGuid_.constEnd() && rows_[*found].delivered) delivered.insert(guid);
    }
    return delivered;
}
