#include "Agent.h"

#include "CopyBatchFrom.h"
#include "ReaderThread.h"
#include "api/TextCut.h"
#include "async/Wakeup.h"
#include "messages/MessagesSender.h"

#include <algorithm>
#include <utility>

using namespace std::chrono;

std::shared_ptr<Agent> Agent::create(std::shared_ptr<const APIClient> client,
                                     std::shared_ptr<MessagesSending> sender, DatabaseOpener openDatabase,
                                     std::shared_ptr<AgentClock> clock, ChecksRunner runChecks,
                                     FactsProvider facts, std::shared_ptr<const PictureStage> pictures) {
    return std::shared_ptr<Agent>(new Agent(std::move(client), std::move(sender), std::move(openDatabase),
                                            std::move(clock), std::move(runChecks), std::move(facts),
                                            std::move(pictures)));
}

Agent::Agent(std::shared_ptr<const APIClient> client, std::shared_ptr<MessagesSending> sender,
             DatabaseOpener openDatabase, std::shared_ptr<AgentClock> clock, ChecksRunner runChecks,
             FactsProvider facts, std::shared_ptr<const PictureStage> pictures)
    : client_(std::move(client)),
      sender_(std::move(sender)),
      openDatabase_(std::move(openDatabase)),
      clock_(std::move(clock)),
      runChecks_(std::move(runChecks)),
      facts_(std::move(facts)),
      pictures_(std::move(pictures)) {}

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
        if (!self->holding_ && !self->ticking_) co_await self->tick(cancel);
        // A sleep ended by cancellation leads straight to the check above.
        co_await self->clock_->sleep(self->nextTick_, cancel);
    }
}

QCoro::Task<void> Agent::tick(Cancel cancel) {
    ticking_ = true;
    auto database = co_await openDatabase();
    co_await retryUnsentReports();
    lastChecks_ = co_await runChecks_(database != nullptr);
    const auto answer = co_await checkIn(database, false);
    if (answer) {
        const bool maySend = answer->limits && !answer->paused && !answer->held && answer->ready > 0;
        if (maySend) co_await claimAndSend(*answer, database, cancel);
        if (answer->copying && database) co_await copyConversations(*answer, database);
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
        matcher_.emplace(answer->contacts->salt, answer->contacts->hashes);
    }
    co_await tell(AgentEvent::answered(*answer));
    co_return std::move(*answer);
}

milliseconds Agent::tickPause(std::optional<qint64> checkInSeconds) {
    if (!checkInSeconds) return firstTickPause;
    return duration_cast<milliseconds>(seconds(std::clamp<qint64>(*checkInSeconds, 5, 300)));
}

namespace {

QString reasonOf(const QString& reason) {
    return firstCharacters(reason, Agent::reasonCap);
}

bool timedOut(const Result<void, MessagesError>& sent) {
    return !sent && sent.error().number == -1712;
}

}  // namespace

QCoro::Task<void> Agent::claimAndSend(const CheckInAnswer& answer, const Database& database,
                                      const Cancel& cancel) {
    if (!answer.limits) co_return;
    const milliseconds pace = seconds(std::max<qint64>(answer.limits->paceSeconds, 0));
    co_await waitForPace(pace, cancel);
    const auto claimed = co_await client_->claim();
    if (!claimed) {
        co_await handleError(claimed.error());
        co_return;
    }
    const std::vector<ClaimedText>& texts = *claimed;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Once the server has said this Mac is signed out, a text sent now could never be
        // reported, and would be sent again when its lease runs out: leave it unsent.
        if (signedOut_) co_return;
        const ClaimedText& text = texts[i];
        co_await waitForPace(pace, cancel);
        lastSendStarted_ = clock_->now();
        const SendService service = co_await resolveService(text.service, text.number, database);
        auto report = co_await sendClaimedText(text, service, database);
        if (!report) continue;
        if (report->outcome == Report::Outcome::sent && text.picture) {
            const SendService pictureService = report->service.value_or(service);
            report->picture = co_await sendClaimedPicture(*text.picture, text, pictureService, database);
        }
        const bool held = co_await postReport(*report, text.id);
        if (held) {
            co_await handBack(texts, i + 1);
            co_return;
        }
    }
}

QCoro::Task<void> Agent::waitForPace(milliseconds pace, const Cancel& cancel) {
    if (!lastSendStarted_) co_return;
    const auto elapsed = clock_->now() - *lastSendStarted_;
    const milliseconds remaining =
        elapsed <= Instant::duration::zero() ? pace : pace - duration_cast<milliseconds>(elapsed);
    if (remaining > milliseconds::zero()) co_await clock_->sleep(remaining, cancel);
}

QCoro::Task<SendService> Agent::resolveService(ClaimedText::Service service, const QString& number,
                                               const Database& database) {
    if (service == ClaimedText::Service::sms) co_return SendService::sms;
    if (service == ClaimedText::Service::imessage || !database) co_return SendService::imessage;
    const auto readLastService = [database, number] { return database->lastService(number); };
    const auto last = co_await ReaderThread::run(readLastService);
    co_return last.value_or(std::nullopt).value_or(SendService::imessage);
}

QCoro::Task<std::optional<Report>> Agent::sendClaimedText(const ClaimedText& text, SendService service,
                                                          const Database& database) {
    const Instant start = clock_->now();
    const auto sent = co_await sender_->sendText(text.words, text.number, service);
    Report report;
    report.leaseId = text.leaseId;
    report.at = start;
    if (!sent && !timedOut(sent)) {
        report.outcome = Report::Outcome::failed;
        report.reason = reasonOf(MessagesSender::textFailureReason(sent.error().number));
        co_return report;
    }
    report.outcome = Report::Outcome::sent;
    // Sent, but not confirmed: without the database Wickly can only take Messages' word for it.
    const std::optional<Report> unconfirmed = sent ? std::optional(report) : std::nullopt;
    if (!database) co_return unconfirmed;

    const Instant since = start - lookBack;
    const Search findText = [database, words = text.words, handle = text.number, since] {
        return database->findSentText(words, handle, since);
    };
    const auto searched = co_await searchWithinWindow(findText, start);
    if (!searched) co_return unconfirmed;
    const std::optional<ChatMessage>& found = *searched;

    if (!found) co_return std::nullopt;
    if (found->sent) {
        report.guid = found->guid;
        report.service = found->service.value_or(service);
        watch_.sentAt[found->guid] = start;
        co_return report;
    }
    if (found->error == 0) {
        if (found->service.value_or(service) == SendService::imessage) co_return std::nullopt;
        report.outcome = Report::Outcome::failed;
        report.service = SendService::sms;
        report.reason =
            reasonOf(QStringLiteral("Messages on your Mac was still waiting for your iPhone to send it as a "
                                    "regular text. Delete it in "
                                    "Messages before you send it from your phone."));
        co_return report;
    }
    if (service == SendService::imessage) {
        report.outcome = Report::Outcome::notIMessage;
        co_return report;
    }
    report.outcome = Report::Outcome::failed;
    report.reason = reasonOf(QStringLiteral("Messages couldn't send it as a regular text."));
    co_return report;
}

QCoro::Task<PictureReport> Agent::sendClaimedPicture(const ClaimedPicture& picture, const ClaimedText& text,
                                                     SendService service, const Database& database) {
    const auto outcome = [](PictureReport::Outcome kind, const QString& reason) {
        return PictureReport{kind, std::nullopt, reasonOf(reason)};
    };
    const auto downloaded = co_await pictures_->download(picture.url, picture.bytes);
    if (!downloaded)
        co_return outcome(PictureReport::Outcome::failed,
                          QStringLiteral("Wickly couldn't download the picture."));
    const auto file = pictures_->save(*downloaded, PictureStage::fileName(picture.name, text.id));
    if (!file) {
        co_return outcome(PictureReport::Outcome::failed,
                          QStringLiteral("Wickly couldn't save the picture where Messages can read it."));
    }

    const Instant start = clock_->now();
    const auto sent = co_await sender_->sendPicture(*file, text.number, service);
    if (!sent && !timedOut(sent)) {
        co_return outcome(PictureReport::Outcome::failed,
                          MessagesSender::pictureFailureReason(sent.error().number));
    }
    const QString timeOutReason =
        QStringLiteral("Messages didn't answer in time, so Wickly couldn't tell whether the picture went.");
    const PictureReport unconfirmed =
        sent ? PictureReport{PictureReport::Outcome::sent, std::nullopt, std::nullopt}
             : outcome(PictureReport::Outcome::unknown, timeOutReason);
    if (!database) co_return unconfirmed;

    const Instant since = start - lookBack;
    const Search findPicture = [database, name = file->fileName(), handle = text.number, since] {
        return database->findSentPicture(name, handle, since);
    };
    const auto searched = co_await searchWithinWindow(findPicture, start);
    if (!searched) co_return unconfirmed;
    const std::optional<ChatMessage>& found = *searched;

    if (!found) {
        co_return outcome(
            PictureReport::Outcome::unknown,
            QStringLiteral("Wickly couldn't find the picture in Messages to check that it went."));
    }
    if (found->sent) co_return PictureReport{PictureReport::Outcome::sent, found->guid, std::nullopt};
    if (found->error == 0) {
        co_return outcome(PictureReport::Outcome::unknown,
                          QStringLiteral("Messages hadn't sent the picture yet when Wickly looked."));
    }
    co_return outcome(PictureReport::Outcome::failed,
                      service == SendService::sms
                          ? QStringLiteral("Messages couldn't send the picture as a regular text.")
                          : QStringLiteral("Messages couldn't send the picture."));
}

QCoro::Task<Result<std::optional<ChatMessage>, ChatDatabaseError>> Agent::searchWithinWindow(Search search,
                                                                                             Instant start) {
    while (true) {
        auto found = co_await ReaderThread::run(search);
        if (!found) co_return found;
        const bool pending = !*found || (!(*found)->sent && (*found)->error == 0);
        if (!pending || clock_->now() - start >= verificationWindow) co_return found;
        // The polls of a send in progress wait even after the loop is cancelled: a cut-short
        // wait would turn the rest of the window into back-to-back searches.
        co_await clock_->sleep(pollInterval, nullptr);
    }
}

QCoro::Task<bool> Agent::postReport(const Report& report, const QString& textId) {
    const auto answer = co_await client_->report(textId, report);
    if (!answer) {
        co_await settleFailedReport(textId, report, answer.error());
        co_return false;
    }
    co_return answer->held.value_or(false);
}

QCoro::Task<void> Agent::handBack(const std::vector<ClaimedText>& texts, std::size_t from) {
    const Instant at = clock_->now();
    for (std::size_t i = from; i < texts.size(); ++i) {
        Report report;
        report.leaseId = texts[i].leaseId;
        report.outcome = Report::Outcome::returned;
        report.at = at;
        const auto answer = co_await client_->report(texts[i].id, report);
        if (!answer) co_await settleFailedReport(texts[i].id, report, answer.error());
    }
}

QCoro::Task<void> Agent::copyConversations(const CheckInAnswer& answer, const Database& database) {
    if (!matcher_) co_return;
    const ContactMatcher matcher = *matcher_;  // a check-in during the read applies from the next batch
    qint64 after = 0;
    std::optional<Instant> since;
    if (answer.copyFrom) {
        after = *answer.copyFrom;
    } else if (const auto time = answer.copySince ? receivedTime(*answer.copySince) : std::nullopt) {
        since = time;
    } else {
        co_return;
    }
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
        signedOut_ = true;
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
