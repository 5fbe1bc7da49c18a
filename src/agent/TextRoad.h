#pragma once

#include "AgentClock.h"
#include "LedgerEntry.h"
#include "PictureStage.h"
#include "SendLedger.h"
#include "api/ClaimedText.h"
#include "api/Report.h"
#include "async/Result.h"
#include "messages/MessagesDatabase.h"
#include "messages/MessagesSending.h"

#include <QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

// The road of one claimed text, from Messages to its report. A text Messages has not had is
// recorded in the send ledger, handed to Messages, and looked for in the Messages database;
// a text the ledger says Messages already had is only looked for, from its first send start,
// so that a quit, crash, update or lost report never sends it twice. A sent text's picture
// follows it the same way. The report is kept in the ledger with the GUIDs it took.
//
// Every coroutine here is awaited at once by its caller, which keeps the road alive.
class TextRoad {
public:
    // What the road sends, reads and remembers with; shared with the Agent.
    struct Means {
        std::shared_ptr<MessagesSending> sender;
        std::shared_ptr<AgentClock> clock;
        std::shared_ptr<SendLedger> ledger;
        std::shared_ptr<const PictureStage> pictures;
        // The Mac's region (two letters): the country of a phone number given without one.
        QString region;
    };

    // What looking for a re-claimed text found. `inMessages` false: Messages refused the text,
    // so it never took it and it may be sent again. Every other text is never sent again.
    struct LookedUp {
        bool inMessages = true;
        std::optional<Report> report;
    };

    static constexpr std::chrono::seconds pollInterval{2};
    static constexpr std::chrono::seconds verificationWindow{30};
    // A text re-claimed moments after its hand-over (its lease ran out while it waited its turn)
    // is waited for until this long after the hand-over, by the wall clock, as that is all that
    // outlives a launch; no step of it makes a window longer. Rows written later still count:
    // this only spares a text whose row is on its way the doubtful report.
    static constexpr std::chrono::seconds rowHorizon{120};
    static constexpr qsizetype reasonCap = 300;

    TextRoad(Means means, ClaimedText text, std::shared_ptr<MessagesDatabase> database);

    // The report of a text that must not be handed to Messages at all: its words or handle
    // cannot reach Messages unchanged, so its row could never be found and it would be sent
    // again at every lease. None for a text that may be sent.
    std::optional<Report> unsendable() const;
    // The service a text asked for by `service` goes by: `auto` follows the handle's last one.
    QCoro::Task<SendService> resolveService();
    // Hands the text to Messages (after the ledger has it on disk) and decides its report;
    // none means nothing is reported for it.
    QCoro::Task<std::optional<Report>> send(SendService service);
    // Looks for a text that Messages was handed before, as `handed` recorded it. Without its
    // row, it is reported failed with `mayHaveSent`, unless Messages had refused it.
    QCoro::Task<LookedUp> lookUp(LedgerEntry handed);

    // Messages' last answer to a script of this road (the text's, then its picture's); none
    // when no script ran.
    HandOverAnswer messagesAnswer() const { return messagesAnswer_; }

    // SHA-256 of the words in hex: what the ledger keeps instead of the words.
    static QString digest(const QString& words);

    static const QString mayHaveSent;

private:
    using Search = std::function<std::expected<std::optional<ChatMessage>, ChatDatabaseError>()>;
    using Found = Result<std::optional<ChatMessage>, ChatDatabaseError>;

    // Polls `search` until it finds a settled row or the window that starts at `windowStart` (on
    // the monotonic clock, perhaps ahead) has passed.
    QCoro::Task<Found> searchWithinWindow(Search search, AgentClock::Monotonic windowStart);
    // Sends or looks up the picture of a sent text, and keeps the decision in the ledger. A sent
    // row's delivery is watched for a day from `watchedFrom`.
    QCoro::Task<std::optional<Report>> finish(std::optional<Report> report, SendService service,
                                              const LedgerEntry& handed, Instant watchedFrom);
    QCoro::Task<PictureReport> sendPicture(SendService service);
    QCoro::Task<PictureReport> lookUpPicture(const LedgerEntry& handed, SendService service);
    QCoro::Task<qint64> lastRowId();
    // Keeps a row this text's road found from every other text's searches. False when the ledger
    // could not keep it: another text could then take the row too.
    bool take(const ChatMessage& row) const;
    SentRowFilter filterAbove(qint64 rowFloor) const;
    Report reportAt(Instant start) const;
    // The report of a text Messages may have taken whose row cannot be found.
    Report doubtful(const LedgerEntry& handed) const;
    std::optional<Report> fromRow(const ChatMessage& found, SendService service, Instant start) const;
    static PictureReport pictureFromRow(const std::optional<ChatMessage>& found, SendService service);

    Means means_;
    ClaimedText text_;
    HandleForms handle_;
    std::shared_ptr<MessagesDatabase> database_;
    HandOverAnswer messagesAnswer_ = HandOverAnswer::none;
};
