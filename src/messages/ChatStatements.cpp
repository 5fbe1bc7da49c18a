#include "ChatStatements.h"

#include <QStringList>

namespace {

// rawRows reads these fourteen columns by position, 0 to 13, so their order is a contract.
const QString rowColumns = QStringLiteral(
    "m.ROWID, m.guid, c.guid, c.ROWID, m.is_from_me, m.date, m.text, m.attributedBody, "
    "m.cache_has_attachments,\n"
    "m.is_delivered, m.is_sent, m.error, m.service, h.id");
// A message may be joined to several chats; taking the lowest chat id keeps it to one row. A
// message in no chat drops out, while the left join keeps one without a handle row, with a NULL
// h.id.
const QString rowSource = QStringLiteral(
    "FROM message m\n"
    "JOIN chat c ON c.ROWID = (SELECT cmj.chat_id FROM chat_message_join cmj WHERE cmj.message_id = m.ROWID "
    "ORDER BY "
    "cmj.chat_id LIMIT 1)\n"
    "LEFT JOIN handle h ON h.ROWID = m.handle_id");
// 700000000000000000 becomes 700000000, and 700000000 stays as it is. The boundary value itself
// counts as seconds, and a NULL date stays NULL. firstNanosecondsOf in ChatDatabase relies on the
// same boundary.
const QString dateSeconds =
    QStringLiteral("(CASE WHEN m.date > 1000000000000 THEN m.date / 1000000000 ELSE m.date END)");

// The tail must begin with its own line break or space, since rowSource ends without one.
QString rowQuery(const QString& tail) {
    return QStringLiteral("SELECT ") + rowColumns + u' ' + rowSource + tail;
}

// substr counts from 1, so position 3 drops the "p:" prefix: "p:+15550100" gives "+15550100".
const QString ownNumberValue = QStringLiteral(
    "CASE WHEN m.destination_caller_id LIKE '+%' THEN m.destination_caller_id ELSE substr(m.account, 3) END");
// Rows that fail the first LIKE must pass the second, so the ELSE above meets just accounts that
// start with "p:+". The parentheses matter because the fragment is joined to others with AND.
const QString ownNumberRows =
    QStringLiteral("m.is_from_me = 1 AND (m.destination_caller_id LIKE '+%' OR m.account LIKE 'p:+%')");

// The own-number row with the newest stored date in one of the two storage units.
QString newestOwnNumberDate(const QString& unit) {
    // As a subquery used for a value it gives NULL when no row matches, which newestDated takes as
    // a unit without dates.
    return QStringLiteral("(SELECT m.date FROM message m WHERE ") + unit + QStringLiteral(" AND ") +
           ownNumberRows + QStringLiteral(" ORDER BY m.date DESC LIMIT 1)");
}

// The own-number rows whose stored date is in `range`, with what they are ordered by.
QString ownNumberRowsWhere(const QString& range) {
    // The outer query in ownNumberFrom selects and orders by the names number, seconds and id, so
    // they must stay.
    return QStringLiteral("SELECT ") + ownNumberValue + QStringLiteral(" AS number, ") + dateSeconds +
           QStringLiteral(" AS seconds, m.ROWID AS id FROM message m\nWHERE ") + range +
           QStringLiteral(" AND ") + ownNumberRows;
}

// This condition and the next split the dated rows without overlap; a NULL date satisfies neither.
const QString inNanoseconds = QStringLiteral("m.date > 1000000000000");
const QString inSeconds = QStringLiteral("m.date <= 1000000000000");

// The handle as claimed (?1) or as Messages keeps it (?2), in either of the handle's columns,
// without regard to case (an e-mail address); an own message's chat names it too.
const QString handleMatches =
    QStringLiteral("(h.id COLLATE NOCASE IN (?1, ?2) OR h.uncanonicalized_id COLLATE NOCASE IN (?1, ?2))");
const QString rowHandleMatches = QStringLiteral(
    "(h.id COLLATE NOCASE IN (?1, ?2) OR h.uncanonicalized_id COLLATE NOCASE IN (?1, ?2) OR "
    "c.chat_identifier COLLATE NOCASE IN (?1, ?2))");

const QString goodRows =
    QStringLiteral("COALESCE(m.error, 0) = 0 AND COALESCE(m.associated_message_type, 0) = 0");
const QString handleRows = QStringLiteral("FROM message m JOIN handle h ON h.ROWID = m.handle_id\nWHERE ") +
                           handleMatches + QStringLiteral(" AND ") + goodRows;

// The newest stored date, in one storage unit, among the good rows of each handle row with the
// id: the handle index (handle_id, date) finds each one without reading the others.
QString newestServiceDate(const QString& unit) {
    return QStringLiteral("(SELECT MAX((SELECT m.date FROM message m WHERE m.handle_id = h.ROWID AND ") +
           unit + QStringLiteral(" AND ") + goodRows +
           QStringLiteral(" ORDER BY m.date DESC LIMIT 1)) FROM handle h WHERE ") + handleMatches + u')';
}

QString serviceRowsWhere(const QString& range) {
    return QStringLiteral("SELECT m.service AS service, ") + dateSeconds +
           QStringLiteral(" AS seconds, m.ROWID AS id ") + handleRows + QStringLiteral(" AND ") + range;
}

}  // namespace

namespace ChatStatements {

QString probe() {
    // Makes SQLite read the file and find the table; an empty table still succeeds.
    return QStringLiteral("SELECT 1 FROM message LIMIT 1");
}

QString messagesAfter() {
    // Incoming messages are taken whatever their state, own ones once they are marked sent without
    // an error. Ascending order with the limit returns the oldest new rows first, so none is
    // skipped between calls.
    return rowQuery(
        QStringLiteral("\nWHERE m.ROWID > ?1 AND (?2 IS NULL OR ") + dateSeconds +
        QStringLiteral(" >= ?2)\n"
                       "  AND COALESCE(m.item_type, 0) = 0 AND COALESCE(m.associated_message_type, 0) = 0\n"
                       "  AND (m.is_from_me = 0 OR (COALESCE(m.error, 0) = 0 AND m.is_sent = 1))\n"
                       "ORDER BY m.ROWID\n"
                       "LIMIT ?3"));
}

QString lastService() {
    return QStringLiteral("SELECT m.service ") + handleRows + QStringLiteral("\nORDER BY ") + dateSeconds +
           QStringLiteral(" DESC, m.ROWID DESC\nLIMIT 1");
}

QString newestLastServiceDates() {
    // newestDated reads column 0 as nanoseconds and column 1 as seconds.
    return QStringLiteral("SELECT ") + newestServiceDate(inNanoseconds) + QStringLiteral(", ") +
           newestServiceDate(inSeconds);
}

QString lastServiceFrom() {
    // The second half needs its unit condition: a nanosecond date is larger than any ?4 in seconds
    // and would otherwise appear there too, ordered no differently but read twice. The first half
    // needs none, because ?3 is above the unit boundary.
    return QStringLiteral("SELECT service FROM (\n") + serviceRowsWhere(QStringLiteral("m.date >= ?3")) +
           QStringLiteral("\nUNION ALL\n") +
           serviceRowsWhere(QStringLiteral("m.date >= ?4 AND ") + inSeconds) +
           QStringLiteral("\n)\nORDER BY seconds DESC, id DESC\nLIMIT 1");
}

QString undatedLastService() {
    // Undated rows have only their row id to be ordered by.
    return QStringLiteral("SELECT m.service ") + handleRows +
           QStringLiteral(" AND m.date IS NULL\nORDER BY m.ROWID DESC\nLIMIT 1");
}

QString findSentText() {
    return rowQuery(QStringLiteral("\nWHERE m.is_from_me = 1 AND ") + rowHandleMatches +
                    QStringLiteral("\n  AND COALESCE(m.associated_message_type, 0) = 0\nORDER BY m.ROWID"));
}

QString findSentTextAbove() {
    return rowQuery(QStringLiteral("\nWHERE m.ROWID > ?3 AND m.is_from_me = 1 AND ") + rowHandleMatches +
                    QStringLiteral("\n  AND COALESCE(m.associated_message_type, 0) = 0\n"
                                   "ORDER BY m.ROWID\n"
                                   "LIMIT 20"));
}

namespace {

QString sentPictureRows(const QString& bound) {
    return rowQuery(
        QStringLiteral("\nWHERE ") + bound + QStringLiteral("m.is_from_me = 1 AND ") + rowHandleMatches +
        QStringLiteral("\n  AND COALESCE(m.associated_message_type, 0) = 0\n"
                       "  AND EXISTS (\n"
                       "    SELECT 1 FROM message_attachment_join maj JOIN attachment a ON a.ROWID = "
                       "maj.attachment_id\n"
                       "    WHERE maj.message_id = m.ROWID AND a.transfer_name = ?3\n"
                       "  )\n"
                       "ORDER BY m.ROWID"));
}

}  // namespace

QString findSentPicture() {
    return sentPictureRows(QString());
}

QString findSentPictureAbove() {
    return sentPictureRows(QStringLiteral("m.ROWID > ?4 AND "));
}

QString lastRowId() {
    // MAX over no rows is NULL, which becomes 0.
    return QStringLiteral("SELECT COALESCE(MAX(ROWID), 0) FROM message");
}

QString ownNumber() {
    // Spells out ownNumberValue and ownNumberRows in full, so an edit to either fragment belongs
    // here as well.
    return QStringLiteral(
               "SELECT CASE WHEN m.destination_caller_id LIKE '+%' THEN m.destination_caller_id ELSE "
               "substr(m.account, 3) END\n"
               "FROM message m\n"
               "WHERE m.is_from_me = 1 AND (m.destination_caller_id LIKE '+%' OR m.account LIKE 'p:+%')\n"
               "ORDER BY ") +
           dateSeconds + QStringLiteral(" DESC, m.ROWID DESC\nLIMIT 1");
}

QString newestOwnNumberDates() {
    return QStringLiteral("SELECT ") + newestOwnNumberDate(inNanoseconds) + QStringLiteral(", ") +
           newestOwnNumberDate(inSeconds);
}

QString ownNumberFrom() {
    // The halves share no row, so UNION ALL needs no search for duplicates. The outer order then
    // decides between the two units by second and row id.
    return QStringLiteral("SELECT number FROM (\n") + ownNumberRowsWhere(QStringLiteral("m.date >= ?1")) +
           QStringLiteral("\nUNION ALL\n") +
           ownNumberRowsWhere(QStringLiteral("m.date >= ?2 AND ") + inSeconds) +
           QStringLiteral("\n)\nORDER BY seconds DESC, id DESC\nLIMIT 1");
}

QString undatedOwnNumber() {
    // Used once neither unit holds a date for an own-number row.
    return QStringLiteral("SELECT ") + ownNumberValue +
           QStringLiteral("\nFROM message m\nWHERE m.date IS NULL AND ") + ownNumberRows +
           QStringLiteral("\nORDER BY m.ROWID DESC\nLIMIT 1");
}

QString deliveredGuids(std::size_t count) {
    // The count must equal the number of values bound, one id for each mark.
    return QStringLiteral("SELECT guid FROM message WHERE is_delivered = 1 AND guid IN (") +
           placeholders(count) + u')';
}

QString chatHandles(std::size_t count) {
    // attachHandles reads the chat id from column 0 and the handle from column 1.
    return QStringLiteral(
               "SELECT chj.chat_id, h.id FROM chat_handle_join chj JOIN handle h ON h.ROWID = chj.handle_id "
               "WHERE "
               "chj.chat_id IN (") +
           placeholders(count) + u')';
}

QString placeholders(std::size_t count) {
    QStringList marks;
    marks.reserve(static_cast<qsizetype>(count));
    // SQLite numbers parameters from 1, so a count of 3 gives "?1, ?2, ?3"; 0 gives an empty
    // string.
    for (std::size_t i = 1; i <= count; ++i)
        marks.append(QStringLiteral("?%1").arg(i));
    return marks.join(QStringLiteral(", "));
}

}  // namespace ChatStatements
