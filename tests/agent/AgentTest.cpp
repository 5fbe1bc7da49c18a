/*
 * Runs a real Agent against a loopback peer and checks what it asks, sends, reports and remembers
 * from one tick to the next. A typical test queues the peer's answers, starts an Agent, waits
 * until its loop sleeps, and advances the manual clock to bring on the next tick. The running loop
 * holds its own reference to the Agent, so a use count of 1 shows that the loop has left and only
 * the fixture's pointer remains. The ledger belongs to the fixture, so what one Agent owes is
 * there for the next one made in the same test.
 */
#include "AgentFixture.h"
#include "ClosedLoopbackPort.h"

namespace {

TEST_F(AgentTest, ATickChecksInWithEverythingTheMacKnows) {
    database->number = QStringLiteral("+15557654321");
    makeAgent()->start();
    EXPECT_EQ(untilSleeping(), seconds(30));

    ASSERT_EQ(checkIns(), 1u);
    const QJsonObject body = peer.requestsTo(checkInPath)[0].json();
    EXPECT_EQ(body["appVersion"].toString(), "1.0.0");
    EXPECT_EQ(body["macosVersion"].toString(), "14.5.0");
    EXPECT_EQ(body["name"].toString(), "Front desk");
    EXPECT_EQ(body["number"].toString(), "+15557654321");
    EXPECT_EQ(body["checks"].toObject()["fullDiskAccess"].toObject()["state"].toString(), "ok");
    // isNull is false for a missing key, so contactsVersion must be in the body as a JSON null,
    // while the two fields tested with contains must not be there at all.
    EXPECT_TRUE(body["contactsVersion"].isNull());
    EXPECT_FALSE(body.contains("wantWindowCode"));
    EXPECT_FALSE(body.contains("delivered"));
    EXPECT_EQ(checksRunWith, std::vector<bool>{true});
    EXPECT_EQ(eventKinds(), std::vector{AgentEvent::Kind::answered});
    EXPECT_EQ(events[0].answer->menu.headline, "Ready to send");
}

TEST_F(AgentTest, TheNumberComesFromTheMessagesDatabaseOnDisk) {
    QTemporaryDir home;
    const QString path = home.filePath("Library/Messages/chat.db");
    {
        // The block destroys db before the Agent opens the same path, so the builder no longer
        // holds the file when it is read.
        auto db = ChatDbBuilder::open(path);
        ASSERT_TRUE(db);
        const qint64 handle = db->addHandle("+15550000001");
        db->addMessage({.guid = "M1",
                        .text = "Hi",
                        .date = 1,
                        .fromMe = true,
                        .sent = true,
                        .handleId = handle,
                        .destinationCallerId = "+15557654321"},
                       {db->addChat("iMessage;-;+15550000001", "+15550000001", {handle})});
    }
    auto client = std::make_shared<APIClient>(peer.base(), QStringLiteral("token"), session,
                                              [] { return QStringLiteral("1.0.0"); });
    agent = Agent::create(
        client, sender,
        [path]() -> std::expected<std::shared_ptr<MessagesDatabase>, ChatDatabaseError> {
            auto opened = ChatDatabase::open(path);
            if (!opened) return std::unexpected(opened.error());
            return *opened;
        },
        clock, [](bool) -> QCoro::Task<Checks> { co_return Checks{}; },
        []() -> QCoro::Task<DeviceFacts> { co_return DeviceFacts{}; }, pictures, ledger);
    // checkNow is awaited without a start, so no loop runs and the request at index 0 is the one
    // this call made.
    EXPECT_TRUE(await(agent->checkNow()));
    EXPECT_EQ(peer.requestsTo(checkInPath).at(0).json()["number"].toString(), "+15557654321");
}

TEST_F(AgentTest, WithoutADatabaseTheCheckInGoesOnWithoutANumber) {
    databaseOpens = false;
    // The fake does hold a number, so the null below shows that the failed open kept it from being
    // read.
    database->number = QStringLiteral("+15557654321");
    makeAgent()->start();
    untilSleeping();
    const QJsonObject body = peer.requestsTo(checkInPath).at(0).json();
    EXPECT_TRUE(body["number"].isNull());
    EXPECT_EQ(body["checks"].toObject()["fullDiskAccess"].toObject()["state"].toString(), "needs_you");
    EXPECT_EQ(checksRunWith, std::vector<bool>{false});
}

TEST_F(AgentTest, AnUnreadableNumberIsLeftOut) {
    database->number = QStringLiteral("+15557654321");
    // Here the database opens and only its reads fail. That is why the checks still run with true,
    // unlike in the test above, while the number is null all the same.
    database->failReads = true;
    makeAgent()->start();
    untilSleeping();
    EXPECT_TRUE(peer.requestsTo(checkInPath).at(0).json()["number"].isNull());
    EXPECT_EQ(checksRunWith, std::vector<bool>{true});
}

TEST_F(AgentTest, TheServersScheduleIsClampedToFiveThroughThreeHundredSeconds) {
    // Each pair is the seconds the server asks for and the pause expected: 1 is raised to 5, 301
    // is cut to 300, and 6 stays 6. With nullopt no field is inserted, and the pause is 30.
    const std::pair<std::optional<int>, int> cases[] = {
        {1, 5}, {5, 5}, {6, 6}, {300, 300}, {301, 300}, {100000, 300}, {-7, 5}, {std::nullopt, 30},
    };
    for (const auto& [asked, pause] : cases) {
        QJsonObject answer = plainCheckInAnswer();
        if (asked) answer.insert("checkInSeconds", *asked);
        peer.answer(checkInPath, FakeQuilloPeer::data(answer));
        // A fresh clock for each case has no sleeps recorded yet, so the pause read below can only
        // come from this case's Agent.
        clock = std::make_shared<ManualClock>();
        clock->setAutoAdvance(false);
        makeAgent()->start();
        EXPECT_EQ(untilSleeping(), seconds(pause)) << (asked ? *asked : 0);
        agent->stop();
        // The stopped loop must be out of its sleep before the next case replaces the Agent and
        // the clock.
        EXPECT_TRUE(runUntil([&] { return clock->pendingSleeps() == 0; }));
    }
}

TEST_F(AgentTest, AFailedCheckInKeepsTheScheduleAndSaysWhetherTheServerWasReached) {
    // The two single answers are used in order: the first check-in sets a pause of 12 seconds, and
    // the second is refused with a 503, which must leave the 12 in force rather than go back to
    // 30.
    peer.answerOnce(checkInPath, FakeQuilloPeer::data(with(plainCheckInAnswer(), {{"checkInSeconds", 12}})));
    peer.answerOnce(checkInPath, {503, "<html>Down</html>", "text/html"});
    makeAgent()->start();
    EXPECT_EQ(untilSleeping(), seconds(12));
    clock->advance(seconds(12));
    // One pending sleep does not tell which tick it follows, so the second check-in is waited for
    // as well.
    EXPECT_TRUE(runUntil([&] { return checkIns() == 2 && clock->pendingSleeps() == 1; }));
    EXPECT_EQ(clock->sleeps().back(), seconds(12));
    EXPECT_EQ(eventKinds(), std::vector{AgentEvent::Kind::answered});  // a refusal is no event
}

TEST_F(AgentTest, AnUnreachableServerIsToldAndTheLoopGoesOn) {
    // Nothing listens at this address, so the check-ins fail without any HTTP status. That is what
    // makes the event unreachable, where the 503 in the test above gave none.
    const ClosedLoopbackPort nobody;
    makeAgent(nobody.url())->start();
    EXPECT_EQ(untilSleeping(), seconds(30));
    clock->advance(seconds(30));
    EXPECT_TRUE(runUntil([&] { return events.size() == 2 && clock->pendingSleeps() == 1; }));
    EXPECT_EQ(eventKinds(), (std::vector{AgentEvent::Kind::unreachable, AgentEvent::Kind::unreachable}));
}

// A 401 ends the loop instead of being tried again at the next tick: after the one check-in there
// is a signedOut event, no sleep is pending and the loop's reference to the Agent is gone.
TEST_F(AgentTest, ASignedOutCheckInStopsTheLoop) {
    peer.answer(checkInPath, FakeQuilloPeer::json(401, R"({"error":"Signed out.","code":"SIGNED_OUT"})"));
    makeAgent()->start();
    EXPECT_TRUE(runUntil([&] { return !events.empty(); }));
    EXPECT_TRUE(runUntil([&] { return agent.use_count() == 1; }));  // the loop has left
    EXPECT_EQ(eventKinds(), std::vector{AgentEvent::Kind::signedOut});
    EXPECT_EQ(clock->pendingSleeps(), 0u);
    EXPECT_EQ(checkIns(), 1u);
}

TEST_F(AgentTest, TextsAreClaimedOnlyWhenTheAnswerAllowsSending) {
    struct Case {
        const char* name;
        QJsonObject answer;
        std::size_t claims;
    };
    // Each case differs from the first in one respect, so a count of 0 can be put down to that one
    // field. The last case still claims with a daily limit of 0: the Agent does not hold back a
    // claim because of it.
    const Case cases[] = {
        {"ready with limits", readyAnswer(3), 1},
        {"paused", with(readyAnswer(3), {{"paused", true}}), 0},
        {"held", with(readyAnswer(3), {{"held", true}}), 0},
        {"no limits", with(plainCheckInAnswer(), {{"ready", 3}}), 0},
        {"nothing ready", readyAnswer(0), 0},
        {"a negative count", readyAnswer(-1), 0},
        {"the daily limit is not consulted",
         with(readyAnswer(3), {{"limits", QJsonObject{{"dailyLimit", 0}, {"paceSeconds", 0}}}}), 1},
    };
    for (const Case& c : cases) {
        // The peer and its list of requests are shared by the cases, so a case is judged by how
        // many claims it adds, not by the total.
        const std::size_t before = claims();
        peer.answer(checkInPath, FakeQuilloPeer::data(c.answer));
        clock = std::make_shared<ManualClock>();
        clock->setAutoAdvance(false);
        makeAgent()->start();
        untilSleeping();
        EXPECT_EQ(claims() - before, c.claims) << c.name;
        agent->stop();
        EXPECT_TRUE(runUntil([&] { return clock->pendingSleeps() == 0; }));
    }
}

TEST_F(AgentTest, AFailedClaimIsHandledLikeAFailedCheckIn) {
    // The check-in has to succeed and allow sending, or the claim that gets the 401 would never be
    // made. Hence the answered event before signedOut.
    peer.answer(checkInPath, FakeQuilloPeer::data(readyAnswer(2)));
    peer.answer(claimPath, FakeQuilloPeer::json(401, R"({"code":"SIGNED_OUT"})"));
    makeAgent()->start();
    EXPECT_TRUE(runUntil([&] { return agent.use_count() == 1; }));
    EXPECT_EQ(eventKinds(), (std::vector{AgentEvent::Kind::answered, AgentEvent::Kind::signedOut}));
}

TEST_F(AgentTest, FailedReportsAreKeptOrDroppedByTheirStatus) {
    databaseOpens = false;  // texts go out unconfirmed, with no searches to wait for
    struct Case {
        int status;
        bool retried;
    };
    // Of the statuses listed, 400, 409 and 422 drop the report; the others keep it for the next
    // tick, even a 301 or a 404.
    const Case cases[] = {{402, true}, {403, true}, {404, true},  {429, true},  {500, true},
                          {503, true}, {301, true}, {400, false}, {409, false}, {422, false}};
    // c refers into the array, so &c - cases is its index. For 404, the third case, the sender
    // must have recorded 2 + 1 = 3 texts in all, one for each case so far.
    for (const Case& c : cases) {
        // Each case hands back its own text, so that one peer serves them all.
        const QString id = QStringLiteral("s%1").arg(c.status);
        const std::string path = "/api/mac/texts/" + id.toStdString() + "/report";
        const QJsonObject text{
            {"id", id}, {"number", "+1555"}, {"words", "Hi"}, {"service", "sms"}, {"leaseId", "L"}};
        // The check-in and claim answers serve the first tick only. The second falls back on the
        // fixture's defaults, which hand out no text, so a second post to this path can only be a
        // retry.
        peer.answerOnce(checkInPath, FakeQuilloPeer::data(readyAnswer(1)));
        peer.answerOnce(claimPath, FakeQuilloPeer::data({{"texts", QJsonArray{text}}}));
        peer.answerOnce(path, FakeQuilloPeer::json(c.status, "{}"));
        // The retry is accepted, so a kept report is settled within its own case and is not left
        // in the ledger for the next case's Agent.
        peer.answer(path, FakeQuilloPeer::data({}));
        const std::size_t before = checkIns();
        clock = std::make_shared<ManualClock>();
        clock->setAutoAdvance(false);
        makeAgent()->start();
        untilSleeping();
        clock->advance(seconds(30));
        EXPECT_TRUE(runUntil([&] { return checkIns() == before + 2 && clock->pendingSleeps() == 1; }));
        // A 503 gives two posts, the first and its retry; a 409 gives one.
        EXPECT_EQ(peer.requestsTo(path).size(), c.retried ? 2u : 1u) << c.status;
        // A report sent again never sends its text again.
        EXPECT_EQ(sender->sends.size(), static_cast<std::size_t>(&c - cases + 1)) << c.status;
        agent->stop();
        EXPECT_TRUE(runUntil([&] { return agent.use_count() == 1; }));
    }
}

// Both texts come in one claim, but t1 is sent and reported before t2 is sent, so the 401 on the
// first report arrives in time to hold the second text back.
TEST_F(AgentTest, AReportRefusedWith401SignsOutAndNothingMoreIsSent) {
    databaseOpens = false;
    peer.answer(checkInPath, FakeQuilloPeer::data(readyAnswer(2)));
    peer.answer(claimPath, FakeQuilloPeer::data(claimedTexts(2)));
    peer.answer(reportPath(1), FakeQuilloPeer::json(401, R"({"error":"Gone.","code":"REVOKED"})"));
    makeAgent()->start();
    EXPECT_TRUE(runUntil([&] { return agent.use_count() == 1; }));
    EXPECT_EQ(eventKinds(), (std::vector{AgentEvent::Kind::answered, AgentEvent::Kind::signedOut}));
    // The second text could never be reported: it stays unsent, for the server to hand out again.
    EXPECT_EQ(sender->sends.size(), 1u);
    EXPECT_TRUE(peer.requestsTo(reportPath(2)).empty());
    EXPECT_EQ(checkIns(), 1u);
}

// The token dies while an owed report is retried: nothing more is sent, claimed or reported.
TEST_F(AgentTest, A401WhileRetryingAReportSignsOutBeforeAnythingElse) {
    databaseOpens = false;
    peer.answerOnce(checkInPath, FakeQuilloPeer::data(readyAnswer(1)));
    peer.answer(claimPath, FakeQuilloPeer::data(claimedTexts(1)));
    // The first post gets a 503, which keeps the report owed, and each later one gets the 401.
    peer.answerOnce(reportPath(1), {503, "", "text/plain"});
    peer.answer(reportPath(1), FakeQuilloPeer::json(401, R"({"error":"Gone.","code":"REVOKED"})"));
    makeAgent()->start();
    untilSleeping();
    // This brings on the second tick, which retries the owed report before it checks in. The 401
    // ends the tick there, so there are two posts of the report but still one check-in and one
    // claim.
    clock->advance(seconds(30));
    EXPECT_TRUE(runUntil([&] { return agent.use_count() == 1; }));
    EXPECT_EQ(eventKinds(), (std::vector{AgentEvent::Kind::answered, AgentEvent::Kind::signedOut}));
    EXPECT_EQ(peer.requestsTo(reportPath(1)).size(), 2u);
    EXPECT_EQ(sender->sends.size(), 1u);
    EXPECT_EQ(checkIns(), 1u);
    EXPECT_EQ(claims(), 1u);
}

TEST_F(AgentTest, OnlyTheNewest100UnsentReportsAreRetried) {
    databaseOpens = false;
    peer.answerOnce(checkInPath, FakeQuilloPeer::data(readyAnswer(150)));
    peer.answer(claimPath, FakeQuilloPeer::data(claimedTexts(150)));
    for (int text = 1; text <= 150; ++text) {
        // Every first post is refused, so 150 reports are unsent at the end of the first tick; any
        // retry would be accepted.
        peer.answerOnce(reportPath(text), {503, "", "text/plain"});
        peer.answer(reportPath(text), FakeQuilloPeer::data({}));
    }
    makeAgent()->start();
    untilSleeping();
    clock->advance(seconds(30));
    EXPECT_TRUE(runUntil([&] { return checkIns() == 2 && clock->pendingSleeps() == 1; }));

    std::vector<std::string> retried;
    for (const auto& request : peer.requests()) {
        if (request.path.ends_with("/report")) retried.push_back(request.path);
    }
    // 150 first posts and 100 retries make 250.
    ASSERT_EQ(retried.size(), 250u);
    EXPECT_EQ(sender->sends.size(), 150u);
    // Without the first posts only the retries are left. They run from 51 to 150 in the order the
    // texts were sent, so reports 1 to 50 were not tried again.
    retried.erase(retried.begin(), retried.begin() + 150);
    EXPECT_EQ(retried.front(), reportPath(51));
    EXPECT_EQ(retried.back(), reportPath(150));

    // Retries run before the check-in of their tick.
    const auto all = peer.requests();
    // The search runs backwards, so base() points one past the check-in it found: one step back is
    // the check-in itself, two steps back is the request that came just before it.
    const auto secondCheckIn =
        std::find_if(all.rbegin(), all.rend(), [](const auto& r) { return r.path == checkInPath; });
    EXPECT_EQ(std::prev(secondCheckIn.base())->path, checkInPath);
    EXPECT_EQ(std::prev(secondCheckIn.base(), 2)->path, reportPath(150));
}

TEST_F(AgentTest, AbsentContactsKeepTheVersionTheMacHolds) {
    const QJsonObject contacts{
        {"version", "v1"}, {"salt", "pepper"}, {"hashes", QJsonArray{"0123456789abcdef"}}};
    // Only the first answer carries contacts. The later ones leave the field out, which must not
    // make the Agent forget v1.
    peer.answerOnce(checkInPath, FakeQuilloPeer::data(with(plainCheckInAnswer(), {{"contacts", contacts}})));
    makeAgent()->start();
    for (std::size_t tick = 1; tick <= 3; ++tick) {
        EXPECT_TRUE(runUntil([&] { return checkIns() == tick && clock->pendingSleeps() == 1; }));
        clock->advance(seconds(30));
    }
    // The loop advances the clock after its third check too, so a fourth check-in may already be
    // under way; only the first three are read.
    const auto sent = peer.requestsTo(checkInPath);
    EXPECT_TRUE(sent[0].json()["contactsVersion"].isNull());
    EXPECT_EQ(sent[1].json()["contactsVersion"].toString(), "v1");
    EXPECT_EQ(sent[2].json()["contactsVersion"].toString(), "v1");
}

TEST_F(AgentTest, TheRelaunchGateWaitsForTheTickAndHoldsTheLoop) {
    // The fixture's event handler waits on this Wakeup, which keeps the first tick unfinished for
    // as long as the test needs.
    gate = std::make_shared<Wakeup>();
    makeAgent()->start();
    EXPECT_TRUE(runUntil([&] { return !events.empty(); }));  // the tick waits in its event

    std::optional<bool> ready;
    // session is only the QObject context that connect asks for. The callback may fill ready
    // later, while the test goes on.
    QCoro::connect(agent->readyToRelaunch(), &session, [&](bool answer) { ready = answer; });
    // The event loop gets its turns here, so an answer given before the tick has ended would show
    // up in ready.
    settle();
    EXPECT_FALSE(ready.has_value());
    gate->wake(true);
    EXPECT_TRUE(runUntil([&] { return ready.has_value(); }));
    EXPECT_EQ(ready, true);

    // Held: the loop sleeps without ticking until it is let go.
    clock->advance(seconds(30));
    untilSleeping();
    clock->advance(seconds(30));
    untilSleeping();
    EXPECT_EQ(checkIns(), 1u);
    // The loop is asleep when it is let go, so the clock has to move on before it checks in again.
    agent->letGo();
    clock->advance(seconds(30));
    EXPECT_TRUE(runUntil([&] { return checkIns() == 2; }));
}

// The gate waits for one more try of what is owed, never for the server to take it.
TEST_F(AgentTest, TheRelaunchGateTriesWhatIsOwedOnceAndDoesNotWaitForIt) {
    databaseOpens = false;
    peer.answerOnce(checkInPath, FakeQuilloPeer::data(readyAnswer(2)));
    peer.answer(claimPath, FakeQuilloPeer::data(claimedTexts(2)));
    for (int text : {1, 2})
        peer.answer(reportPath(text), {503, "", "text/plain"});
    makeAgent()->start();
    untilSleeping();

    // The answer is true although both reports are refused again. Each path then has two posts:
    // the one from the tick and the one this call makes.
    EXPECT_EQ(await(agent->readyToRelaunch()), true);
    for (int text : {1, 2})
        EXPECT_EQ(peer.requestsTo(reportPath(text)).size(), 2u) << text;
    EXPECT_EQ(ledger->owedReports().value().size(), 2u);  // still owed, for after the update
}

// Counts the lines the Agent writes to its log that hold `words`, while it lives.
class LogLines {
public:
    explicit LogLines(QString words) {
        words_ = std::move(words);
        count_ = 0;
        // A message handler is a plain function pointer, so the lambda can capture nothing and its
        // state is static; two LogLines alive at once would share it. words_ and count_ are set
        // first because lines may come in as soon as the handler is installed. Lines are counted,
        // not passed on to the previous handler.
        previous_ = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) {
            if (line.contains(words_)) ++count_;
        });
    }
    ~LogLines() { qInstallMessageHandler(previous_); }
    int count() const { return count_; }

private:
    static inline QString words_;
    static inline int count_ = 0;
    QtMessageHandler previous_;
};

// A text deleted in Quillo after its claim: its report is refused for ever. It is given up after
// a week, with one line in the log, and holds no update back.
TEST_F(AgentTest, AReportRefusedForEightDaysIsGivenUp) {
    const LogLines givenUp(QStringLiteral("Gave up the report on text t1"));
    databaseOpens = false;
    peer.answerOnce(checkInPath, FakeQuilloPeer::data(readyAnswer(1)));
    peer.answer(claimPath, FakeQuilloPeer::data(claimedTexts(1)));
    peer.answer(reportPath(1),
                FakeQuilloPeer::json(404, R"({"error":"No such text.","code":"TEXT_UNKNOWN"})"));
    makeAgent()->start();
    untilSleeping();
    ASSERT_EQ(ledger->owedReports().value().size(), 1u);

    // The date moves eight days on before advance ends the sleep, so the second tick already finds
    // the report more than a week old.
    clock->setNow(clock->now() + hours(24 * 8));
    clock->advance(seconds(30));
    EXPECT_TRUE(runUntil([&] { return checkIns() == 2 && clock->pendingSleeps() == 1; }));
    // The second post is the last try: it is refused as well, and then the report leaves the
    // ledger. The gate below finds nothing owed and adds no third post.
    EXPECT_EQ(peer.requestsTo(reportPath(1)).size(), 2u);
    EXPECT_TRUE(ledger->owedReports().value().empty());
    EXPECT_EQ(givenUp.count(), 1);
    EXPECT_EQ(await(agent->readyToRelaunch()), true);
    EXPECT_EQ(peer.requestsTo(reportPath(1)).size(), 2u);
}

// Before the week is out, 50 refused retries are enough.
TEST_F(AgentTest, AReportRefusedFiftyTimesIsGivenUp) {
    databaseOpens = false;
    peer.answerOnce(checkInPath, FakeQuilloPeer::data(readyAnswer(1)));
    peer.answer(claimPath, FakeQuilloPeer::data(claimedTexts(1)));
    peer.answer(reportPath(1), FakeQuilloPeer::json(429, R"({"error":"Slow down.","code":"RATE_LIMITED"})"));
    makeAgent()->start();
    untilSleeping();
    // Tick 1 made the first post, so tick n makes retry n - 1: the 50th comes in tick 51, and the
    // ledger is empty from then on. Tick 52 shows that no further post follows. The 51 advances
    // add up to less than half an hour, so age plays no part.
    for (std::size_t tick = 2; tick <= 52; ++tick) {
        clock->advance(seconds(30));
        ASSERT_TRUE(runUntil([&] { return checkIns() == tick && clock->pendingSleeps() == 1; }));
        EXPECT_EQ(ledger->owedReports().value().empty(), tick >= 51) << tick;
    }
    EXPECT_EQ(peer.requestsTo(reportPath(1)).size(), 51u);  // the first post and 50 retries
}

// After a sign-out and a pairing with another account, what the first one owes and watches is
// never posted with the other's token, nor shown to it.
TEST_F(AgentTest, ASignInToAnotherAccountNeverPostsTheFormerOnesReports) {
    peer.answerOnce(checkInPath, FakeQuilloPeer::data(readyAnswer(1)));
    peer.answer(claimPath, FakeQuilloPeer::data(claimedTexts(1)));
    peer.answer(reportPath(1), {503, "", "text/plain"});
    // The text is found as sent and its guid as delivered, which gives the first account something
    // to watch besides the report it owes.
    database->sentText = [](const QString&, const QString&) { return row("G-first", true); };
    database->deliveredSet = {"G-first"};
    // Sleeps end by themselves here, so both Agents go through their ticks without calls to
    // advance.
    clock->setAutoAdvance(true);
    makeAgent()->start();
    ASSERT_TRUE(runUntil([&] { return peer.requestsTo(reportPath(1)).size() == 1u; }));
    agent->stop();
    ASSERT_TRUE(runUntil([&] { return agent.use_count() == 1; }));
    // The report is still owed when the second Agent is made on the same ledger, so what follows
    // tests the change of token and not an empty ledger.
    EXPECT_EQ(ledger->owedReports().value().size(), 1u);

    token = QStringLiteral("another-account");
    // The first loop has left by now, so the three further check-ins all belong to the second
    // Agent. That gives it several ticks in which a wrong retry would show.
    const std::size_t before = checkIns();
    makeAgent()->start();
    ASSERT_TRUE(runUntil([&] { return checkIns() >= before + 3; }));
    EXPECT_EQ(await(agent->readyToRelaunch()), true);
    EXPECT_EQ(peer.requestsTo(reportPath(1)).size(), 1u);
    for (const auto& checkIn : peer.requestsTo(checkInPath))
        EXPECT_FALSE(checkIn.json().contains("delivered"));
    // The first account's token is never used again: what it owed is forgotten.
    EXPECT_TRUE(ledger->owedReports().value().empty());
    EXPECT_TRUE(ledger->watched().value().empty());
}

// Owed reports whose posts get no answer: the first one that times out ends the tick's retries,
// so the check-in comes after one deadline, not a hundred.
TEST_F(AgentTest, RetriesStopAtTheFirstReportThatGetsNoAnswer) {
    // This must be set before makeAgent, which hands the deadline to the client. With 200
    // milliseconds, one timeout is short, while a hundred in a row would take 20 seconds.
    deadline = milliseconds(200);
    for (int text = 1; text <= 100; ++text) {
        Report report;
        report.leaseId = QStringLiteral("L%1").arg(text);
        report.outcome = Report::Outcome::returned;
        report.at = clock->now();
        // The reports are put straight into the ledger, so the Agent finds them owed at its first
        // tick without having claimed or sent a text.
        ASSERT_TRUE(ledger->owe(QStringLiteral("t%1").arg(text), report, clock->now()));
        peer.hold(reportPath(text));
    }
    makeAgent()->start();
    ASSERT_TRUE(runUntil([&] { return checkIns() == 1; }));
    std::size_t posts = 0;
    for (const auto& request : peer.requests())
        posts += request.path.ends_with("/report") ? 1 : 0;
    EXPECT_EQ(posts, 1u);
    EXPECT_EQ(ledger->owedReports().value().size(), 100u);
    EXPECT_EQ(ledger->owedReports().value().back().textId, "t1");  // tried first, now last
}

TEST_F(AgentTest, StartOnARunningAgentReplacesTheLoopWithoutASecondTick) {
    gate = std::make_shared<Wakeup>();
    makeAgent()->start();
    EXPECT_TRUE(runUntil([&] { return !events.empty(); }));
    agent->start();  // the old tick is still in progress
    // The new loop goes to sleep without a tick of its own, because the replaced loop's tick has
    // already checked in and is still waiting in its event.
    EXPECT_EQ(untilSleeping(), seconds(30));
    EXPECT_EQ(checkIns(), 1u);

    gate->wake(true);
    // Once the gate opens, the old tick finishes. A single recorded sleep, the new loop's, shows
    // that the old loop did not go on to sleep and tick beside it.
    EXPECT_TRUE(runUntil([&] { return clock->pendingSleeps() == 1 && clock->sleeps().size() == 1; }));
    clock->advance(seconds(30));
    EXPECT_TRUE(runUntil([&] { return checkIns() == 2 && clock->pendingSleeps() == 1; }));
    EXPECT_EQ(agent.use_count(), 2);  // only the new loop holds the Agent; the replaced one has left
}

TEST_F(AgentTest, StopRightAfterStartPreventsTheFirstTick) {
    makeAgent()->start();
    // Nothing turns the event loop between start and stop, so the stop is in place before the
    // first tick could send anything.
    agent->stop();
    EXPECT_TRUE(runUntil([&] { return agent.use_count() == 1; }));
    EXPECT_EQ(checkIns(), 0u);
}

TEST_F(AgentTest, CheckNowChecksInWithoutClaiming) {
    // A loop's tick would claim with this answer, as the ready with limits case shows, so the 0
    // claims below come from checkNow itself.
    peer.answer(checkInPath, FakeQuilloPeer::data(with(readyAnswer(3), {{"checkInSeconds", 60}})));
    const auto answer = await(makeAgent()->checkNow());
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->ready, 3);
    EXPECT_EQ(claims(), 0u);
    EXPECT_EQ(checksRunWith, std::vector<bool>{true});
    EXPECT_FALSE(peer.requestsTo(checkInPath).at(0).json().contains("wantWindowCode"));
    EXPECT_EQ(eventKinds(), std::vector{AgentEvent::Kind::answered});

    agent->start();  // the schedule it set holds for the loop
    EXPECT_EQ(untilSleeping(), seconds(60));
}

TEST_F(AgentTest, OnlyTheOwnersWindowCodeCheckInAsksForACode) {
    peer.answer(checkInPath, FakeQuilloPeer::data(with(plainCheckInAnswer(), {{"windowCode", "W-1"}})));
    // The Agent is made but not started, so the requests at index 0 and 1 are the two that the
    // test makes directly.
    makeAgent();
    const auto database = await(agent->openDatabase());
    ASSERT_TRUE(database);
    const auto answer = await(agent->checkInForWindowCode(database));
    EXPECT_EQ(answer->windowCode, "W-1");
    // The comparison is with a JSON true, so a missing field or a value of another type would not
    // pass.
    EXPECT_EQ(peer.requestsTo(checkInPath).at(0).json()["wantWindowCode"], QJsonValue(true));

    // A null database stands for one that is not open: the check-in still goes out, with its
    // number as null and without asking for a code.
    EXPECT_TRUE(await(agent->checkIn(nullptr)));
    EXPECT_FALSE(peer.requestsTo(checkInPath).at(1).json().contains("wantWindowCode"));
    EXPECT_TRUE(peer.requestsTo(checkInPath).at(1).json()["number"].isNull());
    EXPECT_TRUE(checksRunWith.empty());  // the owner's check-in runs no checks
}

}  // namespace
