#pragma once

#include "ProcessLife.h"
#include "agent/SendLedger.h"

#include <functional>
#include <memory>

// A process's send ledger, over the file that outlives it. An ended process writes nothing.
// When the simulation cuts the power during a write, the write never reaches the file (it
// was not yet synced) and the process ends there. While the disk is full, every write fails.
class ProcessLedger final : public SendLedger {
public:
    // Asked before each write: true cuts the power now.
    using PowerCut = std::function<bool()>;
    // Asked before each write: true while the disk is full.
    using DiskFull = std::function<bool()>;

    ProcessLedger(std::shared_ptr<SendLedger> file, std::shared_ptr<ProcessLife> life, PowerCut powerCut,
                  DiskFull diskFull)
        : file_(std::move(file)),
          life_(std::move(life)),
          powerCut_(std::move(powerCut)),
          diskFull_(std::move(diskFull)) {}

    std::shared_ptr<SendLedger> forAccount(const QString& account) override;
    Outcome<void> check() override;
    Outcome<std::optional<LedgerEntry>> entry(const QString& textId) override;
    Outcome<void> recordHandOver(const LedgerEntry& entry) override;
    Outcome<void> recordAnswer(const QString& textId, HandOverAnswer answer,
                               std::optional<int> refusal = std::nullopt) override;
    Outcome<void> recordTaken(const QString& textId, const HandleForms& handle, const QString& guid) override;
    Outcome<void> recordPictureHandOver(const QString& textId, Instant at, qint64 rowFloor) override;
    Outcome<void> recordDecision(const QString& textId, const Report& report) override;
    Outcome<void> recordAccepted(const QString& textId) override;
    Outcome<std::optional<Instant>> lastSendStart() override;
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

private:
    template <typename Reading>
    auto read(Reading reading) -> decltype(reading()) {
        if (!life_->alive()) return std::unexpected(gone());
        return reading();
    }
    template <typename Writing>
    auto write(Writing writing) -> decltype(writing()) {
        if (life_->alive() && powerCut_()) life_->end();
        if (!life_->alive()) return std::unexpected(gone());
        if (diskFull_ && diskFull_()) return std::unexpected(LedgerError{QStringLiteral("the disk is full")});
        return writing();
    }
    static LedgerError gone() { return LedgerError{QStringLiteral("The process has ended.")}; }

    std::shared_ptr<SendLedger> file_;
    std::shared_ptr<ProcessLife> life_;
    PowerCut powerCut_;
    DiskFull diskFull_;
};
