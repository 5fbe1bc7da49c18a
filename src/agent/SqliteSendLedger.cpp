#include "SqliteSendLedger.h"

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

}  // namespace

std::expected<std::shared_ptr<SqliteSendLedger>, LedgerError> SqliteSendLedger::open(const QString& path) {
    const bool inMemory = path == u":memory:";
    const QString folder = QFileInfo(path).absolutePath();
    // The folder is narrowed before the ledger's files appear in it, and they after.
    if (!inMemory && QDir().mkpath(folder)) PrivateFolder::narrow(folder);
    sqlite3* connection = nullptr;
    const int opened = sqlite3_open_v2(path.toUtf8().constData(), &connection,
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (opened != SQLITE_OK || !connection) {
        const QString message = connection ? QString::fromUtf8(sqlite3_errmsg(connection))
                                           : QString::fromUtf8(sqlite3_errstr(opened));
        sqlite3_close(connection);
        return std::unexpected(LedgerError{message});
    }
    std::shared_ptr<SqliteSendLedger> ledger(new SqliteSendLedger(connection));
    sqlite3_busy_timeout(connection, 5000);
    // A record must survive a crash or a power cut from the moment its write returns.
    for (const char* setting : {"PRAGMA journal_mode = WAL", "PRAGMA synchronous = FULL"}) {
        if (auto set = runStatement(connection, QString::fromLatin1(setting), {}); !set)
            return std::unexpected(LedgerError{set.error()});
    }
    char* failure = nullptr;
    if (sqlite3_exec(connection, schema.toUtf8().constData(), nullptr, nullptr, &failure) != SQLITE_OK) {
        const QString message = QString::fromUtf8(failure ? failure : "the schema could not be made");
        sqlite3_free(failure);
        return std::unexpected(LedgerError{message});
    }
    if (auto migrated = ledger->migrate(); !migrated) return std::unexpected(migrated.error());
    if (!inMemory) PrivateFolder::narrow(folder);
    return ledger;
}

std::expected<void, LedgerError> SqliteSendLedger::migrate() {
    const auto run = [this](const QString& sql) {
        const auto ran = runStatement(connection_, sql, {});
        return ran ? std::expected<void, LedgerError>{} : std::unexpected(LedgerError{ran.error()});
    };
    qint64 version = 0;
    QSet<QString> columns;
    auto read = runStatement(connection_, QStringLiteral("PRAGMA user_version"), {},
                             [&version](sqlite3_stmt* row) { version = sqlite3_column_int64(row, 0); });
    if (read)
        read = runStatement(
            connection_, QStringLiteral("PRAGMA table_info(texts)"), {},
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

QString SqliteSendLedger::standardPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QString::fromLatin1(fileName));
}

SqliteSendLedger::~SqliteSendLedger() {
    sqlite3_close(connection_);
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
    const auto ran = runStatement(
        connection_,
        QStringLiteral(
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
    return ledgerOutcome(runStatement(
        connection_,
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
    return ledgerOutcome(runStatement(
        connection_, QStringLiteral("UPDATE texts SET answer = ?2, answer_number = ?3 WHERE text_id = ?1"),
        {textId, answer == HandOverAnswer::none ? SqlValue(nullptr) : SqlValue(answerWord(answer)),
         refusal ? SqlValue(qint64(*refusal)) : SqlValue(nullptr)}));
}

SendLedger::Outcome<void> SqliteSendLedger::recordTaken(const QString& textId, const HandleForms& handle,
                                                        const QString& guid) {
    return ledgerOutcome(runStatement(
        connection_,
        QStringLiteral("INSERT OR IGNORE INTO taken (guid, text_id, handle) VALUES (?1, ?2, ?3)"),
        {guid, textId, handle.kept}));
}

SendLedger::Outcome<void> SqliteSendLedger::recordPictureHandOver(const QString& textId, Instant at,
                                                                  qint64 rowFloor) {
    return ledgerOutcome(runStatement(
        connection_,
        QStringLiteral("UPDATE texts SET picture_handed_at = ?2, picture_row_floor = ?3 WHERE text_id = ?1"),
        {textId, microsecondsOf(at), rowFloor}));
}

SendLedger::Outcome<void> SqliteSendLedger::recordDecision(const QString& textId, const Report& report) {
    const std::optional<QString> pictureGuid = report.picture ? report.picture->guid : std::nullopt;
    return ledgerOutcome(runStatement(
        connection_,
        QStringLiteral(
            "UPDATE texts SET lease_id = ?2, report = ?3, report_accepted = 0, "
            "guid = COALESCE(?4, guid), picture_guid = COALESCE(?5, picture_guid) WHERE text_id = ?1"),
        {textId, report.leaseId, reportText(report), optionalText(report.guid), optionalText(pictureGuid)}));
}

SendLedger::Outcome<void> SqliteSendLedger::recordAccepted(const QString& textId) {
    return ledgerOutcome(runStatement(
        connection_, QStringLiteral("UPDATE texts SET report_accepted = 1 WHERE text_id = ?1"), {textId}));
}

SendLedger::Outcome<std::optional<Instant>> SqliteSendLedger::lastSendStart() {
    std::optional<Instant> last;
    const auto ran = runStatement(connection_, QStringLiteral("SELECT MAX(send_start) FROM texts"), {},
                                  [&](sqlite3_stmt* row) {
                                      if (sqlite3_column_type(row, 0) != SQLITE_NULL)
                                          last = instant(sqlite3_column_int64(row, 0));
                                  });
    return ledgerOutcome(ran, last);
}

SendLedger::Outcome<QSet<QString>> SqliteSendLedger::guidsTakenBesides(const HandleForms& handle,
                                                                       const QString& textId) {
    QSet<QString> taken;
    const auto ran = runStatement(
        connection_, QStringLiteral("SELECT guid FROM taken WHERE handle IN (?1, ?2) AND text_id <> ?3"),
        {handle.asClaimed, handle.kept, textId},
        [&taken](sqlite3_stmt* row) { taken.insert(textColumn(row, 0).value_or(QString())); });
    return ledgerOutcome(ran, taken);
}

SendLedger::Outcome<void> SqliteSendLedger::owe(const QString& textId, const Report& report) {
    return ledgerOutcome(runStatement(
        connection_, QStringLiteral("INSERT INTO owed_reports (text_id, report) VALUES (?1, ?2)"),
        {textId, reportText(report)}));
}

SendLedger::Outcome<std::vector<SendLedger::OwedReport>> SqliteSendLedger::owedReports() {
    std::vector<OwedReport> owed;
    std::vector<qint64> unreadable;
    const auto ran = runStatement(
        connection_, QStringLiteral("SELECT id, text_id, report FROM owed_reports ORDER BY id"), {},
        [&](sqlite3_stmt* row) {
            const qint64 id = sqlite3_column_int64(row, 0);
            auto report = reportFrom(textColumn(row, 2));
            if (!report) {
                unreadable.push_back(id);
                return;
            }
            owed.push_back(OwedReport{id, textColumn(row, 1).value_or(QString()), std::move(*report)});
        });
    // A report that no longer reads could never be posted.
    for (const qint64 id : unreadable)
        (void)settle(id);
    return ledgerOutcome(ran, owed);
}

SendLedger::Outcome<void> SqliteSendLedger::settle(qint64 id) {
    return ledgerOutcome(
        runStatement(connection_, QStringLiteral("DELETE FROM owed_reports WHERE id = ?1"), {id}));
}

SendLedger::Outcome<void> SqliteSendLedger::requeue(qint64 id) {
    return ledgerOutcome(runStatement(
        connection_,
        QStringLiteral("UPDATE owed_reports SET id = (SELECT MAX(id) + 1 FROM owed_reports) WHERE id = ?1"),
        {id}));
}

SendLedger::Outcome<void> SqliteSendLedger::watch(const QString& guid, Instant sentAt) {
    return ledgerOutcome(runStatement(
        connection_, QStringLiteral("INSERT OR REPLACE INTO watch (guid, sent_at) VALUES (?1, ?2)"),
        {guid, microsecondsOf(sentAt)}));
}

SendLedger::Outcome<std::map<QString, Instant>> SqliteSendLedger::watched() {
    std::map<QString, Instant> sentAt;
    const auto ran = runStatement(
        connection_, QStringLiteral("SELECT guid, sent_at FROM watch"), {}, [&](sqlite3_stmt* row) {
            sentAt.emplace(textColumn(row, 0).value_or(QString()), instant(sqlite3_column_int64(row, 1)));
        });
    return ledgerOutcome(ran, sentAt);
}

SendLedger::Outcome<void> SqliteSendLedger::unwatch(const QStringList& guids) {
    if (guids.isEmpty()) return {};
    // One transaction, so that a check-in's receipts cost one sync rather than one each.
    if (auto began = runStatement(connection_, QStringLiteral("BEGIN IMMEDIATE"), {}); !began)
        return ledgerOutcome(began);
    for (const QString& guid : guids) {
        const auto ran =
            runStatement(connection_, QStringLiteral("DELETE FROM watch WHERE guid = ?1"), {guid});
        if (!ran) {
            (void)runStatement(connection_, QStringLiteral("ROLLBACK"), {});
            return ledgerOutcome(ran);
        }
    }
    return ledgerOutcome(runStatement(connection_, QStringLiteral("COMMIT"), {}));
}

SendLedger::Outcome<void> SqliteSendLedger::prune(Instant now) {
    const qint64 before = microsecondsOf(now - keepTime);
    const auto pruned =
        runStatement(connection_, QStringLiteral("DELETE FROM texts WHERE send_start <= ?1"), {before});
    if (!pruned) return ledgerOutcome(pruned);
    return ledgerOutcome(runStatement(
        connection_, QStringLiteral("DELETE FROM taken WHERE text_id NOT IN (SELECT text_id FROM texts)"),
        {}));
}
