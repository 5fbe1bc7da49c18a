#pragma once

#include "LedgerEntry.h"
#include "LedgerError.h"
#include "api/Report.h"
#include "messages/HandleForms.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <vector>

// The Agent's only durable state, shared by every Agent of the process and by the next launch:
// which claimed texts were handed to Messages and what became of them, the reports the server
// has not taken yet, and the delivery watch. A text the ledger says was handed to Messages is
// never handed again; when it comes back it is looked up in the Messages database instead.
// Every write is on disk when it returns. The reports owed and the watch belong to the account
// that made them: an Agent sees them through its account's view (forAccount).
class SendLedger {
public:
    // A report to post again; `id` orders them, oldest first.
    struct OwedReport {
        qint64 id = 0;
        QString textId;
        Report report;
        Instant owedSince;  // when it was first owed, by the wall clock
        int refusals = 0;   // how often the server answered it with a refusal

        bool operator==(const OwedReport&) const = default;
    };

    template <typename T>
    using Outcome = std::expected<T, LedgerError>;

    // A text is remembered at least this long after its send began, by the wall clock, and for at
    // least this many hand-overs after its own: no step of the clock alone forgets a text in play.
    static constexpr std::chrono::hours keepTime{24 * 30};
    static constexpr int keptHandOvers = 10'000;

    virtual ~SendLedger() = default;

    // The same ledger, whose reports owed and delivery watch are those of `account` (an identity
    // a device token gives, never the token): another sign-in never sees them. A ledger not seen
    // through a view reads every account's and writes under none.
    virtual std::shared_ptr<SendLedger> forAccount(const QString& account) = 0;
    // Whether records can be kept now: opens the file if it is not open yet, and proves that a
    // write reaches it.
    virtual Outcome<void> check() = 0;

    virtual Outcome<std::optional<LedgerEntry>> entry(const QString& textId) = 0;
    // Records `entry` (a text about to be handed to Messages), replacing what was known of it.
    virtual Outcome<void> recordHandOver(const LedgerEntry& entry) = 0;
    // Messages' answer to the hand-over; `refusal` is a refusal's error number.
    virtual Outcome<void> recordAnswer(const QString& textId, HandOverAnswer answer,
                                       std::optional<int> refusal = std::nullopt) = 0;
    virtual Outcome<void> recordPictureHandOver(const QString& textId, Instant at, qint64 rowFloor) = 0;
    // The decided report, with the GUIDs of the rows it took.
    virtual Outcome<void> recordDecision(const QString& textId, const Report& report) = 0;
    virtual Outcome<void> recordAccepted(const QString& textId) = 0;
    // When the newest text handed to Messages began its send: the pace between sends counts
    // from it across launches and sign-ins too. None when no text is remembered.
    virtual Outcome<std::optional<Instant>> lastSendStart() = 0;
    // A row a text's road took (reported or not): no other text may take it. Kept under the
    // form of the handle Messages keeps.
    virtual Outcome<void> recordTaken(const QString& textId, const HandleForms& handle,
                                      const QString& guid) = 0;
    // The GUIDs of the rows taken by the other texts to `handle` (in either of its forms).
    virtual Outcome<QSet<QString>> guidsTakenBesides(const HandleForms& handle, const QString& textId) = 0;

    virtual Outcome<void> owe(const QString& textId, const Report& report, Instant owedSince) = 0;
    virtual Outcome<std::vector<OwedReport>> owedReports() = 0;
    virtual Outcome<void> settle(qint64 id) = 0;
    // Puts an owed report behind every other.
    virtual Outcome<void> requeue(qint64 id) = 0;
    // The server refused an owed report once more: counts it, and puts the report behind every other.
    virtual Outcome<void> recordRefusal(qint64 id) = 0;

    virtual Outcome<void> watch(const QString& guid, Instant sentAt) = 0;
    virtual Outcome<std::map<QString, Instant>> watched() = 0;
    virtual Outcome<void> unwatch(const QStringList& guids) = 0;

    // Forgets texts whose send began `keepTime` or longer before `now` and that are not among the
    // newest `keptHandOvers`; an account's view also forgets what other accounts owe and watch.
    virtual Outcome<void> prune(Instant now) = 0;
};
