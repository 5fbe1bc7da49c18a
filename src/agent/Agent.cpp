#include "Agent.h"

#include "AgentLog.h"
#include "CopyBatchFrom.h"
#include "ReaderThread.h"
#include "api/TextCut.h"
#include "async/Wakeup.h"

#include <algorithm>
#include <utility>

using namespace std::chrono;

// Uses new because the constructor is private and std::make_shared could not reach it. The Agent
// has to be owned by a shared_ptr: start(), idle() and others call shared_from_this().
std::shared_ptr<Agent> Agent::create(std::shared_ptr<const APIClient> client,
                                     std::shared_ptr<MessagesSending> sender, DatabaseOpener openDatabase,
                                     std::shared_ptr<AgentClock> clock, ChecksRunner runChecks,
                                     FactsProvider facts, std::shared_ptr<const PictureStage> pictures,
                                     std::shared_ptr<SendLedger> ledger) {
    return std::shared_ptr<Agent>(new Agent(std::move(client), std::move(sender), std::move(openDatabase),
                                            std::move(clock), std::move(runChecks), std::move(facts),
                                            std::move(pictures), std::move(ledger)));
}

Agent::Agent(std::shared_ptr<const APIClient> client, std::shared_ptr<MessagesSending> sender,
             DatabaseOpener openDatabase, std::shared_ptr<AgentClock> clock, ChecksRunner runChecks,
             FactsProvider facts, std::shared_ptr<const PictureStage> pictures,
             std::shared_ptr<SendLedger> ledger)
    : client_(std::move(client)),
      sender_(std::move(sender)),
      openDatabase_(std::move(openDatabase)),
      clock_(std::move(clock)),
      runChecks_(std::move(runChecks)),
      facts_(std::move(facts)),
      pictures_(std::move(pictures)),
      ledger_(ledger ? ledger->forAccount(client_->account()) : nullptr) {}

// Each loop gets a CancelState of its own, so cancelling the old loop cannot touch the new one. An
// old tick may still be finishing when the new loop begins; ticking_ keeps the two from
// overlapping.
void Agent::start() {
    if (loop_) loop_->cancel();
    stopped_ = false;
    loop_ = std::make_shared<CancelState>();
    run(shared_from_this(), loop_);
}

// The running coroutines hold their own pointer to the CancelState, so they still see the
// cancellation after loop_ is reset.
void Agent::stop() {
    stopped_ = true;
    if (loop_) loop_->cancel();
    loop_.reset();
}

QCoro::Task<void> Agent::idle() {
    const auto self = shared_from_this();
    // Asks again after each wake: the waiter may resume only after another tick has begun. The
    // list and this coroutine share the Wakeup, so it outlives endTick()'s list.
    while (ticking_) {
        auto waiter = std::make_shared<Wakeup>();
        waitingForTick_.push_back(waiter);
        co_await waiter->wait();
    }
}

QCoro::Task<void> Agent::run(std::shared_ptr<Agent> self, std::shared_ptr<CancelState> cancel) {
    // The loop starts on the next turn of the event loop, so start() returns at once and a
    // stop() right after it prevents the first tick.
    co_await NextTurn{};
    while (!cancel->isCancelled()) {
        // While held for a relaunch, or while an earlier loop's tick is finishing, the loop skips
        // this turn, sleeps for nextTick_ and looks again.
        if (!self->holding_ && !self->ticking_) co_await self->tick(cancel);
        // A sleep ended by cancellation leads straight to the check above.
        co_await self->clock_->sleep(self->nextTick_, cancel);
    }
}

QCoro::Task<void> Agent::tick(Cancel cancel) {
    ticking_ = true;
    // Texts are kept for a month: forgetting the oldest once an hour is soon enough.
    const AgentClock::Monotonic now = clock_->monotonic();
    if (!lastPrune_ || now - *lastPrune_ >= pruneInterval) {
        (void)ledger_->prune(clock_->now());
        lastPrune_ = now;
    }
    // Without its records Wickly could send a text twice: until they can be kept again, what it
    // claims goes straight back.
    co_await checkRecords();
    auto database = co_await openDatabase();
    co_await retryUnsentReports();
    // A retried report may have found the token dead: the sign-out is told once, and nothing
    // more goes out with it.
    std::optional<CheckInAnswer> answer;
    if (!client_->revoked()) answer = co_await checkInWithChecks(database);
    if (answer) {
        const bool maySend = answer->limits && !answer->paused && !answer->held && answer->ready > 0;
        if (maySend) co_await claimAndSend(*answer, database, cancel);
        // A stopped Agent starts nothing new.
        const bool mayCopy = answer->copying && database && !cancel->isCancelled();
        if (mayCopy) co_await copyConversations(*answer, database);
    }
    database.reset();
    endTick();
}

void Agent::endTick() {
    // Cleared before the wake, or a waiter that resumes at once would find the tick still running.
    // The exchange empties the member first, so a waiter added during the loop goes to a fresh
    // list and not the one being walked.
    ticking_ = false;
    for (const auto& waiter : std::exchange(waitingForTick_, {}))
        waiter->wake(true);
}

QCoro::Task<std::shared_ptr<MessagesDatabase>> Agent::openDatabase() const {
    auto opened = co_await ReaderThread::run(openDatabase_);
    co_return opened ? *opened : nullptr;
}

QCoro::Task<std::optional<CheckInAnswer>> Agent::checkInWithChecks(
    std::shared_ptr<MessagesDatabase> database) {
    lastChecks_ = co_await runChecks_(database != nullptr);
    co_return co_await checkIn(std::move(database));
}

QCoro::Task<std::optional<CheckInAnswer>> Agent::checkNow() {
    // Called from outside the loop, so this reference is what keeps the Agent alive across the
    // waits below.
    const auto self = shared_from_this();
    auto database = co_await openDatabase();
    co_return co_await checkInWithChecks(std::move(database));
}

QCoro::Task<std::optional<CheckInAnswer>> Agent::checkIn(std::shared_ptr<MessagesDatabase> database) {
    return checkInWith(std::move(database), CheckIn{});
}

QCoro::Task<std::optional<CheckInAnswer>> Agent::checkInForWindowCode(
    std::shared_ptr<MessagesDatabase> database) {
    CheckIn asking;
    asking.wantWindowCode = true;
    return checkInWith(std::move(database), std::move(asking));
}

QCoro::Task<std::optional<CheckInAnswer>> Agent::checkInWith(std::shared_ptr<MessagesDatabase> database,
                                                             CheckIn body) {
    const auto self = shared_from_this();
    const Instant now = clock_->now();
    const DeviceFacts facts = co_await facts_();

    QStringList delivered;
    std::optional<QString> number;
    if (database) {
        const DeliveredWatch::LookUp lookUp = [database](QStringList guids) {
            return ReaderThread::run([database, guids] { return database->deliveredGuids(guids); });
        };
        delivered = co_await DeliveredWatch::deliveredInLedger(ledger_, lookUp, now);
        const auto readOwnNumber = [database] { return database->ownNumber(); };
        number = (co_await ReaderThread::run(readOwnNumber)).value_or(std::optional<QString>{});
    }

    body.appVersion = facts.appVersion;
    body.macosVersion = facts.macosVersion;
    body.name = facts.name;
    body.number = number;
    body.checks = lastChecks_;
    body.contactsVersion = contactsVersion_;
    if (!delivered.isEmpty()) body.delivered = delivered;
    body.pictures = true;

    auto answer = co_await client_->checkIn(std::move(body));
    if (!answer) {
        co_await handleError(answer.error());
        co_return std::nullopt;
    }
    nextTick_ = tickPause(answer->checkInSeconds);
    (void)ledger_->unwatch(delivered);
    if (answer->contacts) {
        contactsVersion_ = answer->contacts->version;
        matcher_.emplace(answer->contacts->salt, answer->contacts->hashes);
    }
    co_await tell(AgentEvent::answered(*answer));
    co_return std::move(*answer);
}

// Keeps the server's pause between 5 seconds and 5 minutes: 2 becomes 5 s, 60 stays 60 s, 900
// becomes 300 s. No value gives the 30 s of firstTickPause.
milliseconds Agent::tickPause(std::optional<qint64> checkInSeconds) {
    if (!checkInSeconds) return firstTickPause;
    return duration_cast<milliseconds>(seconds(std::clamp<qint64>(*checkInSeconds, 5, 300)));
}

QCoro::Task<void> Agent::claimAndSend(const CheckInAnswer& answer, const Database& database,
                                      const Cancel& cancel) {
    if (!answer.limits) co_return;
    if (co_await waitingForMessages()) co_return;
    const milliseconds pace = seconds(std::clamp<qint64>(answer.limits->paceSeconds, 0, longestPace.count()));
    co_await waitForPace(pace, cancel);
    if (cancel->isCancelled()) co_return;
    const auto claimed = co_await client_->claim();
    if (!claimed) {
        co_await handleError(claimed.error());
        co_return;
    }
    for (const QString& skipped : claimed->skipped)
        qCWarning(agentLog).noquote()
            << "A claimed text was left out, as it cannot be told apart:" << skipped;
    // A text that did not read whole goes no further than a report of why, ahead of the rest.
    for (const Claimed::Unreadable& unreadable : claimed->unreadable) {
        if (client_->revoked()) co_return;
        const Report failed = unreadableReport(unreadable);
        if (co_await postReport(failed, unreadable.id)) {
            co_await handBack(claimed->texts);
            co_return;
        }
    }
    if (recordsProblem_) {
        co_await handBack(claimed->texts);
        co_return;
    }
    // A claimed text that Messages already had is only looked up. Those whose row (or whose
    // refusal) is known take a moment, so they go first: a slow text ahead of them could make
    // their leases run out again. Those of which nothing was seen take a whole verification
    // window, so they go last. The texts to send keep the server's order.
    struct Queued {
        int cost = 0;
        bool toMessages = false;  // handed to Messages, not only looked for in its database
        ClaimedText text;
    };
    std::vector<Queued> texts;
    for (const ClaimedText& text : claimed->texts) {
        const auto known = ledger_->entry(text.id).value_or(std::nullopt);
        const bool refused = known && known->answer == HandOverAnswer::refused;
        const int cost = !known ? 1 : known->guid || known->report || refused ? 0 : 2;
        texts.push_back(Queued{cost, !known || refused, text});
    }
    std::stable_sort(texts.begin(), texts.end(),
                     [](const auto& a, const auto& b) { return a.cost < b.cost; });
    // A Messages that did not answer in time may not answer the next text either: the texts it
    // would be handed go back rather than spend their leases waiting behind it. Those only looked
    // for in its database go on.
    bool messagesStuck = false;
    std::vector<ClaimedText> handedBack;
    const auto handBackFrom = [&](std::size_t first) {
        for (std::size_t i = first; i < texts.size(); ++i)
            handedBack.push_back(texts[i].text);
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const ClaimedText& text = texts[i].text;
        // Once the server has said this Mac is signed out, nothing can be reported nor handed
        // back: the texts stay unsent, for the server to hand out again.
        if (client_->revoked()) co_return;
        if (messagesStuck && texts[i].toMessages) {
            handedBack.push_back(text);
            continue;
        }
        const Handled handled = co_await sendOrLookUp(text, database, pace, cancel);
        if (handled.stopsBatch) {
            handBackFrom(i);
            break;
        }
        co_await noteMessages(handled.messages, text.number);
        messagesStuck = messagesStuck || handled.messages == HandOverAnswer::timedOut;
        bool goesOn = true;
        if (handled.report) {
            // A text handed back because its record could not be written: the rest follow it.
            if (handled.report->outcome == Report::Outcome::returned) goesOn = co_await checkRecords();
            const bool held = co_await postReport(*handled.report, text.id);
            goesOn = goesOn && !held;
        }
        if (!goesOn) {
            handBackFrom(i + 1);
            break;
        }
    }
    co_await handBack(handedBack);
}

QCoro::Task<Agent::Handled> Agent::sendOrLookUp(const ClaimedText& text, const Database& database,
                                                milliseconds pace, const Cancel& cancel) {
    // A stopped Agent finishes the text in hand and hands the rest of its batch back.
    if (cancel->isCancelled()) co_return Handled{true, std::nullopt};
    const auto known = ledger_->entry(text.id);
    // Without knowing whether Messages already had it, sending it could send it twice.
    if (!known) co_return Handled{true, std::nullopt};

    const TextRoad::Means means{sender_, clock_, ledger_, pictures_, phoneRegion_};
    TextRoad road(means, text, database);
    if (auto refused = road.unsendable()) co_return Handled{false, std::move(refused)};
    if (const std::optional<LedgerEntry>& handed = *known) {
        auto looked = co_await road.lookUp(*handed);
        if (looked.inMessages) co_return Handled{false, std::move(looked.report)};
    }
    co_await waitForPace(pace, cancel);
    if (cancel->isCancelled()) co_return Handled{true, std::nullopt};
    lastSendStarted_ = clock_->monotonic();
    const SendService service = co_await road.resolveService();
    auto report = co_await road.send(service);
    co_return Handled{false, std::move(report), road.messagesAnswer()};
}

QCoro::Task<void> Agent::waitForPace(milliseconds pace, const Cancel& cancel) {
    if (!lastSendStarted_) {
        // A new Agent keeps the pace of the sends before it, an earlier launch's or sign-in's,
        // which only the wall clock can tell: a send that seems to lie ahead began just now.
        const auto before = ledger_->lastSendStart().value_or(std::nullopt);
        if (!before) co_return;
        const auto since =
            std::clamp<Instant::duration>(clock_->now() - *before, Instant::duration::zero(), longestPace);
        lastSendStarted_ = clock_->monotonic() - since;
    }
    const milliseconds remaining =
        pace - duration_cast<milliseconds>(clock_->monotonic() - *lastSendStarted_);
    if (remaining > milliseconds::zero()) co_await clock_->sleep(remaining, cancel);
}

QCoro::Task<bool> Agent::waitingForMessages() {
    if (claimsWaitUntil_ && clock_->monotonic() < *claimsWaitUntil_) co_return true;
    // The wait is over: Messages is tried again.
    co_await endMessagesWait();
    co_return false;
}

QCoro::Task<void> Agent::endMessagesWait() {
    if (!claimsWaitUntil_) co_return;
    claimsWaitUntil_.reset();
    co_await tell(AgentEvent::messagesWaiting(std::nullopt));  // the panel no longer names a time
}

QCoro::Task<void> Agent::noteMessages(HandOverAnswer answer, const QString& handle) {
    if (answer == HandOverAnswer::none) co_return;
    if (answer != HandOverAnswer::timedOut) {
        lastTimedOutHandle_.reset();
        messagesWaits_ = 0;
        co_await endMessagesWait();
        co_return;
    }
    // One slow handle is not a stuck Messages; time-outs on two different ones in a row are.
    const bool stuck = lastTimedOutHandle_ && *lastTimedOutHandle_ != handle;
    lastTimedOutHandle_ = handle;
    if (!stuck) co_return;
    const minutes wait =
        std::min(firstMessagesWait * (1 << std::min(messagesWaits_, 4)), longestMessagesWait);
    ++messagesWaits_;
    claimsWaitUntil_ = clock_->monotonic() + wait;
    qCWarning(agentLog).noquote() << "Messages isn't answering: the next claim waits" << wait.count()
                                  << "minutes.";
    co_await tell(AgentEvent::messagesWaiting(clock_->now() + wait));
}

QCoro::Task<bool> Agent::postReport(const Report& report, const QString& textId) {
    const auto answer = co_await client_->report(textId, report);
    // True only when the server accepted the report and asked to hold. A failed post returns
    // false, so the batch goes on, and the revoked() test in claimAndSend() stops it after a
    // sign-out.
    if (!answer) {
        co_await settleFailedReport(textId, report, answer.error());
        co_return false;
    }
    (void)ledger_->recordAccepted(textId);
    co_return answer->held.value_or(false);
}

Report Agent::unreadableReport(const Claimed::Unreadable& text) const {
    Report report;
    report.leaseId = text.leaseId;
    report.outcome = Report::Outcome::failed;
    report.at = clock_->now();
    report.reason = firstCharacters(QStringLiteral("Wickly couldn't read this text (%1).").arg(text.field),
                                    TextRoad::reasonCap);
    return report;
}

QCoro::Task<void> Agent::handBack(const std::vector<ClaimedText>& texts) {
    if (client_->revoked()) co_return;
    const Instant at = clock_->now();
    for (const ClaimedText& text : texts) {
        Report report;
        report.leaseId = text.leaseId;
        report.outcome = Report::Outcome::returned;
        report.at = at;
        const auto answer = co_await client_->report(text.id, report);
        if (!answer) co_await settleFailedReport(text.id, report, answer.error());
    }
}

QCoro::Task<void> Agent::copyConversations(const CheckInAnswer& answer, const Database& database) {
    // No matcher exists until a check-in has brought contacts, and without one nothing is copied.
    if (!matcher_) co_return;
    const ContactMatcher matcher = *matcher_;  // a check-in during the read applies from the next batch
    qint64 after = 0;
    std::optional<Instant> since;
    // An exact position wins over a time. With neither, or with a time that cannot be read,
    // nothing is copied.
    if (answer.copyFrom) {
        after = *answer.copyFrom;
    } else if (const auto time = answer.copySince ? receivedTime(*answer.copySince) : std::nullopt) {
        since = time;
    } else {
        co_return;
    }
    // Captures by value because it runs on the reader thread. No position is kept here: where the
    // next batch starts comes from the next check-in's answer.
    const auto readBatch = [database, after, since] {
        return database->messagesAfter(after, since, copyBatchSize);
    };
    const auto rows = co_await ReaderThread::run(readBatch);
    if (!rows || rows->empty()) co_return;

    CopyBatch batch = copyBatchFrom(*rows, matcher);
    const auto posted = co_await client_->sendCopies(std::move(batch));
    if (!posted) co_await handleError(posted.error());
}

QCoro::Task<void> Agent::retryUnsentReports() {
    auto owed = ledger_->owedReports().value_or(std::vector<SendLedger::OwedReport>{});
    if (owed.size() > mostReportsRetried) {
        const auto dropped = static_cast<std::ptrdiff_t>(owed.size() - mostReportsRetried);
        for (auto old = owed.begin(); old != owed.begin() + dropped; ++old)
            (void)ledger_->settle(old->id);
        owed.erase(owed.begin(), owed.begin() + dropped);
    }
    for (const SendLedger::OwedReport& pending : owed) {
        const auto answer = co_await client_->report(pending.textId, pending.report);
        if (answer) {
            (void)ledger_->settle(pending.id);
            (void)ledger_->recordAccepted(pending.textId);
            continue;
        }
        const APIError& error = answer.error();
        const ReportFate fate = shouldRetry(error);
        if (fate == ReportFate::keep && error.status == 0) {
            // No answer: the others would wait for theirs too. They go at the next tick, this one last.
            (void)ledger_->requeue(pending.id);
            co_return;
        }
        if (fate == ReportFate::keep) {
            // A refusal is the server's own word; a failure on its side (5xx) is not counted.
            const bool refused = error.status >= 400 && error.status <= 499;
            const bool givenUp = refused && (pending.refusals + 1 >= mostRefusals ||
                                             clock_->now() - pending.owedSince >= longestOwed);
            if (!givenUp) {
                (void)(refused ? ledger_->recordRefusal(pending.id) : ledger_->requeue(pending.id));
                continue;
            }
            qCWarning(agentLog).noquote()
                << "Gave up the report on text" << pending.textId << "after" << pending.refusals + 1
                << "refusals, the last:" << error.status << error.code << error.message;
        }
        (void)ledger_->settle(pending.id);
        if (fate == ReportFate::signOut) {
            const APIError signedOut{401, error.code, error.message};
            co_await handleError(signedOut);
            co_return;
        }
    }
}

// Sorts a failure by whether trying again could help. 401 signs out; 400, 409 or 422 drop the
// report, as the server would refuse it again; 402, 403, 404, 429, 5xx and 0 (no answer) keep it.
Agent::ReportFate Agent::shouldRetry(const APIError& error) {
    static constexpr int keptStatuses[] = {402, 403, 404, 429};
    if (error.status == 401) return ReportFate::signOut;
    const bool kept =
        std::find(std::begin(keptStatuses), std::end(keptStatuses), error.status) != std::end(keptStatuses);
    if (error.status >= 400 && error.status <= 499 && !kept) return ReportFate::drop;
    return ReportFate::keep;
}

QCoro::Task<void> Agent::settleFailedReport(const QString& textId, const Report& report,
                                            const APIError& error) {
    const ReportFate fate = shouldRetry(error);
    if (fate == ReportFate::keep) (void)ledger_->owe(textId, report, clock_->now());
    if (fate == ReportFate::signOut) {
        const APIError signedOut{401, error.code, error.message};
        co_await handleError(signedOut);
    }
}

QCoro::Task<void> Agent::handleError(APIError error) {
    if (error.status == 401) {
        // The token is dead: no request may carry it from now on.
        client_->revoke();
        if (loop_) loop_->cancel();
        loop_.reset();
        co_await tell(AgentEvent::signedOut());
    } else if (error.status == 0) {
        co_await tell(AgentEvent::unreachable());
    } else if (error.status == 200) {
        // A 2xx answer this version cannot read: nothing to show the user that they could act on.
        qCWarning(agentLog).noquote() << "Quillo's answer was not understood:" << error.code << error.message;
    }
}

QCoro::Task<bool> Agent::checkRecords() {
    const auto kept = ledger_->check();
    const std::optional<QString> problem = kept ? std::nullopt : std::optional(kept.error().message);
    if (problem != recordsProblem_) {
        recordsProblem_ = problem;
        co_await tell(AgentEvent::records(problem));
    }
    co_return !problem;
}

QCoro::Task<void> Agent::tell(AgentEvent event) {
    // Tested for each event, so a tick that outlives stop() finishes silently.
    if (stopped_ || !events_) co_return;
    event.source = this;
    co_await events_(std::move(event));
}

QCoro::Task<bool> Agent::readyToRelaunch() {
    const auto self = shared_from_this();
    holding_ = true;
    co_await idle();
    if (!client_->revoked()) co_await retryUnsentReports();
    co_return true;
}
