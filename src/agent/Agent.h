#pragma once

#include "AgentClock.h"
#include "AgentEvent.h"
#include "DeliveredWatch.h"
#include "PictureStage.h"
#include "SendLedger.h"
#include "TextRoad.h"
#include "api/APIClient.h"
#include "api/Checks.h"
#include "async/CancelState.h"
#include "identity/DeviceFacts.h"
#include "messages/ContactMatcher.h"
#include "messages/HandleForms.h"
#include "messages/MessagesDatabase.h"
#include "messages/MessagesSending.h"

#include <QCoroTask>
#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Wakeup;

// The worker of a signed-in Mac. Tick after tick it retries reports it could not post, runs
// the Mac checks, checks in, claims and sends what is ready, and keeps the delivery watch.
// It tells its owner what happened through AgentEvents. What must outlive it (which texts
// Messages was handed, the reports owed, the delivery watch) lives in the send ledger.
//
// All of its state lives on the event-loop thread and is touched only by its coroutines,
// which interleave only where one of them waits. A running loop keeps the Agent alive until
// its tick in progress has ended, so the owner may drop it at any time after stop().
class Agent : public std::enable_shared_from_this<Agent> {
public:
    using DatabaseOpener =
        std::function<std::expected<std::shared_ptr<MessagesDatabase>, ChatDatabaseError>()>;
    using ChecksRunner = std::function<QCoro::Task<Checks>(bool databaseOpened)>;
    using FactsProvider = std::function<QCoro::Task<DeviceFacts>()>;
    using EventHandler = std::function<QCoro::Task<void>(AgentEvent)>;

    static constexpr std::chrono::milliseconds firstTickPause{30'000};
    static constexpr std::size_t mostReportsRetried = 100;
    // An owed report the server keeps refusing is given up after this many refusals, or once it
    // has been owed this long, whichever comes first.
    static constexpr int mostRefusals = 50;
    static constexpr std::chrono::hours longestOwed{24 * 7};
    static constexpr int copyBatchSize = 500;
    // The server's pace between sends is taken up to a day: a longer one is a fault, not a pace.
    static constexpr std::chrono::seconds longestPace{86'400};
    static constexpr std::chrono::hours pruneInterval{1};
    // After Messages timed out on two different handles in a row, claims wait this long, twice as
    // long after each further pair, up to `longestMessagesWait`.
    static constexpr std::chrono::minutes firstMessagesWait{1};
    static constexpr std::chrono::minutes longestMessagesWait{15};

    static std::shared_ptr<Agent> create(std::shared_ptr<const APIClient> client,
                                         std::shared_ptr<MessagesSending> sender, DatabaseOpener openDatabase,
                                         std::shared_ptr<AgentClock> clock, ChecksRunner runChecks,
                                         FactsProvider facts, std::shared_ptr<const PictureStage> pictures,
                                         std::shared_ptr<SendLedger> ledger);

    // The Mac's region, the country of a phone number given without one (HandleForms::macRegion()
    // unless set). Set before start().
    void setPhoneRegion(QString region) { phoneRegion_ = std::move(region); }

    // Set before start(); the Agent waits for the handler to return before it goes on.
    void setEvents(EventHandler handler) { events_ = std::move(handler); }

    // Replaces any running loop with a new one whose first tick follows at once.
    void start();
    // Cancels the loop for good. The tick in progress lets the text in hand finish its
    // verification and report, hands the rest of its batch back, and ends; from now on the
    // Agent tells its owner nothing.
    void stop();
    // Whether a tick is in progress (for a stopped Agent: it is still finishing).
    bool busy() const { return ticking_; }
    // Returns once no tick is in progress.
    QCoro::Task<void> idle();

    // An immediate check-in outside the loop: checks, check-in, no claim, no copy.
    QCoro::Task<std::optional<CheckInAnswer>> checkNow();
    // One check-in with the given database (which may be null).
    // The Mac's checks, then a check-in that carries them.
    QCoro::Task<std::optional<CheckInAnswer>> checkInWithChecks(std::shared_ptr<MessagesDatabase> database);
    QCoro::Task<std::optional<CheckInAnswer>> checkIn(std::shared_ptr<MessagesDatabase> database);
    // A check-in that also asks for a window code (for the main window's page).
    QCoro::Task<std::optional<CheckInAnswer>> checkInForWindowCode(
        std::shared_ptr<MessagesDatabase> database);
    // Opens the Messages database on the reader thread; null when it does not open.
    QCoro::Task<std::shared_ptr<MessagesDatabase>> openDatabase() const;

    // The update installer's gate: once no tick runs, what is owed is tried once more, and then
    // no new tick starts until letGo(). What the server still refuses stays owed for after the
    // update: it never holds the update back.
    QCoro::Task<bool> readyToRelaunch();
    void letGo() { holding_ = false; }

private:
    enum class ReportFate { keep, drop, signOut };

    // A check-in of `body`, which carries what the caller asks for, filled with the rest.
    QCoro::Task<std::optional<CheckInAnswer>> checkInWith(std::shared_ptr<MessagesDatabase> database,
                                                          CheckIn body);

    Agent(std::shared_ptr<const APIClient> client, std::shared_ptr<MessagesSending> sender,
          DatabaseOpener openDatabase, std::shared_ptr<AgentClock> clock, ChecksRunner runChecks,
          FactsProvider facts, std::shared_ptr<const PictureStage> pictures,
          std::shared_ptr<SendLedger> ledger);

    using Database = std::shared_ptr<MessagesDatabase>;
    using Cancel = std::shared_ptr<CancelState>;

    static QCoro::Task<void> run(std::shared_ptr<Agent> self, Cancel cancel);
    QCoro::Task<void> tick(Cancel cancel);
    void endTick();
    QCoro::Task<void> retryUnsentReports();

    // Sending claimed texts. Coroutines with reference parameters are always awaited at once.
    QCoro::Task<void> claimAndSend(const CheckInAnswer& answer, const Database& database,
                                   const Cancel& cancel);
    QCoro::Task<void> waitForPace(std::chrono::milliseconds pace, const Cancel& cancel);
    // What became of one claimed text: its report (none: nothing is reported), or that the
    // batch stops before it (the Agent was stopped, or the ledger cannot tell what Messages had).
    struct Handled {
        bool stopsBatch = false;
        std::optional<Report> report;
        HandOverAnswer messages = HandOverAnswer::none;  // Messages' last answer on the text's road
    };
    QCoro::Task<Handled> sendOrLookUp(const ClaimedText& text, const Database& database,
                                      std::chrono::milliseconds pace, const Cancel& cancel);
    QCoro::Task<bool> postReport(const Report& report, const QString& textId);
    // What Messages' answers say of it: claims wait after it timed out on two handles in a row.
    QCoro::Task<void> noteMessages(HandOverAnswer answer, const QString& handle);
    QCoro::Task<bool> waitingForMessages();
    QCoro::Task<void> endMessagesWait();

    // Copies one batch of the conversations with the server's contacts.
    QCoro::Task<void> copyConversations(const CheckInAnswer& answer, const Database& database);
    QCoro::Task<void> handBack(const std::vector<ClaimedText>& texts);
    Report unreadableReport(const Claimed::Unreadable& text) const;
    QCoro::Task<void> settleFailedReport(const QString& textId, const Report& report, const APIError& error);
    QCoro::Task<void> handleError(APIError error);
    // Whether the ledger keeps records now; the owner hears when that changes.
    QCoro::Task<bool> checkRecords();
    QCoro::Task<void> tell(AgentEvent event);

    static ReportFate shouldRetry(const APIError& error);
    static std::chrono::milliseconds tickPause(std::optional<qint64> checkInSeconds);

    const std::shared_ptr<const APIClient> client_;
    const std::shared_ptr<MessagesSending> sender_;
    const DatabaseOpener openDatabase_;
    const std::shared_ptr<AgentClock> clock_;
    const ChecksRunner runChecks_;
    const FactsProvider facts_;
    const std::shared_ptr<const PictureStage> pictures_;
    const std::shared_ptr<SendLedger> ledger_;

    EventHandler events_;
    QString phoneRegion_ = HandleForms::macRegion();
    std::optional<QString> contactsVersion_;
    std::optional<ContactMatcher> matcher_;
    Checks lastChecks_;
    std::chrono::milliseconds nextTick_ = firstTickPause;
    std::optional<AgentClock::Monotonic> lastSendStarted_;
    std::optional<AgentClock::Monotonic> lastPrune_;
    // Messages' time-outs since it last answered: the handle of the latest, how many waits they
    // brought, and until when claims wait.
    std::optional<QString> lastTimedOutHandle_;
    int messagesWaits_ = 0;
    std::optional<AgentClock::Monotonic> claimsWaitUntil_;
    std::optional<QString> recordsProblem_;
    std::shared_ptr<CancelState> loop_;
    bool ticking_ = false;
    bool holding_ = false;
    bool stopped_ = false;  // by its owner: nothing more is told
    std::vector<std::shared_ptr<Wakeup>> waitingForTick_;
};
