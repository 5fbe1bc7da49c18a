/*
 * Sorts the calls on a send ledger into reads and writes and passes each to the file through the
 * matching gate in the header. A read asks only whether the process lives, so it still answers
 * while the disk is full. A write first asks for a power cut, then whether the process lives, then
 * whether the disk is full. A new method must pick the right gate, or the simulation's failures
 * will miss it.
 */
#include "ProcessLedger.h"

auto ProcessLedger::entry(const QString& textId) -> Outcome<std::optional<LedgerEntry>> {
    return read([&] { return file_->entry(textId); });
}

// If the power is cut at this call, the entry never reaches the file and the caller gets the error
// of gone(), even when the disk is full too.
auto ProcessLedger::recordHandOver(const LedgerEntry& entry) -> Outcome<void> {
    return write([&] { return file_->recordHandOver(entry); });
}

auto ProcessLedger::recordAnswer(const QString& textId, HandOverAnswer answer, std::optional<int> refusal)
    -> Outcome<void> {
    return write([&] { return file_->recordAnswer(textId, answer, refusal); });
}

auto ProcessLedger::recordTaken(const QString& textId, const HandleForms& handle, const QString& guid)
    -> Outcome<void> {
    return write([&] { return file_->recordTaken(textId, handle, guid); });
}

auto ProcessLedger::recordPictureHandOver(const QString& textId, Instant at, qint64 rowFloor)
    -> Outcome<void> {
    return write([&] { return file_->recordPictureHandOver(textId, at, rowFloor); });
}

auto ProcessLedger::recordDecision(const QString& textId, const Report& report) -> Outcome<void> {
    return write([&] { return file_->recordDecision(textId, report); });
}

auto ProcessLedger::recordAccepted(const QString& textId) -> Outcome<void> {
    return write([&] { return file_->recordAccepted(textId); });
}

auto ProcessLedger::lastSendStart() -> Outcome<std::optional<Instant>> {
    return read([&] { return file_->lastSendStart(); });
}

auto ProcessLedger::guidsTakenBesides(const HandleForms& handle, const QString& textId)
    -> Outcome<QSet<QString>> {
    return read([&] { return file_->guidsTakenBesides(handle, textId); });
}

// The account's ledger shares this one's life and hooks, so the end of the process shuts both. No
// gate is asked here: an ended process still gets a ledger, whose gated calls then fail.
std::shared_ptr<SendLedger> ProcessLedger::forAccount(const QString& account) {
    return std::make_shared<ProcessLedger>(file_->forAccount(account), life_, powerCut_, diskFull_);
}

// Counts as a write, so a power cut or a full disk can show here already.
auto ProcessLedger::check() -> Outcome<void> {
    return write([&] { return file_->check(); });
}

auto ProcessLedger::owe(const QString& textId, const Report& report, Instant owedSince) -> Outcome<void> {
    return write([&] { return file_->owe(textId, report, owedSince); });
}

auto ProcessLedger::owedReports() -> Outcome<std::vector<OwedReport>> {
    return read([&] { return file_->owedReports(); });
}

auto ProcessLedger::settle(qint64 id) -> Outcome<void> {
    return write([&] { return file_->settle(id); });
}

auto ProcessLedger::requeue(qint64 id) -> Outcome<void> {
    return write([&] { return file_->requeue(id); });
}

auto ProcessLedger::recordRefusal(qint64 id) -> Outcome<void> {
    return write([&] { return file_->recordRefusal(id); });
}

auto ProcessLedger::watch(const QString& guid, Instant sentAt) -> Outcome<void> {
    return write([&] { return file_->watch(guid, sentAt); });
}

auto ProcessLedger::watched() -> Outcome<std::map<QString, Instant>> {
    return read([&] { return file_->watched(); });
}

auto ProcessLedger::unwatch(const QStringList& guids) -> Outcome<void> {
    return write([&] { return file_->unwatch(guids); });
}

auto ProcessLedger::prune(Instant now) -> Outcome<void> {
    return write([&] { return file_->prune(now); });
}
