#include "TextRoad.h"

#include "ReaderThread.h"
#include "api/TextCut.h"
#include "messages/MessageWords.h"
#include "messages/MessagesSender.h"

#include <QCryptographicHash>

namespace {

QString reasonOf(const QString& reason) {
    return firstCharacters(reason, TextRoad::reasonCap);
}

// What a script's end says Messages did with it. A time-out (-1712) is no refusal: Messages may
// still carry the Apple event out.
HandOverAnswer answerTo(const Result<void, MessagesError>& sent) {
    if (sent) return HandOverAnswer::accepted;
    return sent.error().number == -1712 ? HandOverAnswer::timedOut : HandOverAnswer::refused;
}

PictureReport pictureOutcome(PictureReport::Outcome kind, const QString& reason) {
    return PictureReport{kind, std::nullopt, reasonOf(reason)};
}

const QString waitingForIPhone = QStringLiteral(
    "Messages on your Mac was still waiting for your iPhone to send it as a regular text. Delete it in "
    "Messages "
    "before you send it from your phone.");
const QString pictureNotFound =
    QStringLiteral("Wickly couldn't find the picture in Messages to check that it went.");

}  // namespace

const QString TextRoad::mayHaveSent = QStringLiteral(
    "Messages may have sent this text, but Wickly couldn't find it in the Messages database. Check the "
    "conversation before you send it again.");

TextRoad::TextRoad(Means means, ClaimedText text, std::shared_ptr<MessagesDatabase> database)
    : means_(std::move(means)),
      text_(std::move(text)),
      handle_(HandleForms::of(text_.number, means_.region)),
      database_(std::move(database)) {}

QString TextRoad::digest(const QString& words) {
    return QString::fromLatin1(QCryptographicHash::hash(words.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QCoro::Task<SendService> TextRoad::resolveService() {
    if (text_.service == ClaimedText::Service::sms) co_return SendService::sms;
    if (text_.service == ClaimedText::Service::imessage || !database_) co_return SendService::imessage;
    const auto readLastService = [database = database_, handle = handle_] {
        return database->lastService(handle);
    };
    const auto last = co_await ReaderThread::run(readLastService);
    co_return last.value_or(std::nullopt).value_or(SendService::imessage);
}

// `at` is the moment the send began, not the moment the report was decided. Callers that never
// reached Messages pass the present time instead.
Report TextRoad::reportAt(Instant start) const {
    Report report;
    report.leaseId = text_.leaseId;
    report.at = start;
    return report;
}

std::optional<Report> TextRoad::unsendable() const {
    if (messagesCanTake(text_.words) && messagesCanTake(text_.number)) return std::nullopt;
    Report report = reportAt(means_.clock->now());
    report.outcome = Report::Outcome::failed;
    report.reason = QStringLiteral("The text has characters Messages can't send.");
    return report;
}

// Gives 0 without a database or when the read fails. The floor then rules out no ordinary row, and
// the search relies on its other conditions.
QCoro::Task<qint64> TextRoad::lastRowId() {
    if (!database_) co_return 0;
    const auto readLastRow = [database = database_] { return database->lastRowId(); };
    const auto last = co_await ReaderThread::run(readLastRow);
    co_return last.value_or(0);
}

SentRowFilter TextRoad::filterAbove(qint64 rowFloor) const {
    SentRowFilter filter;
    filter.afterRowId = rowFloor;
    filter.takenGuids = means_.ledger->guidsTakenBesides(handle_, text_.id).value_or(QSet<QString>{});
    return filter;
}

bool TextRoad::take(const ChatMessage& row) const {
    return means_.ledger->recordTaken(text_.id, handle_, row.guid).has_value();
}

QCoro::Task<std::optional<Report>> TextRoad::send(SendService service) {
    const Instant start = means_.clock->now();
    const AgentClock::Monotonic windowStart = means_.clock->monotonic();
    LedgerEntry handed;
    handed.textId = text_.id;
    handed.leaseId = text_.leaseId;
    handed.handle = text_.number;
    handed.service = service;
    handed.wordsDigest = digest(text_.words);
    handed.sendStart = start;
    handed.rowFloor = co_await lastRowId();
    handed.handedAt = means_.clock->now();
    if (!means_.ledger->recordHandOver(handed)) {
        // Without the record a crash could send it twice: it goes back to the server unsent.
        Report returned = reportAt(means_.clock->now());
        returned.outcome = Report::Outcome::returned;
        co_return returned;
    }

    const auto sent = co_await means_.sender->sendText(text_.words, text_.number, service);
    messagesAnswer_ = answerTo(sent);
    Report report = reportAt(start);
    if (messagesAnswer_ == HandOverAnswer::refused) {
        (void)means_.ledger->recordAnswer(text_.id, HandOverAnswer::refused, sent.error().number);
        report.outcome = Report::Outcome::failed;
        report.reason = reasonOf(MessagesSender::textFailureReason(sent.error().number));
        const std::optional<Report> failed = report;
        co_return co_await finish(failed, service, handed, start);
    }
    (void)means_.ledger->recordAnswer(text_.id, messagesAnswer_);
    report.outcome = Report::Outcome::sent;
    // Sent, but not confirmed: without the database Wickly can only take Messages' word for it.
    const std::optional<Report> unconfirmed = sent ? std::optional(report) : std::nullopt;
    if (!database_) co_return co_await finish(unconfirmed, service, handed, start);

    const SentRowFilter filter = filterAbove(handed.rowFloor);
    const Search findText = [database = database_, words = text_.words, handle = handle_, filter] {
        return database->findSentText(words, handle, filter);
    };
    const auto searched = co_await searchWithinWindow(findText, windowStart);
    if (!searched) co_return co_await finish(unconfirmed, service, handed, start);
    const std::optional<ChatMessage>& found = *searched;
    // Nothing is said yet: the text is looked up when it comes back, and never sent again. So
    // too when the row it found cannot be kept as its own.
    if (!found || !take(*found)) co_return std::nullopt;
    const std::optional<Report> decided = fromRow(*found, service, start);
    co_return co_await finish(decided, service, handed, start);
}

QCoro::Task<TextRoad::LookedUp> TextRoad::lookUp(LedgerEntry handed) {
    // Messages said no to it: it never took the text, which may be sent again.
    if (handed.answer == HandOverAnswer::refused) co_return LookedUp{false, std::nullopt};
    // What was decided before stands when the database cannot tell, now under this lease.
    std::optional<Report> recorded = handed.report;
    if (recorded) recorded->leaseId = text_.leaseId;
    const SendService service = handed.service;
    // (Reports are named before they are awaited: a temporary inside a co_await expression
    // is not safe with every compiler.) A row found now is watched for a day from now: the text
    // may have been handed over days ago.
    const Instant now = means_.clock->now();
    if (!database_) {
        if (recorded) co_return LookedUp{true, recorded};
        std::optional<Report> word = doubtful(handed);
        if (handed.answer == HandOverAnswer::accepted) {
            // As after a fresh send without the database: Messages' word is all there is.
            word->outcome = Report::Outcome::sent;
            word->reason.reset();
        }
        auto decided = co_await finish(word, service, handed, now);
        co_return LookedUp{true, std::move(decided)};
    }

    const SentRowFilter filter = filterAbove(handed.rowFloor);
    const Search findText = [database = database_, words = text_.words, handle = handle_, filter] {
        return database->findSentText(words, handle, filter);
    };
    // A text handed over moments ago (its lease ran out while it waited its turn) is given
    // until `rowHorizon` after its hand-over; a clock stepped back since gives it no more.
    const auto sinceHandOver = now - handed.handedAt;
    const bool handedMomentsAgo = sinceHandOver >= Instant::duration::zero() && sinceHandOver < rowHorizon;
    const auto windowDelay =
        handedMomentsAgo ? std::max<Instant::duration>(rowHorizon - verificationWindow - sinceHandOver,
                                                       Instant::duration::zero())
                         : Instant::duration::zero();
    const AgentClock::Monotonic windowStart = means_.clock->monotonic() + windowDelay;
    const auto searched = co_await searchWithinWindow(findText, windowStart);
    if (!searched) co_return LookedUp{true, recorded};
    const std::optional<ChatMessage>& found = *searched;
    // Messages may have taken it all the same: it is never sent again, and the user is told.
    if (!found) {
        const std::optional<Report> doubt = doubtful(handed);
        auto decided = co_await finish(doubt, service, handed, now);
        co_return LookedUp{true, std::move(decided)};
    }
    // A row that cannot be kept as this text's is not reported as its row yet.
    if (!take(*found)) co_return LookedUp{true, std::nullopt};
    const std::optional<Report> decided = fromRow(*found, service, handed.sendStart);
    auto report = co_await finish(decided, service, handed, now);
    co_return LookedUp{true, std::move(report)};
}

Report TextRoad::doubtful(const LedgerEntry& handed) const {
    Report report = reportAt(handed.sendStart);
    report.outcome = Report::Outcome::failed;
    report.reason = reasonOf(mayHaveSent);
    return report;
}

// The order of the tests matters: a sent row wins whatever its error says, an unsent row without
// an error is still pending, and only what is left has failed.
std::optional<Report> TextRoad::fromRow(const ChatMessage& found, SendService service, Instant start) const {
    Report report = reportAt(start);
    if (found.sent) {
        report.outcome = Report::Outcome::sent;
        report.guid = found.guid;
        report.service = found.service.value_or(service);
        return report;
    }
    if (found.error == 0) {
        // Still pending after the window: an iMessage may yet go, so nothing is said of it.
        if (found.service.value_or(service) == SendService::imessage) return std::nullopt;
        report.outcome = Report::Outcome::failed;
        report.service = SendService::sms;
        report.reason = reasonOf(waitingForIPhone);
        return report;
    }
    // Goes by the service that was asked for, not the one in the row. A failed iMessage gets an
    // outcome of its own, without a reason, instead of `failed`.
    if (service == SendService::imessage) {
        report.outcome = Report::Outcome::notIMessage;
        return report;
    }
    report.outcome = Report::Outcome::failed;
    report.reason = reasonOf(QStringLiteral("Messages couldn't send it as a regular text."));
    return report;
}

QCoro::Task<std::optional<Report>> TextRoad::finish(std::optional<Report> report, SendService service,
                                                    const LedgerEntry& handed, Instant watchedFrom) {
    if (!report) co_return std::nullopt;
    if (report->guid) (void)means_.ledger->watch(*report->guid, watchedFrom);
    if (report->outcome == Report::Outcome::sent && text_.picture) {
        const SendService pictureService = report->service.value_or(service);
        if (handed.pictureHandedAt) {
            report->picture = co_await lookUpPicture(handed, pictureService);
        } else {
            report->picture = co_await sendPicture(pictureService);
        }
    }
    (void)means_.ledger->recordDecision(text_.id, *report);
    co_return report;
}

QCoro::Task<PictureReport> TextRoad::sendPicture(SendService service) {
    const ClaimedPicture& picture = *text_.picture;
    const auto downloaded = co_await means_.pictures->download(picture.url, picture.bytes);
    if (!downloaded)
        co_return pictureOutcome(PictureReport::Outcome::failed,
                                 QStringLiteral("Wickly couldn't download the picture."));
    const auto file =
        means_.pictures->save(*downloaded, PictureStage::fileName(picture.name, text_.id), text_.id);
    if (!file) {
        co_return pictureOutcome(
            PictureReport::Outcome::failed,
            QStringLiteral("Wickly couldn't save the picture where Messages can read it."));
    }

    const Instant start = means_.clock->now();
    const AgentClock::Monotonic windowStart = means_.clock->monotonic();
    const qint64 rowFloor = co_await lastRowId();
    if (!means_.ledger->recordPictureHandOver(text_.id, start, rowFloor)) {
        co_return pictureOutcome(
            PictureReport::Outcome::failed,
            QStringLiteral("Wickly couldn't keep a record of the picture, so it didn't send it."));
    }
    const auto sent = co_await means_.sender->sendPicture(*file, text_.number, service);
    messagesAnswer_ = answerTo(sent);
    if (messagesAnswer_ == HandOverAnswer::refused) {
        co_return pictureOutcome(PictureReport::Outcome::failed,
                                 MessagesSender::pictureFailureReason(sent.error().number));
    }
    const PictureReport unconfirmed =
        sent ? PictureReport{PictureReport::Outcome::sent, std::nullopt, std::nullopt}
             : pictureOutcome(
                   PictureReport::Outcome::unknown,
                   QStringLiteral(
                       "Messages didn't answer in time, so Wickly couldn't tell whether the picture went."));
    if (!database_) co_return unconfirmed;

    const SentRowFilter filter = filterAbove(rowFloor);
    const Search findPicture = [database = database_, name = file->fileName(), handle = handle_, filter] {
        return database->findSentPicture(name, handle, filter);
    };
    const auto searched = co_await searchWithinWindow(findPicture, windowStart);
    if (!searched) co_return unconfirmed;
    // (A picture's file name is its text's own, so no other text's search can find its row.)
    if (*searched) (void)take(**searched);
    co_return pictureFromRow(*searched, service);
}

QCoro::Task<PictureReport> TextRoad::lookUpPicture(const LedgerEntry& handed, SendService service) {
    // A picture Messages was handed is never handed again either.
    if (!database_) {
        if (handed.report && handed.report->picture) co_return *handed.report->picture;
        co_return pictureOutcome(PictureReport::Outcome::unknown, pictureNotFound);
    }
    const SentRowFilter filter = filterAbove(handed.pictureRowFloor);
    const Search findPicture =
        [database = database_, name = PictureStage::fileName(text_.picture->name, text_.id), handle = handle_,
         filter] { return database->findSentPicture(name, handle, filter); };
    const auto searched = co_await searchWithinWindow(findPicture, means_.clock->monotonic());
    if (!searched) co_return pictureOutcome(PictureReport::Outcome::unknown, pictureNotFound);
    if (*searched) (void)take(**searched);
    co_return pictureFromRow(*searched, service);
}

// A missing or pending row gives `unknown` rather than `failed`, because the picture may still
// have gone or may yet go.
PictureReport TextRoad::pictureFromRow(const std::optional<ChatMessage>& found, SendService service) {
    if (!found) return pictureOutcome(PictureReport::Outcome::unknown, pictureNotFound);
    if (found->sent) return PictureReport{PictureReport::Outcome::sent, found->guid, std::nullopt};
    if (found->error == 0) {
        return pictureOutcome(PictureReport::Outcome::unknown,
                              QStringLiteral("Messages hadn't sent the picture yet when Wickly looked."));
    }
    return pictureOutcome(PictureReport::Outcome::failed,
                          service == SendService::sms
                              ? QStringLiteral("Messages couldn't send the picture as a regular text.")
                              : QStringLiteral("Messages couldn't send the picture."));
}

QCoro::Task<TextRoad::Found> TextRoad::searchWithinWindow(Search search, AgentClock::Monotonic windowStart) {
    // A read that fails (the database locked or busy for a moment) is tried again at the next
    // poll: only a window in which every read failed ends as a failed search.
    std::optional<Found> lastRead;
    // Polls are counted too: a clock that stands still (the process is ending) never ends a
    // window of failing reads.
    const auto polls = std::max<std::int64_t>(
                           0, (windowStart + verificationWindow - means_.clock->monotonic()) / pollInterval) +
                       1;
    for (std::int64_t poll = 1;; ++poll) {
        auto found = co_await ReaderThread::run(search);
        if (found) {
            const bool pending = !*found || (!(*found)->sent && (*found)->error == 0);
            if (!pending) co_return found;
            lastRead = std::move(found);
        } else if (!lastRead) {
            lastRead = std::move(found);
        } else if (!*lastRead) {
            lastRead = std::move(found);  // the newest failure, while no read has succeeded yet
        }
        if (means_.clock->monotonic() - windowStart >= verificationWindow || poll >= polls)
            co_return std::move(*lastRead);
        // The polls of a text in hand wait even after the Agent was stopped: a cut-short wait
        // would turn the rest of the window into back-to-back searches.
        co_await means_.clock->sleep(pollInterval, nullptr);
    }
}
