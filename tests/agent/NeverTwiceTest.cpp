#include "AgentFixture.h"
#include "agent/TextRoad.h"

// A text handed to Messages is never handed again, and no outcome is lost, whatever happens
// between the hand-over and the report: a crash, a quit, an update, a lost report, a row that
// comes late, an identical text close by.
namespace {

QJsonObject text(const QString& id, const QString& lease, const QString& number = "+15550001111",
                 const QString& words = "Your loan is approved") {
    return QJsonObject{
        {"id", id}, {"number", number}, {"words", words}, {"service", "imessage"}, {"leaseId", lease}};
}

Result<void, MessagesError> timedOut() {
    return std::unexpected(MessagesError{-1712, "AppleEvent timed out."});
}

Result<void, MessagesError> taken() {
    return std::expected<void, MessagesError>{};
}

std::string reportPathOf(const QString& id) {
    return "/api/mac/texts/" + id.toStdString() + "/report";
}

class NeverTwiceTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        clock->setAutoAdvance(true);
    }

    // A new launch: the last Agent is gone, the ledger is read back from its file, and the
    // server hands out `texts` at the first check-in.
    void launch(const QJsonArray& texts, qint64 paceSeconds = 0) {
        if (agent) {
            agent->stop();
            EXPECT_TRUE(runUntil([&] { return agent.use_count() == 1; }));
        }
        ledger = openLedger(ledgerFolder.filePath(SqliteSendLedger::fileName));
        peer.answerOnce(checkInPath,
                        FakeQuilloPeer::data(with(
                            readyAnswer(static_cast<int>(texts.size())),
                            {{"limits", QJsonObject{{"dailyLimit", 100}, {"paceSeconds", paceSeconds}}}})));
        peer.answerOnce(claimPath, FakeQuilloPeer::data({{"texts", texts}}));
        for (const QJsonValue& claimed : texts)
            peer.answer(reportPathOf(claimed["id"].toString()), FakeQuilloPeer::data({{"state", "ok"}}));
        makeAgent()->start();
    }

    // Runs until the loop has checked in again after the batch.
    void untilBatchDone() {
        const std::size_t after = checkIns() + 2;
        EXPECT_TRUE(runUntil([&] { return checkIns() >= after; }));
    }

    std::vector<QJsonObject> reportsFor(const QString& id) const {
        std::vector<QJsonObject> reports;
        for (const auto& request : peer.requestsTo(reportPathOf(id)))
            reports.push_back(request.json());
        return reports;
    }
};

TEST_F(NeverTwiceTest, AReclaimedTextIsLookedUpAndNeverSentAgainUnlessMessagesRefusedIt) {
    using Answer = Result<void, MessagesError> (*)();
    struct Case {
        const char* name;
        Answer firstAnswer;  // what Messages answered the first hand-over
        std::optional<ChatMessage> rowAtTheSecondClaim;
        std::optional<QJsonObject> report;  // none: nothing is reported
    };
    const QJsonObject mayHaveSent{{"outcome", "failed"}, {"reason", TextRoad::mayHaveSent}};
    const Case cases[] = {
        {"accepted, no row at either claim", taken, std::nullopt, mayHaveSent},
        {"timed out, no row at either claim", timedOut, std::nullopt, mayHaveSent},
        {"it went after the window", timedOut, row("G-late", true),
         QJsonObject{{"outcome", "sent"}, {"guid", "G-late"}, {"service", "imessage"}}},
        {"Messages failed it", taken, row("G-x", false, 22), QJsonObject{{"outcome", "not-imessage"}}},
        {"it is still pending", taken, row("G-wait", false), std::nullopt},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("r%1").arg(++round);
        sender->sends.clear();
        // The first launch hands the text over; no row shows in the window, so nothing is
        // reported: the ledger alone knows, as after a crash mid-window.
        sender->answer = [&](const FakeMessagesSender::Send&) { return c.firstAnswer(); };
        database->sentText = [](const QString&, const QString&) { return std::optional<ChatMessage>{}; };
        launch({text(id, "L-1")});
        untilBatchDone();
        ASSERT_EQ(sender->sends.size(), 1u);
        ASSERT_TRUE(reportsFor(id).empty());
        const Instant firstStart = ledger->entry(id).value()->sendStart;

        // The lease ran out and the server hands the same text out again.
        sender->answer = [](const FakeMessagesSender::Send&) { return taken(); };
        database->sentText = [&](const QString&, const QString&) -> std::optional<ChatMessage> {
            if (sender->sends.size() == 2) return row("G-again", true);
            std::optional<ChatMessage> first = c.rowAtTheSecondClaim;
            if (first) first->date = firstStart;  // written when Messages was first handed the text
            return first;
        };
        launch({text(id, "L-2")});
        untilBatchDone();

        EXPECT_EQ(sender->sends.size(), 1u);
        const auto reports = reportsFor(id);
        ASSERT_EQ(reports.size(), c.report ? 1u : 0u);
        if (!c.report) continue;
        QJsonObject report = reports[0];
        EXPECT_EQ(report.take("leaseId").toString(), "L-2");
        EXPECT_EQ(report.take("at").toString(), sentTimeText(firstStart));  // the send it answers for
        EXPECT_EQ(report, *c.report);
    }
}

TEST_F(NeverTwiceTest, TheNextLaunchKeepsThePaceOfTheSendsBeforeIt) {
    std::vector<Instant> sentAt;
    sender->answer = [&](const FakeMessagesSender::Send&) {
        sentAt.push_back(clock->now());
        return taken();
    };
    database->sentText = [&](const QString&, const QString&) {
        return row("G-p", true, 0, std::nullopt, sentAt.back());
    };
    launch({text("p1", "L-1", "+15550001111", "First")}, 600);
    untilBatchDone();
    launch({text("p2", "L-2", "+15550002222", "Second")}, 600);
    untilBatchDone();
    ASSERT_EQ(sentAt.size(), 2u);
    EXPECT_GE(sentAt[1] - sentAt[0], std::chrono::seconds(600));
}

// A clock set a month ahead for one tick (a dead battery's date, then the time server's) makes
// the ledger forget no text still in play: the text that comes back is looked up, not sent.
TEST_F(NeverTwiceTest, AClockSetAMonthAheadForOneTickForgetsNoTextInPlay) {
    sender->answer = [](const FakeMessagesSender::Send&) { return taken(); };
    launch({text("m1", "L-1")});
    untilBatchDone();
    ASSERT_EQ(sender->sends.size(), 1u);
    ASSERT_TRUE(reportsFor("m1").empty());

    const Instant rightTime = clock->now();
    clock->setNow(rightTime + std::chrono::hours(24 * 31));
    agent->stop();
    ASSERT_TRUE(runUntil([&] { return agent.use_count() == 1; }));
    makeAgent()->start();  // its first tick forgets what is old enough
    untilBatchDone();
    clock->setNow(rightTime);
    launch({text("m1", "L-2")});
    untilBatchDone();

    EXPECT_EQ(sender->sends.size(), 1u);
    const auto reports = reportsFor("m1");
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0]["reason"].toString(), TextRoad::mayHaveSent);
}

// A text reported days after its hand-over, when its row was found at last, has its delivery
// watched for a day from the report, not from the hand-over.
TEST_F(NeverTwiceTest, TheReceiptOfATextLookedUpLateIsStillReported) {
    sender->answer = [](const FakeMessagesSender::Send&) { return timedOut(); };
    launch({text("w1", "L-1")});
    untilBatchDone();
    ASSERT_TRUE(reportsFor("w1").empty());

    clock->advance(std::chrono::hours(25));
    database->sentText = [](const QString&, const QString&) { return row("G-w1", true); };
    launch({text("w1", "L-2")});
    ASSERT_TRUE(runUntil([&] { return !reportsFor("w1").empty(); }));
    EXPECT_EQ(reportsFor("w1")[0]["guid"].toString(), "G-w1");
    database->deliveredSet = {"G-w1"};
    const auto deliveredIn = [](const FakeQuilloPeer::Request& checkIn) {
        return checkIn.json().value("delivered") == QJsonArray{"G-w1"};
    };
    EXPECT_TRUE(runUntil([&] {
        const auto checkIns = peer.requestsTo(checkInPath);
        return std::any_of(checkIns.begin(), checkIns.end(), deliveredIn);
    }));
}

// A text can come back moments after its hand-over, when its lease ran out while it waited its
// turn in the batch; its row may still be on the way.
TEST_F(NeverTwiceTest, ATextHandedOverMomentsAgoIsGivenTimeForItsRow) {
    sender->answer = [](const FakeMessagesSender::Send&) { return timedOut(); };
    database->sentText = [](const QString&, const QString&) { return std::optional<ChatMessage>{}; };
    launch({text("m1", "L-1")});
    // The text comes back as soon as its window has passed without a row.
    EXPECT_TRUE(runUntil([&] {
        const auto entry = ledger->entry("m1");
        return entry && *entry && clock->now() - (*entry)->handedAt >= TextRoad::verificationWindow;
    }));
    ASSERT_EQ(sender->sends.size(), 1u);
    const Instant handedAt = ledger->entry("m1").value()->handedAt;
    // Its row shows after a look-up starting now would have given up, yet inside the time a
    // text is given from its hand-over.
    const auto rowShowsAfter =
        clock->now() - handedAt + TextRoad::verificationWindow + std::chrono::seconds(5);
    ASSERT_LT(rowShowsAfter, TextRoad::rowHorizon);

    sender->answer = [](const FakeMessagesSender::Send&) { return taken(); };
    database->sentText = [&](const QString&, const QString&) -> std::optional<ChatMessage> {
        if (clock->now() - handedAt >= rowShowsAfter) return row("G-m1", true, 0, std::nullopt, handedAt);
        return std::nullopt;
    };
    launch({text("m1", "L-2")});
    untilBatchDone();
    EXPECT_EQ(sender->sends.size(), 1u);
    ASSERT_EQ(reportsFor("m1").size(), 1u);
    EXPECT_EQ(reportsFor("m1")[0]["guid"].toString(), "G-m1");
}

TEST_F(NeverTwiceTest, ATextMessagesRefusedIsSentAgainWithoutWaitingForARow) {
    sender->answer = [](const FakeMessagesSender::Send&) -> Result<void, MessagesError> {
        return std::unexpected(MessagesError{-600, "Application isn't running."});
    };
    launch({text("x1", "L-1")});
    untilBatchDone();
    ASSERT_EQ(reportsFor("x1").size(), 1u);  // failed; its report was lost on the way, say

    Instant sentAgainAt;
    sender->answer = [&](const FakeMessagesSender::Send&) {
        sentAgainAt = clock->now();
        return taken();
    };
    int searchesBeforeTheSend = 0;
    database->sentText = [&](const QString&, const QString&) -> std::optional<ChatMessage> {
        if (sender->sends.size() < 2) ++searchesBeforeTheSend;
        return row("G-x1", true, 0, std::nullopt, sentAgainAt);
    };
    launch({text("x1", "L-2")});
    untilBatchDone();
    EXPECT_EQ(searchesBeforeTheSend, 0);
    EXPECT_EQ(sender->sends.size(), 2u);
    ASSERT_EQ(reportsFor("x1").size(), 2u);
    EXPECT_EQ(reportsFor("x1")[1]["guid"].toString(), "G-x1");
}

TEST_F(NeverTwiceTest, ReclaimedTextsWhoseRowIsKnownGoFirstAndThoseNeverSeenLast) {
    // o1 went and was found; Messages did not answer for o4 and no row showed.
    sender->answer = [](const FakeMessagesSender::Send& send) {
        return send.handle.endsWith('4') ? timedOut() : taken();
    };
    database->sentText = [](const QString&, const QString& handle) -> std::optional<ChatMessage> {
        if (handle.endsWith('4')) return std::nullopt;
        return row("G" + handle, true);
    };
    launch({text("o1", "L-1", "+15550000001"), text("o4", "L-2", "+15550000004")});
    untilBatchDone();
    const std::size_t reportsBefore = peer.requestsTo(reportPathOf("o1")).size();

    std::map<QString, Instant> handedAt{{"+15550000001", ManualClock::startOfTests()},
                                        {"+15550000004", ManualClock::startOfTests()}};
    sender->answer = [&](const FakeMessagesSender::Send& send) {
        handedAt[send.handle] = clock->now();
        return taken();
    };
    database->sentText = [&](const QString&, const QString& handle) {
        return std::optional(row("G" + handle, true, 0, std::nullopt, handedAt.at(handle)));
    };
    launch({text("o4", "L-3", "+15550000004"), text("o2", "L-4", "+15550000002"),
            text("o1", "L-5", "+15550000001"), text("o3", "L-6", "+15550000003")});
    untilBatchDone();

    const QStringList secondLeases{"L-3", "L-4", "L-5", "L-6"};
    std::vector<std::string> reported;
    for (const auto& request : peer.requests()) {
        if (request.path.ends_with("/report") && secondLeases.contains(request.json()["leaseId"].toString()))
            reported.push_back(request.path);
    }
    EXPECT_EQ(reported,
              (std::vector{reportPathOf("o1"), reportPathOf("o2"), reportPathOf("o3"), reportPathOf("o4")}));
    EXPECT_EQ(peer.requestsTo(reportPathOf("o1")).size(), reportsBefore + 1);
    ASSERT_EQ(sender->sends.size(), 4u);  // o1 and o4 once each, then o2 and o3 in the server's order
    EXPECT_EQ(sender->sends[2].handle, "+15550000002");
    EXPECT_EQ(sender->sends[3].handle, "+15550000003");
}

TEST_F(NeverTwiceTest, StoppingMidBatchFinishesTheTextInHandAndHandsTheRestBack) {
    clock->setAutoAdvance(false);
    bool went = false;
    database->sentText = [&](const QString&, const QString&) { return row("G-1", went); };
    launch({text("s1", "L-s1"), text("s2", "L-s2"), text("s3", "L-s3")}, 20);
    // The first text is in its verification window, waiting for the next search.
    ASSERT_TRUE(runUntil([&] { return sender->sends.size() == 1 && clock->pendingSleeps() == 1; }));
    const std::size_t eventsBefore = events.size();

    agent->stop();
    went = true;
    clock->advance(seconds(2));
    ASSERT_TRUE(runUntil([&] { return agent.use_count() == 1; }));  // stopped: the loop has left

    EXPECT_EQ(sender->sends.size(), 1u);
    ASSERT_EQ(reportsFor("s1").size(), 1u);
    EXPECT_EQ(reportsFor("s1")[0]["outcome"].toString(), "sent");
    for (const QString id : {"s2", "s3"}) {
        ASSERT_EQ(reportsFor(id).size(), 1u) << id.toStdString();
        EXPECT_EQ(reportsFor(id)[0]["outcome"].toString(), "returned");
    }
    EXPECT_EQ(events.size(), eventsBefore);  // a stopped Agent tells nothing
    EXPECT_FALSE(agent->busy());
    EXPECT_EQ(checkIns(), 1u);
}

TEST_F(NeverTwiceTest, OwedReportsAndTheDeliveryWatchCarryOverToTheNextLaunch) {
    clock->setAutoAdvance(false);
    database->sentText = [](const QString&, const QString&) { return row("G-1", true); };
    peer.answerOnce(reportPathOf("w1"), {503, "", "text/plain"});
    launch({text("w1", "L-w1")});
    ASSERT_TRUE(runUntil([&] { return reportsFor("w1").size() == 1 && clock->pendingSleeps() == 1; }));

    database->deliveredSet = {"G-1"};
    launch({});
    ASSERT_TRUE(runUntil([&] { return checkIns() == 2; }));

    const auto reports = reportsFor("w1");
    ASSERT_EQ(reports.size(), 2u);  // owed by the last launch, posted before this one's check-in
    EXPECT_EQ(reports[1], reports[0]);
    EXPECT_EQ(peer.requestsTo(checkInPath).back().json()["delivered"], QJsonValue(QJsonArray{"G-1"}));
    EXPECT_EQ(sender->sends.size(), 1u);
}

// Rows in a real Messages database, written as Messages would when it takes a text.
class NeverTwiceOnDiskTest : public NeverTwiceTest {
protected:
    void SetUp() override {
        NeverTwiceTest::SetUp();
        databaseFile = home.filePath("chat.db");
        auto opened = ChatDbBuilder::open(databaseFile);
        ASSERT_TRUE(opened);
        db.emplace(std::move(*opened));
    }

    // A row Messages wrote for a text to `handle` (as Messages keeps it), dated `at`.
    qint64 addRow(const QString& guid, const QString& handle, const QString& words, Instant at,
                  bool sent = true, qint64 error = 0) {
        const qint64 handleId = db->handleFor(handle);
        const qint64 seconds =
            std::chrono::duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
        return db->addMessage({.guid = guid,
                               .text = words,
                               .date = ChatDbBuilder::nanosecondsSince2001(seconds),
                               .fromMe = true,
                               .sent = sent,
                               .error = error,
                               .handleId = handleId},
                              {db->chatFor(handle, handleId)});
    }

    QTemporaryDir home;
    std::optional<ChatDbBuilder> db;
};

TEST_F(NeverTwiceOnDiskTest, AnIdenticalTextCloseByIsNeverTakenForThisOne) {
    const QString words = "Please send your pay stubs";
    // The same words went to the same client three seconds before this send began.
    addRow("G-before", "+15550001111", words, clock->now() - seconds(3));
    sender->answer = [](const FakeMessagesSender::Send&) { return timedOut(); };
    launch({text("d1", "L-d1", "+15550001111", words)});
    untilBatchDone();
    EXPECT_TRUE(reportsFor("d1").empty());  // no row of its own yet: nothing to report

    // Another text with the same words goes; then the first is handed out again. The row the
    // other one took is not this one's, and neither is the one before its hand-over; Messages
    // may have taken it all the same, so it is not sent again.
    int rows = 0;
    sender->answer = [&](const FakeMessagesSender::Send& send) {
        addRow(QStringLiteral("G-%1").arg(++rows), send.handle, send.what, clock->now());
        return taken();
    };
    launch({text("d2", "L-d2", "+15550001111", words)});
    untilBatchDone();
    ASSERT_EQ(reportsFor("d2").size(), 1u);
    EXPECT_EQ(reportsFor("d2")[0]["guid"].toString(), "G-1");

    launch({text("d1", "L-d1b", "+15550001111", words)});
    untilBatchDone();
    EXPECT_EQ(sender->sends.size(), 2u);
    ASSERT_EQ(reportsFor("d1").size(), 1u);
    EXPECT_EQ(reportsFor("d1")[0]["outcome"].toString(), "failed");
    EXPECT_EQ(reportsFor("d1")[0]["reason"].toString(), TextRoad::mayHaveSent);
}

// Messages keeps a phone number in E.164, made with the Mac's region; an e-mail address and a
// short code as written, whatever their case.
TEST_F(NeverTwiceOnDiskTest, ARowIsFoundUnderTheHandleAsMessagesKeepsItForTheMacsRegion) {
    struct Case {
        const char* region;
        QString claimed;
        QString kept;
        std::optional<QString> decoy;  // a handle a wrong reading of the number would give
    };
    const Case cases[] = {
        {"GB", "07700 900123", "+447700900123", std::nullopt},
        {"AU", "0412 345 678", "+61412345678", QStringLiteral("+10412345678")},
        {"US", "(555) 000-1212", "+15550001212", std::nullopt},
        {"US", "Kim.Lee@Example.COM", "kim.lee@example.com", std::nullopt},
        {"US", "24273", "24273", std::nullopt},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.claimed.toStdString());
        const QString id = QStringLiteral("h%1").arg(++round);
        const QString words = QStringLiteral("Your appraisal is in %1").arg(round);
        region = QString::fromLatin1(c.region);
        sender->answer = [&](const FakeMessagesSender::Send& send) {
            if (c.decoy) addRow("G-decoy-" + id, *c.decoy, send.what, clock->now());
            addRow("G-" + id, c.kept, send.what, clock->now());
            return taken();
        };
        launch({text(id, "L-" + id, c.claimed, words)});
        untilBatchDone();
        ASSERT_EQ(reportsFor(id).size(), 1u);
        EXPECT_EQ(reportsFor(id)[0]["guid"].toString(), "G-" + id);
    }
}

// The row of a text Messages took comes whenever Messages writes it, dated by the Mac's clock.
TEST_F(NeverTwiceOnDiskTest, AReclaimedTextFindsItsRowHoweverLateAndWhateverTheClockSays) {
    struct Case {
        const char* name;
        std::chrono::minutes rowLate;     // after the hand-over, on the steady timeline
        std::chrono::minutes clockMoved;  // the Mac's clock moved by, before the row is written
    };
    const Case cases[] = {
        {"a row 9 minutes late", std::chrono::minutes(9), std::chrono::minutes(0)},
        {"the clock stepped back an hour", std::chrono::minutes(1), std::chrono::minutes(-60)},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = QStringLiteral("k%1").arg(++round);
        const QString words = QStringLiteral("Closing moved to Thursday %1").arg(round);
        sender->sends.clear();
        sender->answer = [](const FakeMessagesSender::Send&) { return taken(); };
        launch({text(id, "L-1" + id, "+15550001111", words)});
        untilBatchDone();
        ASSERT_TRUE(reportsFor(id).empty());
        const Instant handedAt = ledger->entry(id).value()->handedAt;

        clock->setNow(handedAt + c.rowLate + c.clockMoved);
        addRow("G-" + id, "+15550001111", words, clock->now());
        launch({text(id, "L-2" + id, "+15550001111", words)});
        untilBatchDone();
        EXPECT_EQ(sender->sends.size(), 1u);
        ASSERT_EQ(reportsFor(id).size(), 1u);
        EXPECT_EQ(reportsFor(id)[0]["guid"].toString(), "G-" + id);
    }
}

// Identical words to one client: A's row comes late, as an error, after B's row. Each text ends
// with its own row, whichever is looked up first.
TEST_F(NeverTwiceOnDiskTest, TheLateErrorRowOfOneIdenticalTextNeverTakesTheOthersRow) {
    struct Case {
        const char* name;
        bool bLookedUpFirst;
    };
    const Case cases[] = {{"B looked up first", true}, {"A looked up first", false}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++round;
        const QString handle = QStringLiteral("+1555000%1").arg(3000 + round);
        const QString words = QStringLiteral("Sign the disclosure today");
        const QString a = QStringLiteral("a%1").arg(round), b = QStringLiteral("b%1").arg(round);
        sender->sends.clear();
        // A goes first; its row does not come in its window.
        sender->answer = [](const FakeMessagesSender::Send&) { return taken(); };
        launch({text(a, "L-1" + a, handle, words)});
        untilBatchDone();
        // B goes; its row comes pending within its window, so nothing is said of it yet.
        qint64 bRow = 0;
        sender->answer = [&](const FakeMessagesSender::Send& send) {
            bRow = addRow("G-B" + b, handle, send.what, clock->now(), false);
            return taken();
        };
        launch({text(b, "L-1" + b, handle, words)});
        untilBatchDone();
        ASSERT_TRUE(reportsFor(a).empty());
        ASSERT_TRUE(reportsFor(b).empty());
        // B's row goes; then A's row is written at last, with an error.
        db->setSentAndDelivered(bRow, true, false);
        addRow("G-A" + a, handle, words, clock->now(), false, 22);

        const QJsonArray both =
            c.bLookedUpFirst
                ? QJsonArray{text(b, "L-2" + b, handle, words), text(a, "L-2" + a, handle, words)}
                : QJsonArray{text(a, "L-2" + a, handle, words), text(b, "L-2" + b, handle, words)};
        launch(both);
        untilBatchDone();
        EXPECT_EQ(sender->sends.size(), 2u);
        ASSERT_EQ(reportsFor(a).size(), 1u);
        ASSERT_EQ(reportsFor(b).size(), 1u);
        EXPECT_EQ(reportsFor(a)[0]["outcome"].toString(), "not-imessage");
        EXPECT_EQ(reportsFor(b)[0]["outcome"].toString(), "sent");
        EXPECT_EQ(reportsFor(b)[0]["guid"].toString(), "G-B" + b);
    }
}

}  // namespace
