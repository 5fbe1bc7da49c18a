#pragma once

#include <QByteArray>
#include <QString>
#include <expected>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// Writes Messages databases: the one place that owns their schema (the tables and columns
// Wickly reads, with the real database's indexes on them). Used by the tests, the Messages
// simulator and the benchmark's generator. Databases are in WAL mode, as the real one is.
class ChatDbBuilder {
public:
    struct Message {
        QString guid = {};
        std::optional<QString> text = std::nullopt;
        std::optional<QByteArray> attributedBody = std::nullopt;
        qint64 date = 0;  // as Messages stores it: seconds or nanoseconds since 2001
        bool fromMe = false;
        bool sent = false;
        bool delivered = false;
        qint64 error = 0;
        std::optional<QString> service = QStringLiteral("iMessage");
        qint64 handleId = 0;  // 0: no handle row
        qint64 itemType = 0;
        qint64 associatedMessageType = 0;
        bool hasAttachments = false;
        std::optional<QString> destinationCallerId = std::nullopt;
        std::optional<QString> account = std::nullopt;
    };

    // Opens `path` for writing, creating the file and the schema when they are missing.
    static std::expected<ChatDbBuilder, QString> open(const QString& path);
    // Opens a database that is already there, and fails when it is not: creates no file, no folder.
    static std::expected<ChatDbBuilder, QString> openExisting(const QString& path);

    ChatDbBuilder(ChatDbBuilder&&) noexcept;
    ChatDbBuilder& operator=(ChatDbBuilder&&) noexcept;
    ~ChatDbBuilder();

    // A handle row: `id` as Messages keeps it, `uncanonicalized` the form it was made from (none
    // for a handle Messages made itself, as for a message received).
    qint64 addHandle(const QString& id, const QString& service = QStringLiteral("iMessage"),
                     const std::optional<QString>& uncanonicalized = std::nullopt);
    // A handle row's id for `id`, adding the row when there is none.
    qint64 handleFor(const QString& id, const QString& service = QStringLiteral("iMessage"),
                     const std::optional<QString>& uncanonicalized = std::nullopt);
    qint64 addChat(const QString& guid, const QString& identifier, const std::vector<qint64>& handles);
    // The chat whose identifier is `identifier`, adding a one-to-one chat with that handle when none.
    qint64 chatFor(const QString& identifier, qint64 handleId,
                   const QString& service = QStringLiteral("iMessage"));
    qint64 addMessage(const Message& message, const std::vector<qint64>& chats);
    qint64 addAttachment(qint64 messageId, const QString& transferName);
    void setSentAndDelivered(qint64 messageId, bool sent, bool delivered, qint64 error = 0);

    // Runs `sql` (several statements allowed); false with the message in `lastError()` on failure.
    bool execute(const QString& sql);
    void begin() { execute(QStringLiteral("BEGIN IMMEDIATE")); }
    void commit() { execute(QStringLiteral("COMMIT")); }
    QString lastError() const { return lastError_; }

    // The serialized attributed string Messages keeps when `text` is NULL, holding `text`.
    // `prefixBytes` forces the length prefix's size (1, 3 or 5); 0 picks the shortest.
    static QByteArray attributedBody(const QString& text, int prefixBytes = 0);

    // Messages' storage of a time in nanoseconds since 2001, from Unix seconds.
    static qint64 nanosecondsSince2001(qint64 unixSeconds) {
        return (unixSeconds - 978'307'200) * 1'000'000'000;
    }

private:
    explicit ChatDbBuilder(sqlite3* connection);
    static std::expected<ChatDbBuilder, QString> connect(const QString& path, int flags);
    sqlite3_stmt* prepared(int slot, const char* sql);
    qint64 insert(int slot, const char* sql, const std::vector<std::optional<QByteArray>>& texts,
                  const std::vector<qint64>& numbers);

    sqlite3* connection_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
    QString lastError_;
};
