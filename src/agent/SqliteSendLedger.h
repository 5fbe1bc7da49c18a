#pragma once

#include "SendLedger.h"
#include "messages/SqliteStatement.h"
#include "platform/MacBuild.h"

#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

// The send ledger in a SQLite file of Wickly's own, in WAL mode with full syncs, so that a
// record outlives a crash or a power cut the moment it is written. Used on one thread. Every
// failure to read or write it goes to the log with SQLite's reason.
class SqliteSendLedger final : public SendLedger {
public:
    static constexpr const char* fileName = "send-ledger.sqlite";

    // Opens, or creates, the ledger at `path`; ":memory:" keeps it in memory. `macSettings`: the
    // Mac's settings, which also flush the drive's own cache at every sync.
    static std::expected<std::shared_ptr<SqliteSendLedger>, LedgerError> open(const QString& path,
                                                                              bool macSettings = macBuild);
    // The ledger at `path`, opened now if it can be and otherwise at each check() until it is:
    // until then every read and write fails with the reason it did not open.
    static std::shared_ptr<SqliteSendLedger> at(const QString& path, bool macSettings = macBuild);
    // The ledger in the per-user application data folder.
    static QString standardPath();
    // What each connection is set up with.
    static QStringList settings(bool macSettings);

    ~SqliteSendLedger() override = default;
    SqliteSendLedger(const SqliteSendLedger&) = delete;
    SqliteSendLedger& operator=(const SqliteSendLedger&) = delete;

    std::shared_ptr<SendLedger> forAccount(const QString& account) override;
    Outcome<void> check() override;

    Outcome<std::optional<LedgerEntry>> entry(const QString& textId) override;
    Outcome<void> recordHandOver(const LedgerEntry& entry) override;
    Outcome<void> recordAnswer(const QString& textId, HandOverAnswer answer,
                               std::optional<int> refusal = std::nullopt) override;
    Outcome<void> recordPictureHandOver(const QString& textId, Instant at, qint64 rowFloor) override;
    Outcome<void> recordDecision(const QString& textId, const Report& report) override;
    Outcome<void> recordAccepted(const QString& textId) override;
    Outcome<std::optional<Instant>> lastSendStart() override;
    Outcome<void> recordTaken(const QString& textId, const HandleForms& handle, const QString& guid) override;
    Outcome<QSet<QString>> guidsTakenBesides(const HandleForms& handle, const QString& textId) override;

    Outcome<void> owe(const QString& textId, const Report& report, Instant owedSince) override;
    Outcome<std::vector<OwedReport>> owedReports() override;
    Outcome<void> settle(qint64 id) override;
    Outcome<void> requeue(qint64 id) override;
    Outcome<void> recordRefusal(qint64 id) override;

    Outcome<void> watch(const QString& guid, Instant sentAt) override;
    Outcome<std::map<QString, Instant>> watched() override;
    Outcome<void> unwatch(const QStringList& guids) override;

    Outcome<void> prune(Instant now) override;

    // The value a setting reads back as on this connection (a PRAGMA's name); none when it
    // does not read.
    std::optional<qint64> setting(const QString& name);

private:
    // The file's one connection, shared by every account's view of it.
    struct Connection;

    SqliteSendLedger(std::shared_ptr<Connection> connection, std::optional<QString> account)
        : connection_(std::move(connection)), account_(std::move(account)) {}

    std::expected<void, QString> run(const QString& sql, const std::vector<SqlValue>& parameters,
                                     const std::function<void(sqlite3_stmt*)>& readRow = {});

    std::shared_ptr<Connection> connection_;
    std::optional<QString> account_;
};
