/*
 * Drives the simulated Quillo through its transport, by raw posts and through APIClient, and
 * compares what the caller gets with the server's state and its log of requests. The fixture keeps
 * a manual timeline, a process life and the process clock built on both, so no test waits in real
 * time. A post is started, the event loop runs until the task waits, and the clock then moves on
 * by that wait to bring the answer. Where a test pairs a Mac and wants faults, it turns them on
 * after the pairing. Fault tests give one fault the chance 1 and repeat over many seeds.
 */
#include "EventLoop.h"
#include "ManualClock.h"
#include "ProcessClock.h"
#include "SimulatedQuillo.h"
#include "api/APIClient.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

using namespace std::chrono;

namespace {

using Answer = Result<HttpAnswer, APIError>;

// A task under way: its value once it came.
template <typename T>
using Pending = std::shared_ptr<std::optional<T>>;

// Both parameters are taken by value, so the coroutine's frame owns the task and a share of the
// slot. It can go on waiting after start() has returned, and the value still has a place to land.
template <typename T>
QCoro::Task<> collect(QCoro::Task<T> task, Pending<T> into) {
    *into = co_await std::move(task);
}

// A body that is not JSON, or has no "data" object, gives an empty object here rather than an
// error, because Qt's JSON lookups fall back to empty values. The status is not looked at, so
// callers check it first.
QJsonObject dataOf(const HttpAnswer& answer) {
    return QJsonDocument::fromJson(answer.body).object().value(QStringLiteral("data")).toObject();
}

// A check-in as raw JSON, for tests that post without APIClient. Every check reads ok, and the
// number and the contacts version are sent as explicit nulls, not left out.
QJsonObject checkInBody() {
    QJsonObject checks;
    for (const char* name : {"messages", "fullDiskAccess", "forwarding", "awake", "lid", "filevault"})
        checks.insert(QLatin1String(name), QJsonObject{{QStringLiteral("state"), QStringLiteral("ok")}});
    return QJsonObject{{QStringLiteral("appVersion"), QStringLiteral("1.0")},
                       {QStringLiteral("macosVersion"), QStringLiteral("14.4")},
                       {QStringLiteral("name"), QStringLiteral("Office Mac")},
                       {QStringLiteral("number"), QJsonValue::Null},
                       {QStringLiteral("checks"), checks},
                       {QStringLiteral("contactsVersion"), QJsonValue::Null},
                       {QStringLiteral("pictures"), true}};
}

// Only the lease varies. Two reports made with one lease are therefore identical, which lets a
// test show that even an exact repeat is refused.
QJsonObject sentReport(const QString& leaseId) {
    return QJsonObject{{QStringLiteral("leaseId"), leaseId},
                       {QStringLiteral("outcome"), QStringLiteral("sent")},
                       {QStringLiteral("guid"), QStringLiteral("GUID-1")},
                       {QStringLiteral("service"), QStringLiteral("imessage")},
                       {QStringLiteral("at"), QStringLiteral("2025-03-04T15:06:07Z")}};
}

const QString claimPath = QStringLiteral("/api/mac/claim");
// The whole error a post ends with when the deadline passes first. It is compared as one value,
// message included, so a change of wording on the simulated side must be made here too.
const APIError tooLate{0, QStringLiteral("UNREACHABLE"), QStringLiteral("Quillo didn't answer in time.")};

// What the tests share: one world, one process life and one clock for that process. The three are
// built in this order because the process clock takes the world's clock and the life, so `process`
// must stay declared last.
class SimulatedQuilloTest : public ::testing::Test {
protected:
    std::unique_ptr<SimTimeline> world = std::make_unique<SimTimeline>(ManualClock::startOfTests());
    std::shared_ptr<ProcessLife> life = std::make_shared<ProcessLife>();
    std::shared_ptr<ProcessClock> process = std::make_shared<ProcessClock>(world->clock(), life);

    // Time and the process start again, for a run that must not depend on the one before.
    void newWorld() {
        // The new process clock is made last, from the new world's clock and the new life. A
        // Quillo made before this call was built on the world that is replaced here, so make the
        // Quillo afterwards.
        world = std::make_unique<SimTimeline>(ManualClock::startOfTests());
        life = std::make_shared<ProcessLife>();
        process = std::make_shared<ProcessClock>(world->clock(), life);
    }

    // The seed is all that tells two Quillos with the same options apart. Giving a fault a chance
    // in the options is not enough to meet it: the test must also call setFaultsOn(true).
    std::unique_ptr<SimulatedQuillo> makeQuillo(quint64 seed, SimulatedQuilloOptions options = {}) {
        return std::make_unique<SimulatedQuillo>(*world, SimRandom(seed), options);
    }

    // Starts a task without waiting for its result and returns the slot the result will land in.
    // The slot is still empty when the task waits on the clock, which lets a test look at the
    // world in the middle of a request.
    template <typename T>
    static Pending<T> start(QCoro::Task<T> task) {
        auto pending = std::make_shared<std::optional<T>>();
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its handle. The shared slot is what remains to tell when it is done.
        collect(std::move(task), pending);
        // Lets the task run as far as it can without time passing. After this a waiting request
        // has put its wait on the clock, so callers can read it from sleeps().
        settle();
        return pending;
    }

    Pending<Answer> start(SimulatedQuillo& quillo, const QString& path, const QJsonObject& body,
                          std::optional<QString> token) {
        return start(quillo.transport(process)->post(path, body, std::move(token)));
    }

    // Runs the task, moving the world's time on by the one wait its answer takes.
    template <typename T>
    T finish(QCoro::Task<T> task) {
        // Works for tasks whose answer takes one wait at most. A task that waits a second time is
        // still unfinished after the single advance, and fails the check below.
        auto pending = start(std::move(task));
        // The clock moves only if the task is still waiting. When the answer is already there, the
        // last entry in sleeps() may belong to an earlier request, and advancing by it would shift
        // the time for nothing.
        if (!pending->has_value()) {
            world->clock()->advance(world->clock()->sleeps().back());
            settle();
        }
        EXPECT_TRUE(pending->has_value());
        // On failure the caller gets an ordinary error instead of a read from an empty optional,
        // so the test goes on and fails at its own assertion. This is why T must be a Result with
        // an APIError.
        return pending->has_value() ? std::move(**pending) : T(std::unexpected(APIError{}));
    }

    // Goes to the transport directly, past APIClient, so that tests see the raw status and body,
    // also of answers which the client would turn into errors.
    Answer post(SimulatedQuillo& quillo, const QString& path, const QJsonObject& body,
                std::optional<QString> token) {
        return finish(quillo.transport(process)->post(path, body, std::move(token)));
    }

    // The one-time code the browser's callback carries for `code`.
    static QString approve(SimulatedQuillo& quillo, const QString& code) {
        // The %20 survives because arg() replaces only the lowest place marker, here %1. A second
        // arg() on this string would take %20 for marker 20 and damage the name.
        const auto callback = quillo.approve(QUrl(
            QStringLiteral("https://quillo.test/settings/integrations/mac/connect?code=%1&name=Office%20Mac")
                .arg(code)));
        EXPECT_TRUE(callback.has_value());
        // If the page refused, the empty URL gives an empty code. The check above has then already
        // failed the test, and connecting goes on without a one-time code.
        return QUrlQuery(callback.value_or(QUrl())).queryItemValue(QStringLiteral("code"));
    }

    // Pairs one Mac the way Wickly does, faults off; its token.
    QString connect(SimulatedQuillo& quillo) {
        // Faults are off while pairing, so a test with a fault chance of 1 still gets its token,
        // and the earlier setting is put back afterwards. The pairing does leave one entry in
        // requests(), ahead of the test's own.
        const bool faults = quillo.faultsOn();
        quillo.setFaultsOn(false);
        // The same code must go to the connect page and to the connect request, as the server
        // matches the approval by it. The one-time code comes from the page's callback.
        const QString code = QStringLiteral("0123456789abcdefABCDEF0123456789");
        const QString oneTime = approve(quillo, code);
        const Answer connected = post(
            quillo, QStringLiteral("/api/mac/connect"),
            QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("oneTime"), oneTime}}, std::nullopt);
        quillo.setFaultsOn(faults);
        EXPECT_TRUE(connected && connected->status == 200);
        return connected ? dataOf(*connected).value(QStringLiteral("token")).toString() : QString();
    }

    static void enqueue(SimulatedQuillo& quillo, int count) {
        QJsonArray texts;
        // The index is padded to four digits, so each handle differs: i = 1 gives a number ending
        // in 0001 and the words "Hello 1".
        for (int i = 0; i < count; ++i)
            texts.append(QJsonObject{
                {QStringLiteral("handle"), QStringLiteral("+1555010%1").arg(i, 4, 10, QChar(u'0'))},
                {QStringLiteral("words"), QStringLiteral("Hello %1").arg(i)}});
        quillo.state().enqueue(texts);
    }
};

// Follows two texts from the queue to a report by raw posts, then repeats the report to show that
// a lease's outcome is taken once.
TEST_F(SimulatedQuilloTest, ATextIsClaimedAndReportedThroughTheTransport) {
    auto quillo = makeQuillo(1);
    const QString token = connect(*quillo);
    ASSERT_FALSE(token.isEmpty());
    EXPECT_TRUE(quillo->state().knows(token));
    enqueue(*quillo, 2);

    const Answer checkedIn = post(*quillo, QStringLiteral("/api/mac/check-in"), checkInBody(), token);
    ASSERT_TRUE(checkedIn && checkedIn->status == 200);
    EXPECT_EQ(dataOf(*checkedIn).value(QStringLiteral("ready")), 2);

    const Answer claimed = post(*quillo, claimPath, {}, token);
    ASSERT_TRUE(claimed && claimed->status == 200);
    const QJsonArray texts = dataOf(*claimed).value(QStringLiteral("texts")).toArray();
    ASSERT_EQ(texts.size(), 2);
    // The second text is the one reported, so that the first can show that a report touches no
    // other text.
    const QString leaseId = texts[1].toObject().value(QStringLiteral("leaseId")).toString();
    static const QRegularExpression uuidForm(QStringLiteral("^[0-9a-f]{8}(-[0-9a-f]{4}){3}-[0-9a-f]{12}$"));
    EXPECT_TRUE(uuidForm.match(leaseId).hasMatch()) << qPrintable(leaseId);

    // The id comes percent-encoded, as the client writes an id; the server reads it decoded.
    const Answer reported =
        post(*quillo, QStringLiteral("/api/mac/texts/%742/report"), sentReport(leaseId), token);
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->status, 200);
    EXPECT_EQ(dataOf(*reported).value(QStringLiteral("state")), QStringLiteral("sent"));
    // Ids count from 1 and the list from 0: the report for t2 changes entry 1, while entry 0 stays
    // claimed under its own lease.
    EXPECT_EQ(quillo->state().texts()[1].status, QueuedText::Status::sent);
    EXPECT_EQ(quillo->state().texts()[0].status, QueuedText::Status::claimed);

    // A refusal is an answer like any other: its status and body come back.
    const Answer refused =
        post(*quillo, QStringLiteral("/api/mac/texts/t2/report"), sentReport(leaseId), token);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 409);
    EXPECT_TRUE(refused->body.contains("ALREADY_REPORTED"));

    const auto& requests = quillo->requests();
    // Five entries: connect, check-in, claim and the two reports. Approving the page is not a
    // request through the transport and leaves none.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].path, QStringLiteral("/api/mac/connect"));
    EXPECT_FALSE(requests[0].token.has_value());
    EXPECT_EQ(requests[2].token, token);
    // "Acted" means that the server handled the request, not that it changed anything: the refused
    // report at the end counts as acted too.
    for (const auto& request : requests)
        EXPECT_TRUE(request.acted) << qPrintable(request.path);
    EXPECT_EQ(requests[4].status, 409);
    // Each answer takes a wait on the clock, so one request is logged strictly later than the one
    // before it.
    EXPECT_LT(requests[1].at, requests[2].at);
    // Refusing the repeated report does not count as a violation on the server's side.
    EXPECT_EQ(quillo->state().toJson()[QStringLiteral("violations")][QStringLiteral("count")], 0);
}

TEST_F(SimulatedQuilloTest, TheApiClientPairsClaimsAndReportsThroughIt) {
    auto quillo = makeQuillo(2);
    enqueue(*quillo, 2);
    const QUrl base(QStringLiteral("https://quillo.test"));
    const QString code = QStringLiteral("ABCDEF0123456789abcdef0123456789");
    // Pairing needs a client without a token. A client is given its token when it is made, so a
    // second one is built below with the token this one received.
    const APIClient pairing(base, std::nullopt, quillo->transport(process));
    // The approval is an argument of connect(), so it has happened by the time the connect request
    // is made.
    const auto connected = finish(pairing.connect(code, approve(*quillo, code)));
    ASSERT_TRUE(connected);
    EXPECT_TRUE(quillo->state().knows(connected->token));

    const APIClient client(base, connected->token, quillo->transport(process));
    CheckIn checkIn;
    checkIn.appVersion = QStringLiteral("1.0");
    checkIn.macosVersion = QStringLiteral("14.4");
    checkIn.name = QStringLiteral("Office Mac");
    const auto checkedIn = finish(client.checkIn(checkIn));
    ASSERT_TRUE(checkedIn);
    EXPECT_EQ(checkedIn->ready, 2);

    const auto claimed = finish(client.claim());
    ASSERT_TRUE(claimed);
    ASSERT_EQ(claimed->texts.size(), 2u);
    const ClaimedText& text = claimed->texts.at(1);
    EXPECT_EQ(text.words, QStringLiteral("Hello 1"));

    Report report;
    report.leaseId = text.leaseId;
    report.outcome = Report::Outcome::sent;
    report.guid = QStringLiteral("GUID-2");
    report.service = SendService::imessage;
    report.at = world->now();
    const auto reported = finish(client.report(text.id, report));
    ASSERT_TRUE(reported);
    EXPECT_EQ(reported->state, QStringLiteral("sent"));
    const QueuedText& queued = quillo->state().texts()[1];
    EXPECT_EQ(queued.status, QueuedText::Status::sent);
    EXPECT_EQ(queued.report->value(QStringLiteral("guid")), QStringLiteral("GUID-2"));
    EXPECT_EQ(quillo->state().toJson()[QStringLiteral("violations")][QStringLiteral("count")], 0);
}

// The same faults as seen by APIClient: each must come out as an error with the status and code
// listed here. An empty list of codes accepts any code, which the malformed answer uses.
TEST_F(SimulatedQuilloTest, TheApiClientReadsEachFaultAsTheLiveServerWouldMakeIt) {
    const struct {
        const char* name;
        double SimulatedQuilloOptions::*fault;
        std::vector<int> statuses;
        QStringList codes;
    } cases[] = {
        {"lost before", &SimulatedQuilloOptions::lostBeforeServer, {0}, {"UNREACHABLE"}},
        {"lost after", &SimulatedQuilloOptions::lostAfterServer, {0}, {"UNREACHABLE"}},
        {"5xx",
         &SimulatedQuilloOptions::serverError,
         {500, 502, 503},
         {"SERVER_ERROR", "HTTP_500", "HTTP_502", "HTTP_503"}},
        {"signed out", &SimulatedQuilloOptions::signedOut, {401}, {"SIGNED_OUT"}},
        {"malformed", &SimulatedQuilloOptions::malformed, {200}, {}},
    };
    for (const auto& c : cases) {
        // Several seeds per fault, because the fault is certain but its details are drawn: a
        // server error may be 500, 502 or 503.
        for (quint64 seed = 1; seed <= 12; ++seed) {
            SimulatedQuilloOptions options;
            // All chances go to zero first, so that the one set to 1 below is met by every request
            // while faults are on.
            options.lostBeforeServer = options.lostAfterServer = options.serverError = options.signedOut =
                options.slow = options.malformed = 0;
            options.*c.fault = 1;
            auto quillo = makeQuillo(seed, options);
            const QString token = connect(*quillo);
            enqueue(*quillo, 1);
            quillo->setFaultsOn(true);
            const APIClient client(QUrl(QStringLiteral("https://quillo.test")), token,
                                   quillo->transport(process));
            const auto claimed = finish(client.claim());
            const std::string name = std::string(c.name) + " seed " + std::to_string(seed);
            // This holds for the malformed case as well: a 200 without the envelope must be an
            // error to the client, not an empty claim.
            ASSERT_FALSE(claimed) << name;
            EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), claimed.error().status),
                      c.statuses.end())
                << name << " " << claimed.error().status;
            EXPECT_TRUE(c.codes.isEmpty() || c.codes.contains(claimed.error().code))
                << name << " " << qPrintable(claimed.error().code);
        }
    }
}

// Each page is wrong in one respect and right in the others, so that a refusal can be traced to
// it. The first has a valid code and a name but another path.
TEST_F(SimulatedQuilloTest, TheConnectPageRefusesWhatTheServerWould) {
    auto quillo = makeQuillo(1);
    const struct {
        const char* name;
        QString page;
    } cases[] = {
        {"another page",
         QStringLiteral("https://quillo.test/mac/today?code=0123456789abcdefABCDEF0123456789&name=M")},
        {"a short code",
         QStringLiteral("https://quillo.test/settings/integrations/mac/connect?code=012&name=M")},
        {"no name", QStringLiteral("https://quillo.test/settings/integrations/mac/connect?code="
                                   "0123456789abcdefABCDEF0123456789")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quillo->approve(QUrl(c.page)), std::nullopt) << c.name;
}

// Checks each fault from both ends: what the caller received, and what the server did with the
// text and the token. The first row gives a fault the chance 1 but leaves faults off, so the
// request must go through untouched.
TEST_F(SimulatedQuilloTest, EachFaultActsOrNotAndAnswersAsItShould) {
    enum class Came { noAnswer, answer };
    const struct {
        const char* name;
        double SimulatedQuilloOptions::*fault;
        bool faultsOn;
        bool acted;
        Came came;
        std::vector<int> statuses;  // of an answer
        bool signedOut;
        bool envelope;
    } cases[] = {
        {"faults off",
         &SimulatedQuilloOptions::lostBeforeServer,
         false,
         true,
         Came::answer,
         {200},
         false,
         true},
        {"lost before",
         &SimulatedQuilloOptions::lostBeforeServer,
         true,
         false,
         Came::noAnswer,
         {},
         false,
         false},
        {"lost after",
         &SimulatedQuilloOptions::lostAfterServer,
         true,
         true,
         Came::noAnswer,
         {},
         false,
         false},
        {"5xx",
         &SimulatedQuilloOptions::serverError,
         true,
         false,
         Came::answer,
         {500, 502, 503},
         false,
         false},
        {"signed out", &SimulatedQuilloOptions::signedOut, true, false, Came::answer, {401}, true, false},
        {"malformed", &SimulatedQuilloOptions::malformed, true, true, Came::answer, {200}, false, false},
    };
    for (const auto& c : cases) {
        for (quint64 seed = 1; seed <= 12; ++seed) {
            SimulatedQuilloOptions options;
            for (auto chance :
                 {&SimulatedQuilloOptions::lostBeforeServer, &SimulatedQuilloOptions::lostAfterServer,
                  &SimulatedQuilloOptions::serverError, &SimulatedQuilloOptions::signedOut,
                  &SimulatedQuilloOptions::slow, &SimulatedQuilloOptions::malformed})
                options.*chance = 0;
            options.*c.fault = 1;
            auto quillo = makeQuillo(seed, options);
            const QString token = connect(*quillo);
            enqueue(*quillo, 1);
            quillo->setFaultsOn(c.faultsOn);
            const Answer answer = post(*quillo, claimPath, {}, token);
            const std::string name = std::string(c.name) + " seed " + std::to_string(seed);

            const auto& request = quillo->requests().back();
            EXPECT_EQ(request.acted, c.acted) << name;
            // The text shows whether the server really acted. After "lost after" it is claimed
            // although the caller heard nothing; after "lost before" it is still queued.
            EXPECT_EQ(quillo->state().texts()[0].status,
                      c.acted ? QueuedText::Status::claimed : QueuedText::Status::queued)
                << name;
            EXPECT_EQ(quillo->state().knows(token), !c.signedOut) << name;
            if (c.came == Came::noAnswer) {
                ASSERT_FALSE(answer) << name;
                EXPECT_EQ(answer.error().status, 0) << name;
                EXPECT_EQ(answer.error().code, QStringLiteral("UNREACHABLE")) << name;
                // The log keeps the status the caller got, so it is 0 here even when the server
                // acted and only its answer was lost.
                EXPECT_EQ(request.status, 0) << name;
                continue;
            }
            ASSERT_TRUE(answer) << name;
            EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), answer->status), c.statuses.end())
                << name << " " << answer->status;
            EXPECT_EQ(request.status, answer->status) << name;
            const QJsonDocument body = QJsonDocument::fromJson(answer->body);
            // The envelope is a JSON object with an object under "data". The server errors, the
            // 401 and the malformed 200 must all lack it.
            EXPECT_EQ(body.isObject() && body.object().value(QStringLiteral("data")).isObject(), c.envelope)
                << name << " " << answer->body.toStdString();
            EXPECT_EQ(answer->body.contains("SIGNED_OUT"), c.signedOut) << name;
        }
    }
}

// With no token there is no device to sign out, so even at a chance of 1 the request reaches the
// server. The 404 is the server's own answer to a code it never approved.
TEST_F(SimulatedQuilloTest, ARequestWithoutATokenIsNeverSignedOut) {
    SimulatedQuilloOptions options;
    options.lostBeforeServer = options.lostAfterServer = options.serverError = options.slow =
        options.malformed = 0;
    options.signedOut = 1;
    auto quillo = makeQuillo(3, options);
    quillo->setFaultsOn(true);
    const Answer answer = post(*quillo, QStringLiteral("/api/mac/connect"),
                               QJsonObject{{QStringLiteral("code"), QStringLiteral("x")},
                                           {QStringLiteral("oneTime"), QStringLiteral("y")}},
                               std::nullopt);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 404);
    EXPECT_TRUE(quillo->requests().back().acted);
}

TEST_F(SimulatedQuilloTest, ASlowAnswerPastTheDeadlineEndsAtSixtySecondsWithNoAnswer) {
    SimulatedQuilloOptions options;
    options.lostBeforeServer = options.lostAfterServer = options.serverError = options.signedOut =
        options.malformed = 0;
    options.slow = 1;
    int inTime = 0, lateActed = 0, lateNotActed = 0;
    // Forty seeds, so that all three outcomes turn up: in time, late with the server having acted,
    // and late without. The counts at the end fail if a change to the draws makes one of them
    // disappear.
    for (quint64 seed = 1; seed <= 40; ++seed) {
        auto quillo = makeQuillo(seed, options);
        const QString token = connect(*quillo);
        enqueue(*quillo, 1);
        quillo->setFaultsOn(true);
        const Instant posted = world->now();
        auto pending = start(*quillo, claimPath, {}, token);
        // The wait asked for is already cut at the deadline. A delay of 7 s shows as 7 s and is
        // answered; one of 90 s shows as 60 s and ends as an error.
        const milliseconds wait = world->clock()->sleeps().back();
        ASSERT_GE(wait, seconds(5)) << seed;
        ASSERT_LE(wait, SimulatedQuillo::deadline) << seed;
        // Stops one millisecond short to show that the answer does not come early, then takes the
        // last millisecond to show that it comes exactly on time.
        world->clock()->advance(wait - milliseconds(1));
        settle();
        EXPECT_FALSE(pending->has_value()) << seed;
        world->clock()->advance(milliseconds(1));
        settle();
        ASSERT_TRUE(pending->has_value()) << seed;
        const Answer& answer = **pending;
        const bool acted = quillo->requests().back().acted;
        EXPECT_EQ(quillo->state().texts()[0].status,
                  acted ? QueuedText::Status::claimed : QueuedText::Status::queued);
        if (wait < SimulatedQuillo::deadline) {
            ++inTime;
            EXPECT_TRUE(acted) << seed;
            ASSERT_TRUE(answer) << seed;
            EXPECT_EQ(answer->status, 200) << seed;
        } else {
            // The conditional picks the counter itself, so the increment lands on one of the two
            // variables.
            ++(acted ? lateActed : lateNotActed);
            ASSERT_FALSE(answer) << seed;
            EXPECT_EQ(answer.error(), tooLate) << seed;
            EXPECT_EQ(quillo->requests().back().status, 0) << seed;
            EXPECT_EQ(world->now() - posted, SimulatedQuillo::deadline) << seed;
        }
    }
    EXPECT_GT(inTime, 0);
    EXPECT_GT(lateActed, 0);
    EXPECT_GT(lateNotActed, 0);
}

TEST_F(SimulatedQuilloTest, AProcessThatDiesWhileWaitingGetsNoAnswerAtOnce) {
    auto quillo = makeQuillo(5);
    const QString token = connect(*quillo);
    enqueue(*quillo, 1);
    auto pending = start(*quillo, claimPath, {}, token);
    ASSERT_FALSE(pending->has_value());
    const Instant before = world->now();
    // Ending the life must wake the waiting post without any advance of the clock, which the
    // unchanged time below confirms.
    life->end();
    settle();
    ASSERT_TRUE(pending->has_value());
    ASSERT_FALSE(**pending);
    EXPECT_EQ((*pending)->error().status, 0);
    EXPECT_EQ((*pending)->error().code, QStringLiteral("UNREACHABLE"));
    EXPECT_EQ(world->now(), before);
    // The server acted before the process died: the text is held by a lease no one knows.
    EXPECT_TRUE(quillo->requests().back().acted);
    EXPECT_EQ(quillo->requests().back().status, 0);
    EXPECT_EQ(quillo->state().texts()[0].status, QueuedText::Status::claimed);
}

// Plays the same thirty requests in fresh worlds. Equal seeds must agree in every status, body and
// lease id, and another seed must give other lease ids.
TEST_F(SimulatedQuilloTest, TheSameSeedGivesTheSameAnswersAndLeaseIds) {
    struct Run {
        std::vector<std::pair<int, QByteArray>> answers;  // status (-1: none) and body or error code
        QStringList leaseIds;
        bool operator==(const Run&) const = default;
    };
    const auto run = [this](quint64 seed) {
        SimulatedQuilloOptions options;
        // Four faults at 0.08 each make about one request in three go wrong, with the default
        // chance of a slow answer on top. Signing out is excluded, since the one token has to last
        // for the whole run.
        options.lostBeforeServer = options.lostAfterServer = options.serverError = options.malformed = 0.08;
        options.signedOut = 0;
        options.server.claimBatch = 2;
        // With leases this short and two texts to a claim, leases can run out during the run and
        // texts can be claimed again, so more ids are compared than one per text.
        options.server.leaseSeconds = 5;
        newWorld();
        auto quillo = makeQuillo(seed, options);
        const QString token = connect(*quillo);
        enqueue(*quillo, 12);
        quillo->setFaultsOn(true);
        Run result;
        for (int i = 0; i < 30; ++i) {
            // Requests 0, 3, 6 and so on are check-ins, the rest claims: 10 and 20 of the 30.
            const Answer answer =
                i % 3 == 0 ? post(*quillo, QStringLiteral("/api/mac/check-in"), checkInBody(), token)
                           : post(*quillo, claimPath, {}, token);
            result.answers.emplace_back(answer ? answer->status : -1,
                                        answer ? answer->body : answer.error().code.toUtf8());
        }
        for (const QueuedText& text : quillo->state().texts())
            result.leaseIds.append(text.leaseId + text.expiredLeases.join(u','));
        return result;
    };
    const Run first = run(7);
    EXPECT_EQ(run(7), first);
    EXPECT_NE(run(8).leaseIds, first.leaseIds);
    // Without a single fault or refusal in the run, equal answers would say little about the draws
    // being repeatable.
    EXPECT_GT(std::count_if(first.answers.begin(), first.answers.end(),
                            [](const auto& a) { return a.first != 200; }),
              0);
}

}  // namespace
