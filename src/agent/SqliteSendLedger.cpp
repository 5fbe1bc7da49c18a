#include "SqliteSendLedger.h"

#include "AgentLog.h"
#include "messages/SqliteStatement.h"
#include "platform/PrivateFolder.h"

#include <sqlite3.h>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QStandardPaths>

namespace {

const QString schema = QStringLiteral(R"(
CREATE TABLE IF NOT EXISTS texts (
    text_id TEXT PRIMARY KEY,
    lease_id TEXT NOT NULL,
    handle TEXT NOT NULL,
    service TEXT NOT NULL,
    words_digest TEXT NOT NULL,
    send_start INTEGER NOT NULL,
    handed_at INTEGER NOT NULL,
    row_floor INTEGER NOT NULL,
    guid TEXT,
    report TEXT,
    report_accepted INTEGER NOT NULL DEFAULT 0,
    picture_handed_at INTEGER,
    picture_row_floor INTEGER NOT NULL DEFAULT 0,
    picture_guid TEXT
);
CREATE INDEX IF NOT EXISTS texts_by_handle ON texts (handle);
CREATE TABLE IF NOT EXISTS taken (
    guid TEXT PRIMARY KEY,
    text_id TEXT NOT NULL,
    handle TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS taken_by_handle ON taken (handle);
CREATE TABLE IF NOT EXISTS owed_reports (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    text_id TEXT NOT NULL,
    report TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS watch (
    guid TEXT PRIMARY KEY,
    sent_at INTEGER NOT NULL
);
CREATE TABLE IF NOT EXISTS kept (
    one INTEGER PRIMARY KEY CHECK (one = 1),
    checks INTEGER NOT NULL
);
)");

// The version this code writes. 1: texts, owed reports, the watch (with `refused` added later
// without a version of its own). 2: Messages' answer to each hand-over, and the taken rows.
constexpr qint64 currentVersion = 2;

QString answerWord(HandOverAnswer answer) {
    switch (answer) {
        case HandOverAnswer::none:
            return {};
        case HandOverAnswer::accepted:
            return QStringLiteral("accepted");
        case HandOverAnswer::timedOut:
            return QStringLiteral("timed-out");
        case HandOverAnswer::refused:
            return QStringLiteral("refused");
    }
    return {};
}

HandOverAnswer answerFrom(const std::optional<QString>& word) {
    for (const HandOverAnswer answer :
         {HandOverAnswer::accepted, HandOverAnswer::timedOut, HandOverAnswer::refused}) {
        if (word == answerWord(answer)) return answer;
    }
    return HandOverAnswer::none;
}

qint64 microsecondsOf(Instant time) {
    return time.time_since_epoch().count();
}

Instant instant(qint64 microseconds) {
    return Instant(std::chrono::microseconds(microseconds));
}

QString reportText(const Report& report) {
    return QString::fromUtf8(QJsonDocument(report.toJson()).toJson(QJsonDocument::Compact));
}

std::optional<Report> reportFrom(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(text->toUtf8());
    auto report = Report::fromJson(document.object());
    if (!report) return std::nullopt;
    return std::move(*report);
}

SqlValue optionalText(const std::optional<QString>& text) {
    return text ? SqlValue(*text) : SqlValue(nullptr);
}

// Columns that came after the first ledgers, added to a file made before them. A row written
// before accounts were kept belongs to the first account that opens a view of the ledger.
struct AddedColumn {
    const char* table;
    const char* name;
    const char* definition;
};
constexpr AddedColumn addedColumns[] = {
    {"owed_reports", "account", "TEXT"},
    {"owed_reports", "owed_since", "INTEGER NOT NULL DEFAULT 0"},
    {"owed_reports", "refusals", "INTEGER NOT NULL DEFAULT 0"},
    {"watch", "account", "TEXT"},
};

std::expected<void, QString> addColumns(sqlite3* connection) {
    for (const AddedColumn& column : addedColumns) {
        bool present = false;
        const auto looked =
            runStatement(connection, QStringLiteral("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2"),
                         {QString::fromLatin1(column.table), QString::fromLatin1(column.name)},
                         [&present](sqlite3_stmt*) { present = true; });
        if (!looked) return looked;
        if (present) continue;
        const auto added = runStatement(connection,
                                        QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                            .arg(QLatin1String(column.table), QLatin1String(column.name),
                                                 QLatin1String(column.definition)),
                                        {});
        if (!added) return added;
    }
    return {};
}

// Brings a file an earlier version wrote up to this one's tables, keeping what it holds.
std::expected<void, LedgerError> migrate(sqlite3* connection) {
    const auto run = [connection](const QString& sql) {
        const auto ran = runStatement(connection, sql, {});
        return ran ? std::expected<void, LedgerError>{} : std::unexpected(LedgerError{ran.error()});
    };
    qint64 version = 0;
    QSet<QString> columns;
    auto read = runStatement(connection, QStringLiteral("PRAGMA user_version"), {},
                             [&version](sqlite3_stmt* row) { version = sqlite3_column_int64(row, 0); });
    if (read)
        read = runStatement(
            connection, QStringLiteral("PRAGMA table_info(texts)"), {},
            [&columns](sqlite3_stmt* row) { columns.insert(textColumn(row, 1).value_or(QString())); });
    if (!read) return std::unexpected(LedgerError{read.error()});
    if (version >= currentVersion) return {};

    // One transaction: a file is either wholly of the old version or wholly of this one.
    if (auto began = run(QStringLiteral("BEGIN IMMEDIATE")); !began) return began;
    const auto step = [&]() -> std::expected<void, LedgerError> {
        for (const char* column : {"answer", "answer_number"}) {
            if (columns.contains(QString::fromLatin1(column))) continue;
            const QString type =
                QString::fromLatin1(column) == u"answer" ? QStringLiteral("TEXT") : QStringLiteral("INTEGER");
            if (auto added = run(QStringLiteral("ALTER TABLE texts ADD COLUMN %1 %2")
                                     .arg(QString::fromLatin1(column), type));
                !added)
                return added;
        }
        // An earlier version knew only refusals; of every other hand-over nothing is known, so
        // it is looked up and never sent again.
        if (columns.contains(QStringLiteral("refused"))) {
            if (auto set = run(QStringLiteral(
                    "UPDATE texts SET answer = 'refused' WHERE refused = 1 AND answer IS NULL"));
                !set)
                return set;
        }
        // The rows an earlier version recorded stay taken.
        if (auto copied = run(QStringLiteral(
                "INSERT OR IGNORE INTO taken (guid, text_id, handle) SELECT guid, text_id, handle FROM texts "
                "WHERE guid IS NOT NULL UNION ALL SELECT picture_guid, text_id, handle FROM texts "
                "WHERE picture_guid IS NOT NULL"));
            !copied)
            return copied;
        return run(QStringLiteral("PRAGMA user_version = %1").arg(currentVersion));
    }();
    if (!step) {
        (void)run(QStringLiteral("ROLLBACK"));
        return step;
    }
    return run(QStringLiteral("COMMIT"));
}

std::expected<sqlite3*, LedgerError> openConnection(const QString& path, bool macSettings) {
    const bool inMemory = path == u":memory:";
    const QString folder = QFileInfo(path).absolutePath();
    // The folder is narrowed before the ledger's files appear in it, and they after.
    if (!inMemory && QDir().mkpath(folder)) PrivateFolder::narrow(folder);
    sqlite3* connection = nullptr;
    const int opened = sqlite3_open_v2(path.toUtf8().constData(), &connection,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    const auto fail = [&connection](const QString& message) {
        sqlite3_close(connection);
        return std::unexpected(LedgerError{message});
    };
    if (opened != SQLITE_OK || !connection) {
        return fail(connection ? QString::fromUtf8(sqlite3_errmsg(connection))
                               : QString::fromUtf8(sqlite3_errstr(opened)));
    }
    sqlite3_busy_timeout(connection, 5000);
    // A record must survive a crash or a power cut from the moment its write returns.
    for (const QString& setting : SqliteSendLedger::settings(macSettings)) {
        if (auto set = runStatement(connection, setting, {}); !set) return fail(set.error());
    }
    char* failure = nullptr;
    if (sqlite3_exec(connection, schema.toUtf8().constData(), nullptr, nullptr, &failure) != SQLITE_OK) {
        const QString message = QString::fromUtf8(failure ? failure : "the schema could not be made");
        sqlite3_free(failure);
        return fail(message);
    }
    if (auto migrated = migrate(connection); !migrated) return fail(migrated.error().message);
    if (auto added = addColumns(connection); !added) return fail(added.error());
    if (!inMemory) PrivateFolder::narrow(folder);
    return connection;
}

}  // namespace

struct SqliteSendLedger::Connection {
    QString path;
    bool macSettings = false;
    sqlite3* handle = nullptr;
    LedgerError openFailure;  // why `handle` is null

    ~Connection() { sqlite3_close(handle); }

    bool reopen() {
        if (handle) return true;
        auto opened = openConnection(path, macSettings);
        if (!opened) {
            openFailure = opened.error();
            return false;
        }
        handle = *opened;
        return true;
    }
};

QStringList SqliteSendLedger::settings(bool macSettings) {
    QStringList settings{QStringLiteral("PRAGMA journal_mode = WAL"),
                         QStringLiteral("PRAGMA synchronous = FULL")};
    // A Mac's drive keeps what it was told to sync in its own cache unless asked to flush it.
    if (macSettings)
        settings << QStringLiteral("PRAGMA fullfsync = 1")
                 << QStringLiteral("PRAGMA checkpoint_fullfsync = 1");
    return settings;
}

std::shared_ptr<SqliteSendLedger> SqliteSendLedger::at(const QString& path, bool macSettings) {
    auto connection = std::make_shared<Connection>();
    connection->path = path;
    connection->macSettings = macSettings;
    if (!connection->reopen()) {
        qCWarning(agentLog).noquote()
            << "The send ledger" << path << "can't be opened:" << connection->openFailure.message;
    }
    return std::shared_ptr<SqliteSendLedger>(new SqliteSendLedger(std::move(connection), std::nullopt));
}

std::shared_ptr<SendLedger> SqliteSendLedger::forAccount(const QString& account) {
    if (connection_->handle) {
        (void)run(QStringLiteral("UPDATE owed_reports SET account = ?1 WHERE account IS NULL"), {account});
        (void)run(QStringLiteral("UPDATE watch SET account = ?1 WHERE account IS NULL"), {account});
    }
    return std::shared_ptr<SqliteSendLedger>(new SqliteSendLedger(connection_, account));
}

SendLedger::Outcome<void> SqliteSendLedger::check() {
    if (!connection_->reopen()) return std::unexpected(connection_->openFailure);
    const auto wrote = run(QStringLiteral("INSERT INTO kept (one, checks) VALUES (1, 1) ON CONFLICT (one) DO "
                                          "UPDATE SET checks = checks + 1"),
                           {});
    if (!wrote) return std::unexpected(LedgerError{wrote.error()});
    return {};
}

std::expected<void, QString> SqliteSendLedger::run(const QString& sql,
                                                   const std::vector<SqlValue>& parameters,
                                                   const std::function<void(sqlite3_stmt*)>& readRow) {
    if (!connection_->handle) return std::unexpected(connection_->openFailure.message);
    auto ran = runStatement(connection_->handle, sql, parameters, readRow);
    if (!ran) {
        const bool reading = sql.startsWith(u"SELECT");
        qCWarning(agentLog).noquote()
            << (reading ? "The send ledger could not be read:" : "The send ledger could not be written:")
            << ran.error();
    }
    return ran;
}

std::optional<qint64> SqliteSendLedger::setting(const QString& name) {
    std::optional<qint64> value;
    (void)run(QStringLiteral("PRAGMA %1").arg(name), {},
              [&value](sqlite3_stmt* row) { value = sqlite3_column_int64(row, 0); });
    return value;
}

std::expected<std::shared_ptr<SqliteSendLedger>, LedgerError> SqliteSendLedger::open(const QString& path,
                                                                                     bool macSettings) {
    auto connection = std::make_shared<Connection>();
    connection->path = path;
    connection->macSettings = macSettings;
    if (!connection->reopen()) return std::unexpected(connection->openFailure);
    return std::shared_ptr<SqliteSendLedger>(new SqliteSendLedger(std::move(connection), std::nullopt));
}

QString SqliteSendLedger::standardPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QString::fromLatin1(fileName));
}

namespace {

template <typename T>
std::expected<T, LedgerError> ledgerOutcome(std::expected<void, QString> ran, T value) {
    if (!ran) return std::unexpected(LedgerError{ran.error()});
    return value;
}

std::expected<void, LedgerError> ledgerOutcome(std::expected<void, QString> ran) {
    if (!ran) return std::unexpected(LedgerError{ran.error()});
    return {};
}

}  // namespace

SendLedger::Outcome<std::optional<LedgerEntry>> SqliteSendLedger::entry(const QString& textId) {
    std::optional<LedgerEntry> found;
    const auto ran =
        run(QStringLiteral(
                "SELECT lease_id, handle, service, words_digest, send_start, handed_at, row_floor, guid, "
                "report, report_accepted, picture_handed_at, picture_row_floor, picture_guid, answer, "
                "answer_number "
                "FROM texts WHERE text_id = ?1"),
            {textId}, [&](sqlite3_stmt* row) {
                LedgerEntry entry;
                entry.textId = textId;
                entry.leaseId = textColumn(row, 0).value_or(QString());
                entry.handle = textColumn(row, 1).value_or(QString());
                entry.service = fromRawWord<SendService>(textColumn(row, 2).value_or(QString()))
                                    .value_or(SendService::imessage);
                entry.wordsDigest = textColumn(row, 3).value_or(QString());
                entry.sendStart = instant(sqlite3_column_int64(row, 4));
                entry.handedAt = instant(sqlite3_column_int64(row, 5));
                entry.rowFloor = sqlite3_column_int64(row, 6);
                entry.guid = textColumn(row, 7);
                entry.report = reportFrom(textColumn(row, 8));
                entry.reportAccepted = sqlite3_column_int64(row, 9) != 0;
                if (sqlite3_column_type(row, 10) != SQLITE_NULL)
                    entry.pictureHandedAt = instant(sqlite3_column_int64(row, 10));
                entry.pictureRowFloor = sqlite3_column_int64(row, 11);
                entry.pictureGuid = textColumn(row, 12);
                entry.answer = answerFrom(textColumn(row, 13));
                if (sqlite3_column_type(row, 14) != SQLITE_NULL)
                    entry.refusal = static_cast<int>(sqlite3_column_int64(row, 14));
                found = std::move(entry);
            });
    return ledgerOutcome(ran, found);
}

SendLedger::Outcome<void> SqliteSendLedger::recordHandOver(const LedgerEntry& entry) {
    return ledgerOutcome(run(
        QStringLiteral(
            "INSERT OR REPLACE INTO texts (text_id, lease_id, handle, service, words_digest, send_start, "
            "handed_at, row_floor, guid, report, report_accepted, picture_handed_at, picture_row_floor, "
            "picture_guid, answer, answer_number) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, "
            "?13, "
            "?14, ?15, ?16)"),
        {entry.textId, entry.leaseId, entry.handle, rawWord(entry.service), entry.wordsDigest,
         microsecondsOf(entry.sendStart), microsecondsOf(entry.handedAt), entry.rowFloor,
         optionalText(entry.guid), entry.report ? SqlValue(reportText(*entry.report)) : SqlValue(nullptr),
         qint64(entry.reportAccepted),
         entry.pictureHandedAt ? SqlValue(microsecondsOf(*entry.pictureHandedAt)) : SqlValue(nullptr),
         entry.pictureRowFloor, optionalText(entry.pictureGuid),
         entry.answer == HandOverAnswer::none ? SqlValue(nullptr) : SqlValue(answerWord(entry.answer)),
         entry.refusal ? SqlValue(qint64(*entry.refusal)) : SqlValue(nullptr)}));
}

SendLedger::Outcome<void> SqliteSendLedger::recordAnswer(const QString& textId, HandOverAnswer answer,
                                                         std::optional<int> refusal) {
    return ledgerOutcome(
        run(QStringLiteral("UPDATE texts SET answer = ?2, answer_number = ?3 WHERE text_id = ?1"),
            {textId, answer == HandOverAnswer::none ? SqlValue(nullptr) : SqlValue(answerWord(answer)),
             refusal ? SqlValue(qint64(*refusal)) : SqlValue(nullptr)}));
}

SendLedger::Outcome<void> SqliteSendLedger::recordTaken(const QString& textId, const HandleForms& handle,
                                                        const QString& guid) {
    return ledgerOutcome(
        run(QStringLiteral("INSERT OR IGNORE INTO taken (guid, text_id, handle) VALUES (?1, ?2, ?3)"),
            {guid, textId, handle.kept}));
}

SendLedger::Outcome<void> SqliteSendLedger::recordPictureHandOver(const QString& textId, Instant at,
                                                                  qint64 rowFloor) {
    return ledgerOutcome(run(
        QStringLiteral("UPDATE texts SET picture_handed_at = ?2, picture_row_floor = ?3 WHERE text_id = ?1"),
        {textId, microsecondsOf(at), rowFloor}));
}

SendLedger::Outcome<void> SqliteSendLedger::recordDecision(const QString& textId, const Report& report) {
    const std::optional<QString> pictureGuid = report.picture ? report.picture->guid : std::nullopt;
    return ledgerOutcome(run(
        QStringLiteral(
            "UPDATE texts SET lease_id = ?2, report = ?3, report_accepted = 0, "
            "guid = COALESCE(?4, guid), picture_guid = COALESCE(?5, picture_guid) WHERE text_id = ?1"),
        {textId, report.leaseId, reportText(report), optionalText(report.guid), optionalText(pictureGuid)}));
}

SendLedger::Outcome<void> SqliteSendLedger::recordAccepted(const QString& textId) {
    return ledgerOutcome(
        run(QStringLiteral("UPDATE texts SET report_accepted = 1 WHERE text_id = ?1"), {textId}));
}

SendLedger::Outcome<std::optional<Instant>> SqliteSendLedger::lastSendStart() {
    std::optional<Instant> last;
    const auto ran = run(QStringLiteral("SELECT MAX(send_start) FROM texts"), {}, [&](sqlite3_stmt* row) {
        if (sqlite3_column_type(row, 0) != SQLITE_NULL) last = instant(sqlite3_column_int64(row, 0));
    });
    return ledgerOutcome(ran, last);
}

SendLedger::Outcome<QSet<QString>> SqliteSendLedger::guidsTakenBesides(const HandleForms& handle,
                                                                       const QString& textId) {
    QSet<QString> taken;
    const auto ran = run(QStringLiteral("SELECT guid FROM taken WHERE handle IN (?1, ?2) AND text_id <> ?3"),
                         {handle.asClaimed, handle.kept, textId}, [&taken](sqlite3_stmt* row) {
                             taken.insert(textColumn(row, 0).value_or(QString()));
                         });
    return ledgerOutcome(ran, taken);
}

SendLedger::Outcome<void> SqliteSendLedger::owe(const QString& textId, const Report& report,
                                                Instant owedSince) {
    return ledgerOutcome(
        run(QStringLiteral(
                "INSERT INTO owed_reports (text_id, report, account, owed_since) VALUES (?1, ?2, ?3, ?4)"),
            {textId, reportText(report), optionalText(account_), microsecondsOf(owedSince)}));
}

SendLedger::Outcome<std::vector<SendLedger::OwedReport>> SqliteSendLedger::owedReports() {
    std::vector<OwedReport> owed;
    std::vector<qint64> unreadable;
    const auto ran =
        run(QStringLiteral("SELECT id, text_id, report, owed_since, refusals FROM owed_reports "
                           "WHERE ?1 IS NULL OR account = ?1 ORDER BY id"),
            {optionalText(account_)}, [&](sqlite3_stmt* row) {
                const qint64 id = sqlite3_column_int64(row, 0);
                auto report = reportFrom(textColumn(row, 2));
                if (!report) {
                    unreadable.push_back(id);
                    return;
                }
                owed.push_back(OwedReport{id, textColumn(row, 1).value_or(QString()), std::move(*report),
                                          instant(sqlite3_column_int64(row, 3)),
                                          static_cast<int>(sqlite3_column_int64(row, 4))});
            });
    // A report that no longer reads could never be posted.
    for (const qint64 id : unreadable)
        (void)settle(id);
    return ledgerOutcome(ran, owed);
}

SendLedger::Outcome<void> SqliteSendLedger::settle(qint64 id) {
    return ledgerOutcome(run(QStringLiteral("DELETE FROM owed_reports WHERE id = ?1"), {id}));
}

SendLedger::Outcome<void> SqliteSendLedger::requeue(qint64 id) {
    return ledgerOutcome(run(
        QStringLiteral("UPDATE owed_reports SET id = (SELECT MAX(id) + 1 FROM owed_reports) WHERE id = ?1"),
        {id}));
}

SendLedger::Outcome<void> SqliteSendLedger::recordRefusal(qint64 id) {
    return ledgerOutcome(run(QStringLiteral("UPDATE owed_reports SET refusals = refusals + 1, "
                                            "id = (SELECT MAX(id) + 1 FROM owed_reports) WHERE id = ?1"),
                             {id}));
}

SendLedger::Outcome<void> SqliteSendLedger::watch(const QString& guid, Instant sentAt) {
    return ledgerOutcome(
        run(QStringLiteral("INSERT OR REPLACE INTO watch (guid, sent_at, account) VALUES (?1, ?2, ?3)"),
            {guid, microsecondsOf(sentAt), optionalText(account_)}));
}

SendLedger::Outcome<std::map<QString, Instant>> SqliteSendLedger::watched() {
    std::map<QString, Instant> sentAt;
    const auto ran =
        run(QStringLiteral("SELECT guid, sent_at FROM watch WHERE ?1 IS NULL OR account = ?1"),
            {optionalText(account_)}, [&](sqlite3_stmt* row) {
                sentAt.emplace(textColumn(row, 0).value_or(QString()), instant(sqlite3_column_int64(row, 1)));
            });
    return ledgerOutcome(ran, sentAt);
}

SendLedger::Outcome<void> SqliteSendLedger::unwatch(const QStringList& guids) {
    if (guids.isEmpty()) return {};
    // One transaction, so that a check-in's receipts cost one sync rather than one each.
    if (auto began = run(QStringLiteral("BEGIN IMMEDIATE"), {}); !began) return ledgerOutcome(began);
    for (const QString& guid : guids) {
        const auto ran = run(QStringLiteral("DELETE FROM watch WHERE guid = ?1"), {guid});
        if (!ran) {
            (void)run(QStringLiteral("ROLLBACK"), {});
            return ledgerOutcome(ran);
        }
    }
    return ledgerOutcome(run(QStringLiteral("COMMIT"), {}));
}

SendLedger::Outcome<void> SqliteSendLedger::prune(Instant now) {
    const qint64 before = microsecondsOf(now - keepTime);
    const auto pruned = run(QStringLiteral("DELETE FROM texts WHERE send_start <= ?1 AND rowid NOT IN "
                                           "(SELECT rowid FROM texts ORDER BY rowid DESC LIMIT ?2)"),
                            {before, qint64(keptHandOvers)});
    if (!pruned) return ledgerOutcome(pruned);
    if (auto pruned =
            run(QStringLiteral("DELETE FROM taken WHERE text_id NOT IN (SELECT text_id FROM texts)"), {});
        !pruned)
        return ledgerOutcome(pruned);
    if (!account_) return {};
    // A sign-in always brings a new token, and the one before it is never used again: what another
    // account owes or watches could never be posted. A text it reported is handed out again, and
    // then looked up and reported by this one.
    for (const char* table : {"owed_reports", "watch"}) {
        const auto pruned = run(
            QStringLiteral("DELETE FROM %1 WHERE account IS NOT ?1").arg(QLatin1String(table)), {*account_});
        if (!pruned) return ledgerOutcome(pruned);
    }
    return {};
}
