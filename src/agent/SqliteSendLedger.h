#pragma once

#include "SendLedger.h"

#include <QString>
#include <expected>
#include <memory>

struct sqlite3;

// The send ledger in a SQLite file of Wickly's own, in WAL mode with full syncs, so that a
// record outlives a crash or a power cut the moment it is written. Used on one thread.
class SqliteSendLedger final : public SendLedger {
public:
    static constexpr const char* fileName = "send-ledger.sqlite";

    // Opens, or creates, the ledger at `path`; ":memory:" keeps it in memory.
    static std::expected<std::shared_ptr<SqliteSendLedger>, LedgerError> open(const QString& path);
    // The ledger in the per-user application data folder.
    static QString standardPath();

    ~SqliteSendLedger() override;
    SqliteSendLedger(const SqliteSendLedger&) = delete;
    SqliteSendLedger& operator=(const SqliteSendLedger&) = delete;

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

    Outcome<void> owe(const QString& textId, const Report& report) override;
    Outcome<std::vector<OwedReport>> owedReports() override;
    Outcome<void> settle(qint64 id) override;
    Outcome<void> requeue(qint64 id) override;

    Outcome<void> watch(const QString& guid, Instant sentAt) override;
    Outcome<std::map<QString, Instant>> watched() override;
    Outcome<void> unwatch(const QStringList& guids) override;

    Outcome<void> prune(Instant now) override;

private:
    explicit SqliteSendLedger(sqlite3* connection) : connection_(connection) {}
    // Brings a file an earlier version wrote up to this one's tables, keeping what it holds.
    std::expected<void, LedgerError> migrate();

    sqlite3* connection_;
};
