#include "Agent.h"

#include "ReaderThread.h"
#include "async/Wakeup.h"

#include <algorithm>
#include <utility>

using namespace std::chrono;

std::shared_ptr<Agent> Agent::create(std::shared_ptr<const APIClient> client, DatabaseOpener openDatabase,
                                     std::shared_ptr<AgentClock> clock, ChecksRunner runChecks,
                                     FactsProvider facts) {
    return std::shared_ptr<Agent>(new Agent(std::move(client), std::move(openDatabase), std::move(clock),
                                            std::move(runChecks), std::move(facts)));
}

Agent::Agent(std::shared_ptr<const APIClient> client, DatabaseOpener openDatabase,
             std::shared_ptr<AgentClock> clock, ChecksRunner runChecks, FactsProvider facts)
    : client_(std::move(client)),
      openDatabase_(std::move(openDatabase)),
      clock_(std::move(clock)),
      runChecks_(std::move(runChecks)),
      facts_(std::move(facts)) {}

void Agent::start() {
    if (loop_) loop_->cancel();
    loop_ = std::make_shared<CancelState>();
    run(shared_from_this(), loop_);
}

void Agent::stop() {
    if (loop_) loop_->cancel();
    loop_.reset();
}

QCoro::Task<void> Agent::run(std::shared_ptr<Agent> self, std::shared_ptr<CancelState> cancel) {
    // The loop starts on the next turn of the event loop, so start() returns at once and a
    // stop() right after it prevents the first tick.
    co_await NextTurn{};
    while (!cancel->isCancelled()) {
        if (!self->holding_ && !self->ticking_) co_await self->tick();
        // A sleep ended by cancellation leads straight to the check above.
        co_await self->clock_->sleep(self->nextTick_, cancel);
    }
}

QCoro::Task<void> Agent::tick() {
    ticking_ = true;
    auto database = co_await openDatabase();
    co_await retryUnsentReports();
    lastChecks_ = co_await runChecks_(database != nullptr);
    const auto answer = co_await checkIn(database, false);
    if (answer) {
        const bool maySend = answer->limits && !answer->paused && !answer->held && answer->ready > 0;
        if (maySend) co_await claimAndSend();
    }
    database.reset();
    endTick();
}

void Agent::endTick() {
    ticking_ = false;
    for (const auto& waiter : std::exchange(waitingForTick_, {}))
        waiter->wake(true);
}

QCoro::Task<std::shared_ptr<MessagesDatabase>> Agent::openDatabase() const {
    auto opened = co_await ReaderThread::run(openDatabase_);
    co_return opened ? *opened : nullptr;
}

QCoro::Task<std::optional<CheckInAnswer>> Agent::checkNow() {
    const auto self = shared_from_this();
    auto database = co_await openDatabase();
    lastChecks_ = co_await runChecks_(database != nullptr);
    co_return co_await checkIn(std::move(database), false);
}

QCoro::Task<std::optional<CheckInAnswer>> Agent::checkIn(std::shared_ptr<MessagesDatabase> database,
                                                         bool wantWindowCode) {
    const auto self = shared_from_this();
    const Instant now = clock_->now();

    QStringList delivered;
    std::optional<QString> number;
    if (database) {
        const DeliveredWatch::LookUp lookUp = [database](QStringList guids) {
            return ReaderThread::run([database, guids] { return database->deliveredGuids(guids); });
        };
        delivered = (co_await watch_.delivered(lookUp, now)).value_or(QStringList{});
        const auto readOwnNumber = [database] { return database->ownNumber(); };
        number = (co_await ReaderThread::run(readOwnNumber)).value_or(std::optional<QString>{});
    }
    const DeviceFacts facts = facts_();

    CheckIn body;
    body.appVersion = facts.appVersion;
    body.macosVersion = facts.macosVersion;
    body.name = facts.name;
    body.number = number;
    body.checks = lastChecks_;
    body.contactsVersion = contactsVersion_;
    if (wantWindowCode) body.wantWindowCode = true;
    if (!delivered.isEmpty()) body.delivered = delivered;
    body.pictures = true;

    auto answer = co_await client_->checkIn(std::move(body));
    if (!answer) {
        co_await handleError(answer.error());
        co_return std::nullopt;
    }
    nextTick_ = tickPause(answer->checkInSeconds);
    watch_.forget(delivered);
    if (answer->contacts) {
        contactsVersion_ = answer->contacts->version;
        contacts_ = answer->contacts;
    }
    co_await tell(AgentEvent::answered(*answer));
    co_return std::move(*answer);
}

milliseconds Agent::tickPause(std::optional<qint64> checkInSeconds) {
    if (!checkInSeconds) return firstTickPause;
    return duration_cast<milliseconds>(seconds(std::clamp<qint64>(*checkInSeconds, 5, 300)));
}

QCoro::Task<void> Agent::claimAndSend() {
    auto claimed = co_await client_->claim();
    if (!claimed) {
        co_await handleError(claimed.error());
        co_return;
    }
    // This build does not send yet: every claimed text goes straight back to the server's
    // queue, so that no lease is left to run out.
    co_await handBack(std::move(*claimed), 0);
}

QCoro::Task<void> Agent::handBack(std::vector<ClaimedText> texts, std::size_t from) {
    const Instant at = clock_->now();
    for (std::size_t i = from; i < texts.size(); ++i) {
        Report report;
        report.leaseId = texts[i].leaseId;
        report.outcome = Report::Outcome::returned;
        report.at = at;
        auto answer = co_await client_->report(texts[i].id, report);
        if (!answer) co_await settleFailedReport(texts[i].id, report, answer.error());
    }
}

QCoro::Task<void> Agent::retryUnsentReports() {
    auto pending = std::exchange(unsentReports_, {});
    if (pending.size() > mostReportsRetried) {
        pending.erase(pending.begin(), pending.end() - static_cast<std::ptrdiff_t>(mostReportsRetried));
    }
    for (auto& [id, report] : pending) {
        auto answer = co_await client_->report(id, report);
        if (!answer) co_await settleFailedReport(id, report, answer.error());
    }
}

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
    if (fate == ReportFate::keep) unsentReports_.push_back(UnsentReport{textId, report});
    if (fate == ReportFate::signOut) {
        const APIError signedOut{401, error.code, error.message};
        co_await handleError(signedOut);
    }
}

QCoro::Task<void> Agent::handleError(APIError error) {
    if (error.status == 401) {
        stop();
        co_await tell(AgentEvent::signedOut());
    } else if (error.status == 0) {
        co_await tell(AgentEvent::unreachable());
    }
}

QCoro::Task<void> Agent::tell(AgentEvent event) {
    if (events_) co_await events_(std::move(event));
}

QCoro::Task<bool> Agent::readyToRelaunch() {
    const auto self = shared_from_this();
    holding_ = true;
    while (ticking_) {
        auto waiter = std::make_shared<Wakeup>();
        waitingForTick_.push_back(waiter);
        co_await waiter->wait();
    }
    if (!unsentReports_.empty()) {
        holding_ = false;
        co_return false;
    }
    co_return true;
}
