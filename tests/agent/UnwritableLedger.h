/*
 * Wraps another ledger so that a test can turn its writes off and on through a shared bool. Each
 * writing method hands a lambda to write(), which looks at the switch at that moment and either
 * returns the disk-full error or runs the lambda on the wrapped ledger, while reading methods go
 * straight through. A refused write never reaches the wrapped ledger and is not made up for later,
 * so the caller has to try again.
 */
#pragma once

#include "agent/SendLedger.h"

#include <memory>

// A ledger over another whose writes fail while `unwritable` holds, as a full disk's do; its
// reads go on. Every account's view shares the switch.
class UnwritableLedger final : public SendLedger {
public:
    // Neither pointer may be null, as they are followed without a check. The caller keeps its own
    // copy of the switch and flips it while the ledger is in use.
    UnwritableLedger(std::shared_ptr<SendLedger> file, std::shared_ptr<bool> unwritable)
        : file_(std::move(file)), unwritable_(std::move(unwritable)) {}

    std::shared_ptr<SendLedger> forAccount(const QString& account) override {
        // The account's view is wrapped again; handed back bare, it would let writes through while
        // the switch is on.
        return std::make_shared<UnwritableLedger>(file_->forAccount(account), unwritable_);
    }
    Outcome<void> check() override {
        // Goes the way of the writes, so a caller asking whether the ledger works is told of the
        // full disk before it tries to record anything.
        return write([&] { return file_->check(); });
    }
    Outcome<std::optional<LedgerEntry>> entry(const QString& textId) override { return file_->entry(textId); }
    Outcome<void> recordHandOver(const LedgerEntry& entry) override {
        return write([&] { return file_->recordHandOver(entry); });
    }
    Outcome<void> recordAnswer(const QString& textId, HandOverAnswer answer,
                               std::optional<int> refusal = std::nullopt) override {
        return write([&] { return file_->recordAnswer(textId, answer, refusal); });
    }
    Outcome<void> recordTaken(const QString& textId, const HandleForms& handle,
                              const QString& guid) override {
        return write([&] { return file_->recordTaken(textId, handle, guid); });
    }
    Outcome<void> recordPictureHandOver(const QString& textId, Instant at, qint64 rowFloor) override {
        return write([&] { return file_->recordPictureHandOver(textId, at, rowFloor); });
    }
    Outcome<void> recordDecision(const QString& textId, const Report& report) override {
        return write([&] { return file_->recordDecision(textId, report); });
    }
    Outcome<void> recordAccepted(const QString& textId) override {
        return write([&] { return file_->recordAccepted(textId); });
    }
    Outcome<std::optional<Instant>> lastSendStart() override { return file_->lastSendStart(); }
    Outcome<QSet<QString>> guidsTakenBesides(const HandleForms& handle, const QString& textId) override {
        return file_->guidsTakenBesides(handle, textId);
    }
    Outcome<void> owe(const QString& textId, const Report& report, Instant owedSince) override {
        return write([&] { return file_->owe(textId, report, owedSince); });
    }
    Outcome<std::vector<OwedReport>> owedReports() override { return file_->owedReports(); }
    Outcome<void> settle(qint64 id) override {
        return write([&] { return file_->settle(id); });
    }
    Outcome<void> requeue(qint64 id) override {
        return write([&] { return file_->requeue(id); });
    }
    Outcome<void> recordRefusal(qint64 id) override {
        return write([&] { return file_->recordRefusal(id); });
    }
    Outcome<void> watch(const QString& guid, Instant sentAt) override {
        return write([&] { return file_->watch(guid, sentAt); });
    }
    Outcome<std::map<QString, Instant>> watched() override { return file_->watched(); }
    Outcome<void> unwatch(const QStringList& guids) override {
        return write([&] { return file_->unwatch(guids); });
    }
    Outcome<void> prune(Instant now) override {
        return write([&] { return file_->prune(now); });
    }

private:
    // The lambdas capture their arguments by reference, which holds because write() runs them
    // before it returns or not at all. One that was stored for later would refer to arguments
    // already gone.
    template <typename Writing>
    Outcome<void> write(Writing writing) {
        if (*unwritable_) return std::unexpected(LedgerError{QStringLiteral("database or disk is full")});
        return writing();
    }

    std::shared_ptr<SendLedger> file_;
    std::shared_ptr<bool> unwritable_;
};
