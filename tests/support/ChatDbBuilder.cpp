/*
 * Creates and fills a Messages-shaped SQLite database through one connection and a table of
 * prepared statements, each made on first use and kept until the builder is destroyed. Both ways
 * of opening go through connect, which sets the journal mode and applies the schema before handing
 * out a builder. Writes then pass through insert, which binds, steps once and answers a row id;
 * addMessage binds its own row, since it also carries a blob. Rows refer to one another by these
 * ids, so a handle is added before its chat, and a chat before its messages. A failed statement
 * answers 0 or false and leaves its reason in lastError_.
 */
#include "ChatDbBuilder.h"

#include <sqlite3.h>
#include <QDir>
#include <QFileInfo>

namespace {

// The tables and columns Wickly reads, with neighbours the real database has, and its indexes.
const char* const schema = R"(
CREATE TABLE IF NOT EXISTS handle (
    ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT, service TEXT NOT NULL,
    uncanonicalized_id TEXT, person_centric_id TEXT, UNIQUE (id, service));
CREATE TABLE IF NOT EXISTS chat (
    ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, style INTEGER, state INTEGER,
    account_id TEXT, chat_identifier TEXT, service_name TEXT, room_name TEXT, display_name TEXT);
CREATE TABLE IF NOT EXISTS message (
    ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT, handle_id INTEGER DEFAULT 0,
    subject TEXT, attributedBody BLOB, type INTEGER DEFAULT 0, service TEXT, account TEXT, account_guid TEXT,
    error INTEGER DEFAULT 0, date INTEGER, date_read INTEGER, date_delivered INTEGER,
    is_delivered INTEGER DEFAULT 0, is_finished INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0,
    is_read INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0, cache_has_attachments INTEGER DEFAULT 0,
    item_type INTEGER DEFAULT 0, other_handle INTEGER DEFAULT 0, group_action_type INTEGER DEFAULT 0,
    associated_message_guid TEXT, associated_message_type INTEGER DEFAULT 0, destination_caller_id TEXT);
CREATE TABLE IF NOT EXISTS chat_message_join (
    chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
    message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE, message_date INTEGER DEFAULT 0,
    PRIMARY KEY (chat_id, message_id));
CREATE TABLE IF NOT EXISTS chat_handle_join (
    chat_id INTEGER REFERENCES chat (ROWID) ON DELETE CASCADE,
    handle_id INTEGER REFERENCES handle (ROWID) ON DELETE CASCADE, UNIQUE (chat_id, handle_id));
CREATE TABLE IF NOT EXISTS attachment (
    ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, created_date INTEGER DEFAULT 0,
    filename TEXT, mime_type TEXT, transfer_state INTEGER DEFAULT 0, is_outgoing INTEGER DEFAULT 0,
    transfer_name TEXT, total_bytes INTEGER DEFAULT 0);
CREATE TABLE IF NOT EXISTS message_attachment_join (
    message_id INTEGER REFERENCES message (ROWID) ON DELETE CASCADE,
    attachment_id INTEGER REFERENCES attachment (ROWID) ON DELETE CASCADE, UNIQUE (message_id, attachment_id));
CREATE INDEX IF NOT EXISTS message_idx_handle ON message (handle_id, date);
CREATE INDEX IF NOT EXISTS message_idx_date ON message (date);
CREATE INDEX IF NOT EXISTS message_idx_is_read ON message (is_read, is_from_me, item_type);
CREATE INDEX IF NOT EXISTS message_idx_failed ON message (is_finished, is_from_me, error);
CREATE INDEX IF NOT EXISTS message_idx_associated_message ON message (associated_message_guid);
CREATE INDEX IF NOT EXISTS chat_idx_chat_identifier ON chat (chat_identifier);
CREATE INDEX IF NOT EXISTS chat_message_join_idx_message_id_only ON chat_message_join (message_id);
CREATE INDEX IF NOT EXISTS chat_message_join_idx_message_date_id_chat_id
    ON chat_message_join (chat_id, message_date, message_id);
CREATE INDEX IF NOT EXISTS chat_handle_join_idx_handle_id ON chat_handle_join (handle_id);
CREATE INDEX IF NOT EXISTS message_attachment_join_idx_message_id ON message_attachment_join (message_id);
CREATE INDEX IF NOT EXISTS message_attachment_join_idx_attachment_id ON message_attachment_join (attachment_id);
)";

// Indexes into statements_. A slot belongs to one SQL text, because prepared compiles what it is
// given only while the slot is empty; two texts sharing a slot would both run the first. slotCount
// sizes the vector, so it stays last.
enum Slot {
    addHandleSlot,
    findHandleSlot,
    addChatSlot,
    findChatSlot,
    joinChatHandleSlot,
    addMessageSlot,
    joinChatMessageSlot,
    addAttachmentSlot,
    joinAttachmentSlot,
    updateMessageSlot,
    slotCount
};

// Keeps the zero bytes inside a literal, where building a QByteArray from a plain pointer would
// stop at the first one.
template <std::size_t N>
QByteArray literalBytes(const char (&literal)[N]) {
    // N counts the terminating zero as well: a literal of three bytes has N = 4, and 3 are copied.
    return QByteArray(literal, N - 1);
}

// Keeps "no text" apart from empty text: the first is bound as NULL, the second as a string of
// length 0.
std::optional<QByteArray> utf8(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    return text->toUtf8();
}

}  // namespace

std::expected<ChatDbBuilder, QString> ChatDbBuilder::open(const QString& path) {
    // SQLite creates a missing file but not the folders above it. If the folder can't be made, the
    // open that follows reports the failure.
    QDir().mkpath(QFileInfo(path).absolutePath());
    return connect(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

// Leaving out SQLITE_OPEN_CREATE is what makes a missing file an error. The schema still runs on a
// database that is found, so tables and indexes it lacks are added.
std::expected<ChatDbBuilder, QString> ChatDbBuilder::openExisting(const QString& path) {
    return connect(path, SQLITE_OPEN_READWRITE);
}

std::expected<ChatDbBuilder, QString> ChatDbBuilder::connect(const QString& path, int flags) {
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &connection, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails, and the reason is read
        // from it. So the message is copied first, and the connection still has to be closed.
        const QString message = QString::fromUtf8(sqlite3_errmsg(connection));
        sqlite3_close(connection);
        return std::unexpected(message);
    }
    // Waits up to 5 seconds for a lock another connection holds, instead of failing at once as
    // busy.
    sqlite3_busy_timeout(connection, 5000);
    // From here the builder owns the connection, so the early return below closes it too.
    ChatDbBuilder builder(connection);
    // Each schema statement says IF NOT EXISTS, so opening a filled database again keeps its rows.
    if (!builder.execute(QStringLiteral("PRAGMA journal_mode=WAL")) ||
        !builder.execute(QString::fromUtf8(schema))) {
        return std::unexpected(builder.lastError());
    }
    return builder;
}

// A null slot means "not prepared yet" to prepared, and finalizing a null statement does nothing,
// so unused slots need no special care.
ChatDbBuilder::ChatDbBuilder(sqlite3* connection)
    : connection_(connection), statements_(slotCount, nullptr) {}

// Leaves `other` with a null connection and no statements, so its destructor has nothing to
// release and the connection is closed once.
ChatDbBuilder::ChatDbBuilder(ChatDbBuilder&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      statements_(std::move(other.statements_)),
      lastError_(std::move(other.lastError_)) {}

// Hands this builder's old connection and statements to `other`, whose destructor releases them
// together. They must move as a pair, since a statement works only with the connection that
// compiled it.
ChatDbBuilder& ChatDbBuilder::operator=(ChatDbBuilder&& other) noexcept {
    std::swap(connection_, other.connection_);
    std::swap(statements_, other.statements_);
    return *this;
}

ChatDbBuilder::~ChatDbBuilder() {
    // Statements go before the connection: sqlite3_close refuses to close while one is left, and
    // the connection would leak.
    for (sqlite3_stmt* statement : statements_)
        sqlite3_finalize(statement);
    sqlite3_close(connection_);
}

// A success does not clear lastError_, so the text means something only after a call that failed.
bool ChatDbBuilder::execute(const QString& sql) {
    char* message = nullptr;
    if (sqlite3_exec(connection_, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    lastError_ = QString::fromUtf8(message ? message : "unknown error");
    // SQLite allocated the message, so it is given back with sqlite3_free once copied; freeing
    // null is allowed.
    sqlite3_free(message);
    return false;
}

sqlite3_stmt* ChatDbBuilder::prepared(int slot, const char* sql) {
    // A reference into the vector, so that preparing fills the slot itself and later calls find
    // the statement there.
    sqlite3_stmt*& statement = statements_[slot];
    if (!statement) sqlite3_prepare_v2(connection_, sql, -1, &statement, nullptr);
    // A statement that stopped on a row is still running, and SQLite refuses new bindings until it
    // is reset. A reset keeps the old values, hence the separate clearing.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return statement;
}

// Binds the texts to the first parameters and the numbers to the ones after them, steps once,
// and answers the id the statement selected (0 for none), or the row it inserted.
qint64 ChatDbBuilder::insert(int slot, const char* sql, const std::vector<std::optional<QByteArray>>& texts,
                             const std::vector<qint64>& numbers) {
    sqlite3_stmt* statement = prepared(slot, sql);
    int index = 1;
    for (const auto& text : texts) {
        if (text) {
            // SQLite takes its own copy, because the binding stays on the kept statement after
            // this call, when the caller's bytes are gone.
            sqlite3_bind_text(statement, index, text->constData(), static_cast<int>(text->size()),
                              SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(statement, index);
        }
        ++index;
    }
    // Numbering runs on from the texts, so the SQL must put its text parameters first: addChat has
    // texts at ?1 and ?2 and its number at ?3.
    for (const qint64 number : numbers)
        sqlite3_bind_int64(statement, index++, number);
    const int step = sqlite3_step(statement);
    if (step == SQLITE_ROW) return sqlite3_column_int64(statement, 0);
    // A failure answers 0 just as an empty SELECT does; only lastError_ tells of it.
    if (step != SQLITE_DONE) {
        lastError_ = QString::fromUtf8(sqlite3_errmsg(connection_));
        return 0;
    }
    // A SELECT that found nothing answers 0; an INSERT answers its new row.
    return sqlite3_stmt_readonly(statement) ? 0 : sqlite3_last_insert_rowid(connection_);
}

// The pair of id and service is unique in the table, so adding the same pair again fails and
// answers 0; handleFor is the call for a handle that may exist.
qint64 ChatDbBuilder::addHandle(const QString& id, const QString& service,
                                const std::optional<QString>& uncanonicalized) {
    return insert(addHandleSlot, "INSERT INTO handle (id, service, uncanonicalized_id) VALUES (?1, ?2, ?3)",
                  {id.toUtf8(), service.toUtf8(),
                   uncanonicalized ? std::optional(uncanonicalized->toUtf8()) : std::nullopt},
                  {});
}

// Looks up the pair, so one id under two services has two rows. `uncanonicalized` is written only
// with a new row; a row already there keeps its own.
qint64 ChatDbBuilder::handleFor(const QString& id, const QString& service,
                                const std::optional<QString>& uncanonicalized) {
    const qint64 found = insert(findHandleSlot, "SELECT ROWID FROM handle WHERE id = ?1 AND service = ?2",
                                {id.toUtf8(), service.toUtf8()}, {});
    return found ? found : addHandle(id, service, uncanonicalized);
}

// Two or more handles give style 43; one or none gives 45. Each handle is then joined to the new
// chat by its row id.
qint64 ChatDbBuilder::addChat(const QString& guid, const QString& identifier,
                              const std::vector<qint64>& handles) {
    const qint64 chat =
        insert(addChatSlot, "INSERT INTO chat (guid, chat_identifier, style) VALUES (?1, ?2, ?3)",
               {guid.toUtf8(), identifier.toUtf8()}, {handles.size() > 1 ? 43 : 45});
    for (const qint64 handle : handles) {
        insert(joinChatHandleSlot, "INSERT INTO chat_handle_join (chat_id, handle_id) VALUES (?1, ?2)", {},
               {chat, handle});
    }
    return chat;
}

// The search goes by identifier alone and takes the lowest row id, as identifiers may repeat.
// `handleId` and `service` count only for a new chat: "iMessage" and "abc" give the guid
// "iMessage;-;abc".
qint64 ChatDbBuilder::chatFor(const QString& identifier, qint64 handleId, const QString& service) {
    const qint64 found =
        insert(findChatSlot, "SELECT ROWID FROM chat WHERE chat_identifier = ?1 ORDER BY ROWID LIMIT 1",
               {identifier.toUtf8()}, {});
    if (found) return found;
    return addChat(service + QStringLiteral(";-;") + identifier, identifier, {handleId});
}

// Writes the message row, then one join row per chat; with no chats the message stands in none. A
// guid already present makes the insert fail, which answers 0 before any join is written.
// is_finished is fixed at 1 in the SQL.
qint64 ChatDbBuilder::addMessage(const Message& message, const std::vector<qint64>& chats) {
    sqlite3_stmt* statement =
        prepared(addMessageSlot,
                 "INSERT INTO message (guid, text, attributedBody, service, destination_caller_id, account, "
                 "date, is_from_me,"
                 " is_sent, is_delivered, is_finished, error, handle_id, item_type, associated_message_type,"
                 " cache_has_attachments) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, 1, ?11, ?12, ?13, "
                 "?14, ?15)");
    const QByteArray guid = message.guid.toUtf8();
    const auto text = utf8(message.text);
    const auto service = utf8(message.service);
    const auto caller = utf8(message.destinationCallerId);
    const auto account = utf8(message.account);
    auto bindText = [statement](int index, const std::optional<QByteArray>& value) {
        if (value) {
            sqlite3_bind_text(statement, index, value->constData(), static_cast<int>(value->size()),
                              SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_null(statement, index);
        }
    };
    bindText(1, guid);
    bindText(2, text);
    // Bound as a blob, not as text, so the column holds raw bytes, zeros included.
    if (message.attributedBody) {
        sqlite3_bind_blob(statement, 3, message.attributedBody->constData(),
                          static_cast<int>(message.attributedBody->size()), SQLITE_TRANSIENT);
    } else {
        sqlite3_bind_null(statement, 3);
    }
    bindText(4, service);
    bindText(5, caller);
    bindText(6, account);
    // The order must match ?7 to ?15 in the SQL, nine values in all; the flags become 0 or 1.
    const qint64 numbers[] = {
        message.date,          message.fromMe,   message.sent,     message.delivered,
        message.error,         message.handleId, message.itemType, message.associatedMessageType,
        message.hasAttachments};
    int index = 7;
    for (const qint64 number : numbers)
        sqlite3_bind_int64(statement, index++, number);
    if (sqlite3_step(statement) != SQLITE_DONE) {
        lastError_ = QString::fromUtf8(sqlite3_errmsg(connection_));
        return 0;
    }
    // Read before the joins, since each of them is an insert too and would replace the
    // connection's last row id.
    const qint64 row = sqlite3_last_insert_rowid(connection_);
    for (const qint64 chat : chats) {
        insert(joinChatMessageSlot,
               "INSERT INTO chat_message_join (chat_id, message_id, message_date) VALUES (?1, ?2, ?3)", {},
               {chat, row, message.date});
    }
    return row;
}

// The guid is built from both arguments: message 7 with "a.png" gives "at_7_a.png", so one name
// can be attached to a message only once. The message's own attachment flag is not touched; it
// comes from hasAttachments in addMessage.
qint64 ChatDbBuilder::addAttachment(qint64 messageId, const QString& transferName) {
    const QByteArray guid = QStringLiteral("at_%1_%2").arg(messageId).arg(transferName).toUtf8();
    const qint64 attachment = insert(
        addAttachmentSlot, "INSERT INTO attachment (guid, transfer_name, is_outgoing) VALUES (?1, ?2, 1)",
        {guid, transferName.toUtf8()}, {});
    insert(joinAttachmentSlot,
           "INSERT INTO message_attachment_join (message_id, attachment_id) VALUES (?1, ?2)", {},
           {messageId, attachment});
    return attachment;
}

// Overwrites all three columns, so leaving out `error` resets it to 0. insert's answer is dropped
// because after an UPDATE it is the id of some earlier insert. An unknown id changes nothing and
// reports nothing.
void ChatDbBuilder::setSentAndDelivered(qint64 messageId, bool sent, bool delivered, qint64 error) {
    insert(updateMessageSlot,
           "UPDATE message SET is_sent = ?1, is_delivered = ?2, error = ?3 WHERE ROWID = ?4", {},
           {sent, delivered, error, messageId});
}

QByteArray ChatDbBuilder::attributedBody(const QString& text, int prefixBytes) {
    const QByteArray bytes = text.toUtf8();
    // Counts UTF-8 bytes, not characters: "é" counts as 2.
    const auto length = static_cast<quint32>(bytes.size());
    // Up to 127 bytes take a 1-byte prefix, 128 to 65535 take 3, and longer texts 5. A forced size
    // must be able to hold the length.
    if (prefixBytes == 0) prefixBytes = length < 0x80 ? 1 : length <= 0xFFFF ? 3 : 5;
    QByteArray prefix;
    if (prefixBytes == 1) {
        prefix.append(static_cast<char>(length));
    } else {
        prefix.append(static_cast<char>(prefixBytes == 3 ? 0x81 : 0x82));
        // The length follows its marker byte lowest byte first: 300 (0x012C) becomes 81 2C 01, and
        // a forced 3 for 5 bytes of text gives 81 05 00.
        for (int i = 0; i < prefixBytes - 1; ++i)
            prefix.append(static_cast<char>((length >> (8 * i)) & 0xFF));
    }
    // The shape of a typedstream-serialized NSAttributedString: header, class chain, the string
    // with its length prefix, then the attribute runs.
    QByteArray blob = literalBytes(
        "\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@"
        "\x84\x84\x84\x12NSAttributedString\x00\x84\x84\x08NSObject\x00"
        "\x85\x92\x84\x84\x84\x08NSString\x01\x94\x84\x01+");
    blob += prefix;
    blob += bytes;
    blob += literalBytes("\x86\x84\x02iI\x01");
    blob += static_cast<char>(text.size() & 0x7F);
    blob += literalBytes(
        "\x92\x84\x84\x84\x0cNSDictionary\x00\x94\x84\x01i\x01\x92\x84\x96\x96\x1d__"
        "kIMMessagePartAttributeName"
        "\x86\x92\x84\x84\x84\x08NSNumber\x00\x84\x84\x07NSValue\x00\x94\x84\x01*"
        "\x84\x99\x99\x00\x86\x86\x86");
    return blob;
}
