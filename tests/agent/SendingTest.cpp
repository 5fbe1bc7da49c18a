#include "AgentFixture.h"
#include "UnwritableLedger.h"
#include "agent/TextRoad.h"

namespace {

// The lease id is always "L-" plus the text's id, which lets the tests work out the lease a report
// must carry.
QJsonObject textJson(const QString& id, const QString& number, const QString& service = "imessage",
                     const QString& words = "Your loan is approved") {
    return QJsonObject{
        {"id", id}, {"number", number}, {"words", words}, {"service", service}, {"leaseId", "L-" + id}};
}

// One batch through a loop whose clock moves on by every sleep: the check-in says `ready`,
// the claim hands out `texts`, and every report is answered plainly.
class SendingTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        clock->setAutoAdvance(true);
    }

    // The agent starts last, once its answers are in place. The check-in and the claim are
    // answered this way once, so later check-ins bring no second batch. A test that wants another
    // answer to a report must script it after this call, since every text's report path is given a
    // plain one here.
    void sendBatch(const QJsonArray& texts, qint64 paceSeconds = 0) {
        peer.answerOnce(checkInPath,
                        FakeQuilloPeer::data(with(
                            readyAnswer(static_cast<int>(texts.size())),
                            {{"limits", QJsonObject{{"dailyLimit", 100}, {"paceSeconds", paceSeconds}}}})));
        peer.answerOnce(claimPath, FakeQuilloPeer::data({{"texts", texts}}));
        for (const QJsonValue& text : texts) {
            peer.answer(path(text.toObject()["id"].toString()), FakeQuilloPeer::data({{"state", "ok"}}));
        }
        makeAgent()->start();
    }

    static std::string path(const QString& id) { return "/api/mac/texts/" + id.toStdString() + "/report"; }

    // The first report posted for the text, once it has come.
    std::optional<QJsonObject> reportFor(const QString& id) {
        // Gives nothing when the wait runs out, so a missing report fails the caller's assertion
        // instead of hanging the test.
        if (!runUntil([&] { return !peer.requestsTo(path(id)).empty(); })) return std::nullopt;
        return peer.requestsTo(path(id)).front().json();
    }

    // Runs until the check-ins after the batch show the loop has gone past it.
    void untilBatchDone() {
        // Two more, because right after sendBatch() the count can still leave out the batch's own
        // check-in. That one would be the first to arrive; only the next shows that the loop has
        // left the batch.
        const std::size_t after = checkIns() + 2;
        EXPECT_TRUE(runUntil([&] { return checkIns() >= after; }));
    }
};

// Such a text could never be found in the database, so it would be sent again at every lease.
TEST_F(SendingTest, TextsMessagesCannotTakeUnchangedFailWithoutReachingIt) {
    // A sent row is on offer for any text, so the failures below cannot come from a search that
    // found nothing.
    database->sentText = [](const QString&, const QString&) { return row("G-ok", true); };
    // Written by hand: the server's JSON may escape what no UTF-8 can carry.
    const std::string claimed = R"({"data":{"texts":[
        {"id":"s1","number":"+15550000001","words":"Lone \ud800 surrogate","service":"imessage","leaseId":"L-s1"},
        {"id":"s2","number":"+15550000002","words":"Cut\u0000here","service":"imessage","leaseId":"L-s2"},
        {"id":"s3","number":"+1555\u00000000003","words":"Fine words","service":"imessage","leaseId":"L-s3"},
        {"id":"s4","number":"+15550000004","words":"Low \udc00 alone","service":"imessage","leaseId":"L-s4"},
        {"id":"ok","number":"+15550000005","words":"Fine words \ud83d\ude00","service":"imessage","leaseId":"L-ok"}]}})";
    peer.answerOnce(checkInPath, FakeQuilloPeer::data(readyAnswer(5)));
    // The bad texts cover a lone high surrogate, a null character in the words, a null character
    // in the number and a lone low surrogate. The last text holds a proper surrogate pair, which
    // must still go through.
    peer.answerOnce(claimPath, FakeQuilloPeer::json(200, claimed));
    for (const char* id : {"s1", "s2", "s3", "s4", "ok"})
        peer.answer(path(id), FakeQuilloPeer::data({{"state", "ok"}}));
    makeAgent()->start();
    ASSERT_TRUE(reportFor("ok"));
    for (const char* id : {"s1", "s2", "s3", "s4"}) {
        SCOPED_TRACE(id);
        auto report = reportFor(id);
        ASSERT_TRUE(report);
        // The time is left out so that the rest can be compared as a whole, where an unexpected
        // extra key would fail too.
        report->remove("at");
        EXPECT_EQ(*report, (QJsonObject{{"leaseId", QStringLiteral("L-") + id},
                                        {"outcome", "failed"},
                                        {"reason", "The text has characters Messages can't send."}}));
    }
    // The one send is the good text; the other four were reported without being handed over.
    ASSERT_EQ(sender->sends.size(), 1u);
    EXPECT_EQ(sender->sends[0].handle, "+15550000005");
}

// One text this version cannot read holds back none of the others: it is reported failed with
// the field that did not read, a text that cannot even be named is left out, the rest go.
TEST_F(SendingTest, AnUnreadableTextFailsAloneAndTheOthersGo) {
    database->sentText = [](const QString&, const QString&) { return row("G-ok", true); };
    QJsonObject unnamed = textJson("x", "+15550000003");
    unnamed.remove("leaseId");
    sendBatch(QJsonArray{textJson("rcs", "+15550000001", "rcs"), unnamed, textJson("ok", "+15550000002")});
    const auto good = reportFor("ok");
    ASSERT_TRUE(good);
    EXPECT_EQ((*good)["outcome"].toString(), "sent");
    auto failed = reportFor("rcs");
    ASSERT_TRUE(failed);
    failed->remove("at");
    EXPECT_EQ(*failed, (QJsonObject{{"leaseId", "L-rcs"},
                                    {"outcome", "failed"},
                                    {"reason", "Wickly couldn't read this text (service)."}}));
    ASSERT_EQ(sender->sends.size(), 1u);
    EXPECT_EQ(sender->sends[0].handle, "+15550000002");
    EXPECT_TRUE(peer.requestsTo(path("x")).empty());
}

// The disk fills while a batch is sent: the text whose record cannot be written goes back, the
// rest of the batch with it, and the owner hears why at once, not a tick later.
TEST_F(SendingTest, ALedgerThatFillsUpMidBatchHandsTheRestBack) {
    clock->setAutoAdvance(false);
    database->sentText = [](const QString&, const QString&) { return row("G-1", true); };
    const auto full = std::make_shared<bool>(false);
    ledger = std::make_shared<UnwritableLedger>(ledger, full);
    sender->hold = std::make_shared<Wakeup>();
    sendBatch(QJsonArray{textJson("a", "+15550000001"), textJson("b", "+15550000002"),
                         textJson("c", "+15550000003")});
    ASSERT_TRUE(runUntil([&] { return sender->sends.size() == 1; }));
    *full = true;
    sender->hold->wake(true);
    for (const char* id : {"b", "c"}) {
        const auto report = reportFor(id);
        ASSERT_TRUE(report) << id;
        EXPECT_EQ((*report)["outcome"].toString(), "returned") << id;
    }
    EXPECT_EQ(sender->sends.size(), 1u);
    EXPECT_EQ(checkIns(), 1u);  // all of it within the one tick
    std::vector<std::optional<QString>> problems;
    for (const AgentEvent& event : events) {
        if (event.kind == AgentEvent::Kind::records) problems.push_back(event.recordsProblem);
    }
    EXPECT_EQ(problems, (std::vector<std::optional<QString>>{"database or disk is full"}));
}

// A Messages that did not answer in time may not answer the next text either: the texts it
// would be handed go back at once rather than spend their leases behind it. A text that is only
// looked for in its database goes on. The text that timed out is looked up when it comes back,
// never sent again.
TEST_F(SendingTest, ATimeOutHandsBackTheRestOfTheBatchThatMessagesWouldBeHanded) {
    sender->answer = [](const FakeMessagesSender::Send& send) -> Result<void, MessagesError> {
        if (send.handle == "+15550000001") return std::unexpected(MessagesError{-1712, "timed out"});
        return {};
    };
    // "d" was handed over at an earlier claim, and Messages took it; its row shows now.
    LedgerEntry earlier;
    earlier.textId = "d";
    earlier.leaseId = "L-earlier";
    earlier.handle = "+15550000004";
    earlier.wordsDigest = TextRoad::digest("Your loan is approved");
    earlier.sendStart = earlier.handedAt = clock->now() - hours(1);
    earlier.answer = HandOverAnswer::accepted;
    ASSERT_TRUE(ledger->recordHandOver(earlier));
    database->sentText = [](const QString&, const QString& handle) -> std::optional<ChatMessage> {
        if (handle == "+15550000004") return row("G-d", true);
        return std::nullopt;
    };
    sendBatch({textJson("a", "+15550000001"), textJson("b", "+15550000002"), textJson("c", "+15550000003"),
               textJson("d", "+15550000004")});
    for (const char* id : {"b", "c"}) {
        const auto report = reportFor(id);
        ASSERT_TRUE(report) << id;
        EXPECT_EQ((*report)["outcome"].toString(), "returned") << id;
    }
    const auto lookedUp = reportFor("d");
    ASSERT_TRUE(lookedUp);
    EXPECT_EQ((*lookedUp)["guid"].toString(), "G-d");
    EXPECT_EQ(sender->sends.size(), 1u);
    EXPECT_TRUE(peer.requestsTo(path("a")).empty());
}

// One slow handle is not a stuck Messages; time-outs on two different handles in a row are, and
// the next claim waits 1, 2, 4 ... minutes. A text Messages takes ends the waits.
TEST_F(SendingTest, TimeOutsOnTwoHandlesInARowHoldTheNextClaimLongerEachTime) {
    // One text a claim; Messages times out on every handle but the fifth.
    const QStringList handles{"+15550000001", "+15550000001", "+15550000002", "+15550000003",
                              "+15550000005", "+15550000006", "+15550000007"};
    std::atomic<int> claimed = 0;
    peer.answer(checkInPath, FakeQuilloPeer::data(with(readyAnswer(1), {{"checkInSeconds", 5}})));
    peer.answerWith(claimPath, [&](const FakeQuilloPeer::Request&) {
        const int next = claimed++;
        if (next >= handles.size()) return FakeQuilloPeer::data({{"texts", QJsonArray{}}});
        const QString id = QStringLiteral("s%1").arg(next);
        return FakeQuilloPeer::data({{"texts", QJsonArray{textJson(id, handles[next])}}});
    });
    for (int i = 0; i < handles.size(); ++i)
        peer.answer(path(QStringLiteral("s%1").arg(i)), FakeQuilloPeer::data({{"state", "ok"}}));
    std::vector<AgentClock::Monotonic> sentAt;
    sender->answer = [&](const FakeMessagesSender::Send& send) -> Result<void, MessagesError> {
        sentAt.push_back(clock->monotonic());
        if (send.handle == "+15550000005") return {};
        return std::unexpected(MessagesError{-1712, "timed out"});
    };
    database->sentText = [&](const QString&, const QString& handle) -> std::optional<ChatMessage> {
        if (handle == "+15550000005") return row("G-5", true);
        return std::nullopt;
    };
    // When the panel is told claims wait until, in seconds from the start.
    const auto waits = [&] {
        std::vector<std::optional<seconds>> told;
        for (const AgentEvent& event : events) {
            if (event.kind != AgentEvent::Kind::messagesWaiting) continue;
            const auto at = event.messagesRetryAt;
            told.push_back(at ? std::optional(duration_cast<seconds>(*at - ManualClock::startOfTests()))
                              : std::nullopt);
        }
        return told;
    };
    makeAgent()->start();
    // A wait, its end, a longer one, its end, and after the send that ended them, a wait again.
    ASSERT_TRUE(runUntil([&] { return waits().size() == 5; }));
    ASSERT_EQ(sentAt.size(), std::size_t(handles.size()));
    EXPECT_FALSE(waits()[1] || waits()[3]);
    // Each text's road takes its 30-second window, and each tick begins 5 seconds after the last.
    const auto gap = [&](std::size_t from) {
        return duration_cast<seconds>(sentAt[from + 1] - sentAt[from]);
    };
    EXPECT_LT(gap(0), minutes(1)) << "the same handle twice is one slow handle";
    EXPECT_LT(gap(1), minutes(1));
    EXPECT_GE(gap(2) - seconds(30), minutes(1));
    EXPECT_LT(gap(2) - seconds(30), minutes(1) + seconds(10));
    EXPECT_GE(gap(3) - seconds(30), minutes(2));
    EXPECT_LT(gap(3) - seconds(30), minutes(2) + seconds(10));
    EXPECT_LT(gap(4), minutes(1)) << "a text Messages took ends the waits";
    EXPECT_LT(gap(5), minutes(1));
    // The last wait begins once the last text's window is over, and starts again at a minute.
    const seconds lastRoadEnd =
        duration_cast<seconds>(sentAt[6].time_since_epoch()) + TextRoad::verificationWindow;
    EXPECT_EQ(*waits()[4] - lastRoadEnd, minutes(1));
}

// The longest wait is a quarter of an hour.
TEST_F(SendingTest, MessagesWaitsDoubleUpToAQuarterOfAnHour) {
    std::atomic<int> claimed = 0;
    peer.answer(checkInPath, FakeQuilloPeer::data(with(readyAnswer(1), {{"checkInSeconds", 300}})));
    peer.answerWith(claimPath, [&](const FakeQuilloPeer::Request&) {
        const QString id = QStringLiteral("q%1").arg(claimed++);
        return FakeQuilloPeer::data(
            {{"texts", QJsonArray{textJson(id, QStringLiteral("+1555000%1").arg(1000 + claimed))}}});
    });
    for (int i = 0; i < 10; ++i)
        peer.answer(path(QStringLiteral("q%1").arg(i)), FakeQuilloPeer::data({{"state", "ok"}}));
    sender->answer = [](const FakeMessagesSender::Send&) -> Result<void, MessagesError> {
        return std::unexpected(MessagesError{-1712, "timed out"});
    };
    std::vector<minutes> waits;
    makeAgent()->setEvents([&](AgentEvent event) -> QCoro::Task<void> {
        if (event.kind == AgentEvent::Kind::messagesWaiting && event.messagesRetryAt)
            waits.push_back(duration_cast<minutes>(*event.messagesRetryAt - clock->now()));
        co_return;
    });
    agent->start();
    ASSERT_TRUE(runUntil([&] { return waits.size() >= 6; }));
    EXPECT_EQ(waits, (std::vector<minutes>{minutes(1), minutes(2), minutes(4), minutes(8), minutes(15),
                                           minutes(15)}));
}

// The Mac's clock set back an hour in the middle of a text's window neither stretches the window
// nor holds the next check-in back.
TEST_F(SendingTest, AClockSetBackMidWindowHoldsNothingBack) {
    std::optional<AgentClock::Monotonic> handedAt;
    sender->answer = [&](const FakeMessagesSender::Send&) -> Result<void, MessagesError> {
        handedAt = clock->monotonic();
        return {};
    };
    int searches = 0;
    database->sentText = [&](const QString&, const QString&) -> std::optional<ChatMessage> {
        if (++searches == 3) clock->setNow(clock->now() - hours(1));
        return std::nullopt;
    };
    std::vector<AgentClock::Monotonic> answered;
    sendBatch({textJson("b1", "+15550000001")});
    agent->setEvents([&](AgentEvent event) -> QCoro::Task<void> {
        if (event.kind == AgentEvent::Kind::answered) answered.push_back(clock->monotonic());
        co_return;
    });
    ASSERT_TRUE(runUntil([&] { return answered.size() >= 2; }));
    ASSERT_TRUE(handedAt);
    EXPECT_EQ(searches, 16);  // fifteen two-second polls after the first look
    // The loop's pause between ticks is 30 seconds here.
    EXPECT_LE(answered[1] - *handedAt, TextRoad::verificationWindow + seconds(30) + minutes(1));
}

// A row whose taking the ledger cannot keep (the disk filled up in the text's window) is not
// reported as the text's, or another identical text could be reported with it too: the text is
// reported once it comes back and the ledger keeps the row.
TEST_F(SendingTest, ARowTheLedgerCannotKeepAsTakenIsNotReportedYet) {
    const auto full = std::make_shared<bool>(false);
    ledger = std::make_shared<UnwritableLedger>(ledger, full);
    database->sentText = [&](const QString&, const QString&) {
        *full = true;
        return row("G-1", true);
    };
    sendBatch({textJson("a", "+15550000001")});
    untilBatchDone();
    EXPECT_TRUE(peer.requestsTo(path("a")).empty());
    agent->stop();
    ASSERT_TRUE(runUntil([&] { return agent.use_count() == 1; }));

    database->sentText = [](const QString&, const QString&) { return row("G-1", true); };
    *full = false;
    sendBatch({textJson("a", "+15550000001")});
    const auto report = reportFor("a");
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["guid"].toString(), "G-1");
    EXPECT_EQ(sender->sends.size(), 1u);
}

// Messages is given thirty seconds for a text's row, looked for every two seconds: a row that
// shows at 29 s is found, one at 31 s is left to the text's next claim.
TEST_F(SendingTest, TheRowIsLookedForEveryTwoSecondsForThirtySeconds) {
    struct Case {
        const char* id;
        seconds rowAfter;
        bool found;
    };
    // Both rounds sleep fifteen times for two seconds, which is 30 s. The row due at 29 s is
    // missed by the search at 28 s and found by the one at 30 s; the row due at 31 s is not there
    // yet at that last search.
    for (const Case& c : {Case{"w29", seconds(29), true}, Case{"w31", seconds(31), false}}) {
        SCOPED_TRACE(c.id);
        Instant handedAt;
        sender->answer = [&](const FakeMessagesSender::Send&) -> Result<void, MessagesError> {
            // The window is measured from the hand-over, so the row's delay must start here and
            // not when the batch is set up.
            handedAt = clock->now();
            return {};
        };
        database->sentText = [&](const QString&, const QString&) -> std::optional<ChatMessage> {
            if (clock->now() - handedAt >= c.rowAfter) return row("G-w", true, 0, std::nullopt, handedAt);
            return std::nullopt;
        };
        // The clock keeps its list of sleeps across rounds, so each round counts only those added
        // after this point.
        const std::size_t sleptBefore = clock->sleeps().size();
        sendBatch({textJson(c.id, "+15550000001")});
        untilBatchDone();
        // The fakes hold references to this round's locals, and the next round starts another
        // agent. Waiting until the fixture holds the last reference makes sure the old loop is
        // over before either matters.
        agent->stop();
        ASSERT_TRUE(runUntil([&] { return agent.use_count() == 1; }));

        const std::vector<milliseconds> slept(clock->sleeps().begin() + static_cast<long>(sleptBefore),
                                              clock->sleeps().end());
        EXPECT_EQ(std::count(slept.begin(), slept.end(), milliseconds(2000)), 15);
        const auto reports = peer.requestsTo(path(c.id));
        // When the row never shows, the loop reports nothing at all, not a failure: the text may
        // still have gone.
        ASSERT_EQ(reports.size(), c.found ? 1u : 0u);
        if (c.found) {
            EXPECT_EQ(reports[0].json()["guid"].toString(), "G-w");
        }
    }
}

// The search for a text's row takes only rows Messages added after the hand-over, whatever their
// date says: an older identical text to the same handle is never the text's row, however close
// its date, and a row added after the hand-over is, though the Mac's clock dated it an hour back
// (the clock was stepped back in between).
TEST_F(SendingTest, OnlyRowsAddedAfterTheHandOverAreTheTextsWhateverTheirDate) {
    struct Case {
        const char* id;
        qint64 rowId;
        seconds datedBeforeTheSend;
        bool counted;
    };
    const Case cases[] = {
        {"older-dated-a-minute-before", 90, seconds(60), false},
        {"older-dated-just-before", 90, seconds(3), false},
        {"added-dated-an-hour-before", 101, seconds(3600), true},
        {"added-dated-at-the-send", 101, seconds(0), true},
    };
    database->lastRow = 100;  // the newest row when each text is handed over
    std::map<QString, Instant> handedAt;
    sender->answer = [&](const FakeMessagesSender::Send& send) -> Result<void, MessagesError> {
        handedAt[send.handle] = clock->now();
        return {};
    };
    QJsonArray texts;
    for (std::size_t i = 0; i < std::size(cases); ++i)
        texts.append(textJson(cases[i].id, QStringLiteral("+1555000000%1").arg(i), "imessage", "Same words"));
    database->sentText = [&](const QString&, const QString& handle) {
        const Case& c = cases[handle.right(1).toInt()];
        ChatMessage found = row(QStringLiteral("G-") + c.id, true, 0, SendService::imessage,
                                handedAt.at(handle) - c.datedBeforeTheSend);
        found.rowId = c.rowId;
        return std::optional(found);
    };
    sendBatch(texts);
    untilBatchDone();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto reports = peer.requestsTo(path(c.id));
        ASSERT_EQ(reports.size(), c.counted ? 1u : 0u);
        if (c.counted) {
            EXPECT_EQ(reports[0].json()["guid"].toString(), QStringLiteral("G-") + c.id);
        }
    }
    EXPECT_EQ(sender->sends.size(), std::size(cases));
}

// Messages took the text; the database then cannot be read. Messages' word is all there is:
// the text is reported sent, without a row, and never handed over again.
TEST_F(SendingTest, AFailedSearchAfterMessagesTookTheTextReportsItSentUnconfirmed) {
    sender->answer = [&](const FakeMessagesSender::Send&) -> Result<void, MessagesError> {
        // Set during the send, so that reads made before the hand-over still work and only the
        // search afterwards fails.
        database->failReads = true;
        return {};
    };
    sendBatch({textJson("u1", "+15550000001")});
    const auto report = reportFor("u1");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->value("outcome").toString(), "sent");
    // A missing guid is what marks the report as unconfirmed.
    EXPECT_FALSE(report->contains("guid"));
    // Goes on past the batch, so that a second hand-over would have had time to show.
    untilBatchDone();
    EXPECT_EQ(sender->sends.size(), 1u);
}

// A read that fails for a moment (the database locked) is tried again at the next poll: the row
// that then shows an error decides, not Messages' word.
TEST_F(SendingTest, AReadThatFailsOnTheFirstPollIsTriedAgain) {
    sender->answer = [&](const FakeMessagesSender::Send&) -> Result<void, MessagesError> {
        database->failingSearches = 1;
        return {};
    };
    database->sentText = [](const QString&, const QString&) { return std::optional(row("G-e", false, 22)); };
    sendBatch({textJson("e1", "+15550000001")});
    const auto report = reportFor("e1");
    ASSERT_TRUE(report);
    EXPECT_EQ(report->value("outcome").toString(), "not-imessage");
    EXPECT_EQ(database->failingSearches, 0);
}

TEST_F(SendingTest, ATextFoundSentOnTheThirdSearchIsReportedWithItsRow) {
    std::atomic<int> searches = 0;
    database->sentText = [&](const QString&, const QString&) -> std::optional<ChatMessage> {
        ++searches;
        // A row that exists but is not sent yet does not end the search.
        if (searches < 3) return row("G-1", false);
        return row("G-1", true, 0, SendService::sms);
    };
    sendBatch({textJson("t1", "+15550000001")});
    const auto report = reportFor("t1");
    ASSERT_TRUE(report);
    // The service is the row's, SMS, though the text asked for iMessage: the report says how the
    // text went, not how it was requested.
    EXPECT_EQ(*report, (QJsonObject{{"leaseId", "L-t1"},
                                    {"outcome", "sent"},
                                    {"guid", "G-1"},
                                    {"service", "sms"},
                                    {"at", "2025-03-04T15:06:07Z"}}));
    // The search stops at the first row that settles the matter.
    EXPECT_EQ(searches, 3);
    ASSERT_EQ(sender->sends.size(), 1u);
    EXPECT_EQ(sender->sends[0].handle, "+15550000001");
    EXPECT_EQ(sender->sends[0].service, SendService::imessage);
}

TEST_F(SendingTest, OutcomesFromTheDatabase) {
    struct Case {
        const char* number;
        const char* service;
        std::optional<MessagesError> sendError;
        std::optional<ChatMessage> found;
        std::optional<QJsonObject> report;  // none: nothing is reported
    };
    const QString waiting =
        "Messages on your Mac was still waiting for your iPhone to send it as a regular text. Delete it in "
        "Messages "
        "before you send it from your phone.";
    const std::vector<Case> cases = {
        {"+15550000001", "imessage", std::nullopt, row("G1", false, 22),
         QJsonObject{{"outcome", "not-imessage"}}},
        {"+15550000002", "sms", std::nullopt, row("G2", false, 0),
         QJsonObject{{"outcome", "failed"}, {"reason", waiting}, {"service", "sms"}}},
        {"+15550000003", "imessage", std::nullopt, row("G3", false, 0), std::nullopt},
        {"+15550000006", "sms", std::nullopt, row("G6", false, 4),
         QJsonObject{{"outcome", "failed"}, {"reason", "Messages couldn't send it as a regular text."}}},
        {"+15550000007", "imessage", MessagesError{-1728, "no participant"}, std::nullopt,
         QJsonObject{{"outcome", "failed"}, {"reason", "Messages has no account for this kind of text."}}},
        {"+15550000008", "imessage", std::nullopt, std::nullopt, std::nullopt},
        // Sent, whatever its error column says.
        {"+15550000009", "imessage", std::nullopt, row("G9", true, 4),
         QJsonObject{{"outcome", "sent"}, {"guid", "G9"}, {"service", "imessage"}}},
        // Messages did not answer in time: its row decides, and without one nothing is said yet.
        {"+15550000004", "imessage", MessagesError{-1712, "timed out"}, std::nullopt, std::nullopt},
        {"+15550000005", "imessage", MessagesError{-1712, "timed out"}, row("G5", true),
         QJsonObject{{"outcome", "sent"}, {"guid", "G5"}, {"service", "imessage"}}},
    };
    // Each row is dated when its text was handed over: later texts wait for earlier ones' windows.
    std::map<QString, Instant> handedAt;
    database->sentText = [&](const QString&, const QString& handle) {
        for (const Case& c : cases) {
            if (handle != c.number) continue;
            std::optional<ChatMessage> found = c.found;
            if (found) found->date = handedAt.at(handle);
            return found;
        }
        return std::optional<ChatMessage>{};
    };
    sender->answer = [&](const FakeMessagesSender::Send& send) -> Result<void, MessagesError> {
        handedAt[send.handle] = clock->now();
        for (const Case& c : cases) {
            if (send.handle == c.number && c.sendError) return std::unexpected(*c.sendError);
        }
        return std::expected<void, MessagesError>{};
    };
    // A Messages that did not answer in time hands the rest of its batch back: such a text goes alone.
    const auto timesOut = [](const Case& c) { return c.sendError && c.sendError->number == -1712; };
    std::vector<QJsonArray> batches(1);
    for (const Case& c : cases) {
        if (timesOut(c)) batches.emplace_back();
        (timesOut(c) ? batches.back() : batches.front())
            .append(textJson(QString(c.number).right(1), c.number, c.service));
    }
    for (const QJsonArray& batch : batches) {
        sendBatch(batch);
        untilBatchDone();
        agent->stop();
        ASSERT_TRUE(runUntil([&] { return agent.use_count() == 1; }));
    }
    for (const Case& c : cases) {
        const auto posted = peer.requestsTo(path(QString(c.number).right(1)));
        ASSERT_EQ(posted.empty(), !c.report) << c.number;
        if (!c.report) continue;
        QJsonObject report = posted.front().json();
        EXPECT_EQ(report.take("leaseId").toString(), "L-" + QString(c.number).right(1));
        EXPECT_TRUE(report.take("at").isString());
        EXPECT_EQ(report, *c.report) << c.number;
    }
}

TEST_F(SendingTest, AHeldAnswerHandsBackTheRestOfTheBatch) {
    database->sentText = [](const QString&, const QString& handle) { return row("G" + handle, true); };
    QJsonArray texts;
    for (int i = 1; i <= 5; ++i)
        texts.append(textJson(QStringLiteral("h%1").arg(i), QStringLiteral("+1555000000%1").arg(i)));
    sendBatch(texts);
    // Must follow sendBatch(), which gives h2 a plain answer that this one replaces. The held
    // answer comes back to the report of h2, when that text has already gone.
    peer.answer(path("h2"), FakeQuilloPeer::data({{"held", true}}));
    ASSERT_TRUE(reportFor("h5"));
    untilBatchDone();
    // h1 and h2 were sent before the hold was known; h3, h4 and h5 never reach Messages.
    EXPECT_EQ(sender->sends.size(), 2u);
    const QJsonObject third = *reportFor("h3");
    EXPECT_EQ(third["outcome"].toString(), "returned");
    // A returned text carries no reason and no guid, only its lease, the outcome and the time.
    EXPECT_EQ(third.keys(), (QStringList{"at", "leaseId", "outcome"}));
    // The rest of the batch is handed back under one time stamp, not one for each report.
    EXPECT_EQ(reportFor("h4")->value("at"), third["at"]);
    EXPECT_EQ(reportFor("h5")->value("at"), third["at"]);
}

TEST_F(SendingTest, ThePaceCountsFromTheStartOfTheLastSendToTheMillisecond) {
    databaseOpens = false;
    struct Case {
        qint64 pace;
        std::function<void()> duringFirstSend;
        std::optional<milliseconds> wait;
    };
    const Case cases[] = {
        {20, [&] { clock->advance(microseconds(12'345'600)); }, milliseconds(7'655)},
        {20, [&] { clock->advance(seconds(25)); }, std::nullopt},
        // The pace is kept on the monotonic clock: no setting of the Mac's clock shortens it.
        {20, [&] { clock->setNow(clock->now() - seconds(10)); }, milliseconds(20'000)},
        {20, [&] { clock->setNow(clock->now() + hours(1)); }, milliseconds(20'000)},
        {-5, [] {}, std::nullopt},
        {1'000'000'000'000, [] {}, milliseconds(86'400'000)},  // a day at most
    };
    int round = 0;
    for (const Case& c : cases) {
        const QString first = QStringLiteral("p1-%1").arg(round),
                      second = QStringLiteral("p2-%1").arg(++round);
        clock = std::make_shared<ManualClock>();
        // Each round is a Mac of its own: no earlier send to keep the pace of.
        ledger = openLedger(QStringLiteral(":memory:"));
        sender->sends.clear();
        sender->answer = [&](const FakeMessagesSender::Send&) -> Result<void, MessagesError> {
            if (sender->sends.size() == 1) c.duringFirstSend();
            return std::expected<void, MessagesError>{};
        };
        sendBatch({textJson(first, "+15550000001"), textJson(second, "+15550000002")}, c.pace);
        ASSERT_TRUE(reportFor(second));
        agent->stop();
        EXPECT_TRUE(runUntil([&] { return agent.use_count() == 1; }));
        // The loop's own pauses are 30 seconds; any other sleep is the pace.
        std::vector<milliseconds> paces;
        for (const auto sleep : clock->sleeps()) {
            if (sleep != seconds(30)) paces.push_back(sleep);
        }
        EXPECT_EQ(paces, c.wait ? std::vector{*c.wait} : std::vector<milliseconds>{}) << c.pace;
    }
}

TEST_F(SendingTest, AutoServiceFollowsTheHandlesLastService) {
    database->sentText = [](const QString&, const QString&) { return row("G", true); };
    database->lastUsedService = SendService::sms;
    // The database's last service is SMS for any handle, so a3 going by iMessage shows that a
    // service named in the text is not overridden.
    sendBatch({textJson("a1", "+15550000001", "auto"), textJson("a2", "+15550000002", "sms"),
               textJson("a3", "+15550000003", "imessage")});
    ASSERT_TRUE(reportFor("a3"));
    ASSERT_EQ(sender->sends.size(), 3u);
    EXPECT_EQ(sender->sends[0].service, SendService::sms);
    EXPECT_EQ(sender->sends[1].service, SendService::sms);
    EXPECT_EQ(sender->sends[2].service, SendService::imessage);
}

TEST_F(SendingTest, WithoutADatabaseSendsAreUnconfirmedAndTimeOutsUnreported) {
    databaseOpens = false;
    database->lastUsedService = SendService::sms;
    // The two texts meet the two cases that remain without a database: Messages accepts the first
    // and does not answer for the second.
    sender->answer = [](const FakeMessagesSender::Send& send) -> Result<void, MessagesError> {
        if (send.handle == "+15550000002") return std::unexpected(MessagesError{-1712, "timed out"});
        return std::expected<void, MessagesError>{};
    };
    sendBatch({textJson("n1", "+15550000001", "auto"), textJson("n2", "+15550000002")});
    const auto first = reportFor("n1");
    ASSERT_TRUE(first);
    // Neither guid nor service is present, since both would have to come from a row.
    EXPECT_EQ(first->keys(), (QStringList{"at", "leaseId", "outcome"}));
    EXPECT_EQ((*first)["outcome"].toString(), "sent");
    EXPECT_EQ(sender->sends.at(0).service, SendService::imessage);  // auto without a database
    // Nothing is ever posted for n2, so the end of the batch is the only thing to wait for.
    untilBatchDone();
    EXPECT_TRUE(peer.requestsTo(path("n2")).empty());
}

TEST_F(SendingTest, DeliveredTextsAreReportedOnceTheServerHasTheCheckIn) {
    database->sentText = [](const QString&, const QString& handle) {
        // Gives each text a guid of its own, G-1 and G-2, so that the delivery of one can be told
        // from the other.
        return row("G-" + handle.right(1), true);
    };
    sendBatch({textJson("d1", "+15550000001"), textJson("d2", "+15550000002")});
    // Both texts must be sent and reported before the delivery appears, so that G-2 is a guid the
    // agent already knows.
    ASSERT_TRUE(reportFor("d2"));
    database->deliveredSet = {"G-2"};
    peer.answerOnce(checkInPath, {503, "", "text/plain"});  // the first check-in that finds it fails
    const std::size_t before = checkIns();
    // Three check-ins are needed: the one that fails, the one that repeats the guid and the one
    // that no longer has it. The fourth is one to spare.
    EXPECT_TRUE(runUntil([&] { return checkIns() >= before + 4; }));

    std::vector<QJsonValue> delivered;
    // A check-in without the key adds an undefined value, which keeps the positions in step with
    // the order of the check-ins.
    for (const auto& request : peer.requestsTo(checkInPath))
        delivered.push_back(request.json().value("delivered"));
    const QJsonValue g2 = QJsonArray{"G-2"};
    const auto first = std::find(delivered.begin(), delivered.end(), g2);
    ASSERT_NE(first, delivered.end());
    ASSERT_NE(std::next(first), delivered.end());
    EXPECT_EQ(*std::next(first), g2);                 // sent again after the failed check-in
    EXPECT_TRUE(std::next(first, 2)->isUndefined());  // forgotten once answered
}

TEST_F(SendingTest, APictureFollowsItsText) {
    peer.answer("/pictures/house.jpg", {200, std::string(2048, 'j'), "image/jpeg"});
    QDir().mkpath(staging.path());
    database->sentText = [](const QString&, const QString&) {
        return row("G-text", true, 0, SendService::imessage);
    };
    std::atomic<int> pictureSearches = 0;
    database->sentPicture = [&](const QString& name, const QString&) -> std::optional<ChatMessage> {
        EXPECT_EQ(name, "LoanCard1.png");
        return ++pictureSearches < 2 ? row("G-pic", false) : row("G-pic", true);
    };
    QJsonObject withPicture = textJson("i1", "+15550000001");
    withPicture["picture"] = QJsonObject{{"url", peer.base().toString() + "/pictures/house.jpg"},
                                         {"name", "Loan Card (1).png"},
                                         {"bytes", 2048}};
    QJsonObject brokenPicture = textJson("i2", "+15550000002");
    brokenPicture["picture"] = QJsonObject{
        {"url", peer.base().toString() + "/pictures/missing.jpg"}, {"name", "x.png"}, {"bytes", 10}};
    sendBatch({withPicture, brokenPicture});

    const auto report = reportFor("i1");
    ASSERT_TRUE(report);
    EXPECT_EQ((*report)["picture"].toObject(), (QJsonObject{{"outcome", "sent"}, {"guid", "G-pic"}}));
    ASSERT_GE(sender->sends.size(), 2u);
    EXPECT_TRUE(sender->sends[1].picture);
    EXPECT_EQ(sender->sends[1].what, staging.filePath("first/i1/LoanCard1.png"));
    EXPECT_EQ(reportFor("i2")->value("picture").toObject(),
              (QJsonObject{{"outcome", "failed"}, {"reason", "Wickly couldn't download the picture."}}));
}

// A text that carries a picture, from this peer's /pictures/<id>.jpg.
QJsonObject withPicture(QJsonObject text, const QUrl& base) {
    // The id names both the URL and the file, which ties a picture's request to its text. The size
    // of 4 is that of the "jpeg" body the tests serve.
    const QString id = text["id"].toString();
    text["picture"] = QJsonObject{
        {"url", base.toString() + "/pictures/" + id + ".jpg"}, {"name", id + ".jpg"}, {"bytes", 4}};
    return text;
}

// Must match the URL built in withPicture(), or the peer would be scripted for a path that is
// never asked for.
std::string picturePath(const QString& id) {
    return "/pictures/" + id.toStdString() + ".jpg";
}

// A picture goes only after its text was judged sent: the picture of a text that failed, that
// Messages could not send by iMessage, that waits for the iPhone, or that nothing is known of
// is neither downloaded nor handed to Messages.
TEST_F(SendingTest, APictureGoesOnlyAfterItsTextWasSent) {
    struct Case {
        const char* id;
        const char* service;
        std::optional<MessagesError> sendError;
        std::optional<ChatMessage> found;
        bool pictureGoes;
    };
    const Case cases[] = {
        {"failed", "imessage", MessagesError{-1728, "no participant"}, std::nullopt, false},
        {"not-imessage", "imessage", std::nullopt, row("G-n", false, 22), false},
        {"waiting-for-the-iphone", "sms", std::nullopt, row("G-w", false, 0, SendService::sms), false},
        {"sent", "imessage", std::nullopt, row("G-s", true), true},
        // Last: a time-out hands the rest of the batch back.
        {"never-seen", "imessage", MessagesError{-1712, "timed out"}, std::nullopt, false},
    };
    std::map<QString, Instant> handedAt;
    const auto caseFor = [&](const QString& handle) -> const Case& { return cases[handle.right(1).toInt()]; };
    sender->answer = [&](const FakeMessagesSender::Send& send) -> Result<void, MessagesError> {
        handedAt[send.handle] = clock->now();
        const Case& c = caseFor(send.handle);
        if (!send.picture && c.sendError) return std::unexpected(*c.sendError);
        return {};
    };
    database->sentText = [&](const QString&, const QString& handle) {
        std::optional<ChatMessage> found = caseFor(handle).found;
        if (found) found->date = handedAt.at(handle);
        return found;
    };
    database->sentPicture = [&](const QString&, const QString& handle) {
        return std::optional(row("G-picture", true, 0, std::nullopt, handedAt.at(handle)));
    };
    QJsonArray texts;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        peer.answer(picturePath(cases[i].id), {200, "jpeg", "image/jpeg"});
        texts.append(withPicture(
            textJson(cases[i].id, QStringLiteral("+1555000000%1").arg(i), cases[i].service), peer.base()));
    }
    sendBatch(texts);
    untilBatchDone();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(peer.requestsTo(picturePath(c.id)).size(), c.pictureGoes ? 1u : 0u);
        const auto reports = peer.requestsTo(path(c.id));
        if (reports.empty()) continue;
        EXPECT_EQ(reports[0].json().contains("picture"), c.pictureGoes);
    }
    const auto pictureSends = std::count_if(sender->sends.begin(), sender->sends.end(),
                                            [](const auto& send) { return send.picture; });
    EXPECT_EQ(pictureSends, 1);
    EXPECT_EQ(sender->sends.size(), std::size(cases) + 1);
}

// What becomes of the picture of a sent text, and the reason given for each outcome.
TEST_F(SendingTest, PictureOutcomesAndTheirReasons) {
    struct Case {
        const char* id;
        const char* service;  // the text's, and so the picture's
        bool downloads;
        std::optional<MessagesError> sendError;  // of the picture's send
        std::optional<ChatMessage> found;        // the picture's row
        QJsonObject picture;                     // as reported
    };
    const QString notFound = "Wickly couldn't find the picture in Messages to check that it went.";
    const Case cases[] = {
        {"no-download",
         "imessage",
         false,
         std::nullopt,
         std::nullopt,
         {{"outcome", "failed"}, {"reason", "Wickly couldn't download the picture."}}},
        {"not-allowed",
         "imessage",
         true,
         MessagesError{-1743, "not allowed"},
         std::nullopt,
         {{"outcome", "failed"}, {"reason", "Wickly isn't allowed to control Messages."}}},
        {"not-open",
         "imessage",
         true,
         MessagesError{-600, "not running"},
         std::nullopt,
         {{"outcome", "failed"}, {"reason", "Messages isn't open."}}},
        {"other-error",
         "imessage",
         true,
         MessagesError{-1728, "no participant"},
         std::nullopt,
         {{"outcome", "failed"}, {"reason", "Messages couldn't send the picture (error -1728)."}}},
        {"timed-out-never-seen",
         "imessage",
         true,
         MessagesError{-1712, "timed out"},
         std::nullopt,
         {{"outcome", "unknown"}, {"reason", notFound}}},
        {"timed-out-yet-sent",
         "imessage",
         true,
         MessagesError{-1712, "timed out"},
         row("G-t", true),
         {{"outcome", "sent"}, {"guid", "G-t"}}},
        {"taken-never-seen",
         "imessage",
         true,
         std::nullopt,
         std::nullopt,
         {{"outcome", "unknown"}, {"reason", notFound}}},
        {"still-pending",
         "imessage",
         true,
         std::nullopt,
         row("G-p", false),
         {{"outcome", "unknown"}, {"reason", "Messages hadn't sent the picture yet when Wickly looked."}}},
        {"error-by-sms",
         "sms",
         true,
         std::nullopt,
         row("G-e", false, 4),
         {{"outcome", "failed"}, {"reason", "Messages couldn't send the picture as a regular text."}}},
        {"error-by-imessage",
         "imessage",
         true,
         std::nullopt,
         row("G-f", false, 4),
         {{"outcome", "failed"}, {"reason", "Messages couldn't send the picture."}}},
        {"sent", "imessage", true, std::nullopt, row("G-s", true), {{"outcome", "sent"}, {"guid", "G-s"}}},
    };
    std::map<QString, Instant> handedAt;
    const auto caseFor = [&](const QString& handle) -> const Case& { return cases[handle.right(2).toInt()]; };
    sender->answer = [&](const FakeMessagesSender::Send& send) -> Result<void, MessagesError> {
        handedAt[send.handle] = clock->now();
        const Case& c = caseFor(send.handle);
        if (send.picture && c.sendError) return std::unexpected(*c.sendError);
        return {};
    };
    database->sentText = [&](const QString&, const QString& handle) {
        return std::optional(row("G-text", true, 0, std::nullopt, handedAt.at(handle)));
    };
    database->sentPicture = [&](const QString&, const QString& handle) {
        std::optional<ChatMessage> found = caseFor(handle).found;
        if (found) found->date = handedAt.at(handle);
        return found;
    };
    // A Messages that did not answer in time hands the rest of its batch back: such a text goes alone.
    std::vector<QJsonArray> batches(1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        if (cases[i].downloads) peer.answer(picturePath(cases[i].id), {200, "jpeg", "image/jpeg"});
        const bool timesOut = cases[i].sendError && cases[i].sendError->number == -1712;
        if (timesOut) batches.emplace_back();
        (timesOut ? batches.back() : batches.front())
            .append(
                withPicture(textJson(cases[i].id, QStringLiteral("+155500000%1").arg(i, 2, 10, QChar('0')),
                                     cases[i].service),
                            peer.base()));
    }
    for (const QJsonArray& batch : batches) {
        sendBatch(batch);
        untilBatchDone();
        agent->stop();
        ASSERT_TRUE(runUntil([&] { return agent.use_count() == 1; }));
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const auto reports = peer.requestsTo(path(c.id));
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].json()["outcome"].toString(), "sent");
        EXPECT_EQ(reports[0].json()["picture"].toObject(), c.picture);
    }

    // Neither staging folder can be made: a file stands where each would be.
    for (const char* folder : {"first", "second"}) {
        ASSERT_TRUE(QDir(staging.filePath(folder)).removeRecursively());
        QFile blocking(staging.filePath(folder));
        ASSERT_TRUE(blocking.open(QIODevice::WriteOnly));
    }
    peer.answer(picturePath("unstaged"), {200, "jpeg", "image/jpeg"});
    database->sentText = [&](const QString&, const QString& handle) {
        return std::optional(row("G-unstaged", true, 0, std::nullopt, handedAt.at(handle)));
    };
    sendBatch({withPicture(textJson("unstaged", "+15550000000"), peer.base())});
    const auto unstaged = reportFor("unstaged");
    ASSERT_TRUE(unstaged);
    EXPECT_EQ(unstaged->value("picture").toObject(),
              (QJsonObject{{"outcome", "failed"},
                           {"reason", "Wickly couldn't save the picture where Messages can read it."}}));
}

// When the database cannot tell, Messages' word is all there is: a picture it took is sent
// without a row, one it did not answer for is unknown.
TEST_F(SendingTest, APictureTheDatabaseCannotConfirm) {
    const QString timedOut =
        "Messages didn't answer in time, so Wickly couldn't tell whether the picture went.";
    for (const bool opens : {false, true}) {
        SCOPED_TRACE(opens ? "every search fails from the first picture's on" : "no database");
        const QString round = opens ? "search-fails-" : "no-database-";
        const QString notAnswered = round + "not-answered", taken = round + "taken";
        databaseOpens = opens;
        database->failReads = false;
        Instant handedAt;
        database->sentText = [&](const QString&, const QString&) {
            return row("G-text", true, 0, std::nullopt, handedAt);
        };
        sender->answer = [&](const FakeMessagesSender::Send& send) -> Result<void, MessagesError> {
            handedAt = clock->now();
            if (!send.picture) return {};
            database->failReads = true;
            if (send.handle == "+15550000001") return std::unexpected(MessagesError{-1712, "timed out"});
            return {};
        };
        for (const QString& id : {notAnswered, taken})
            peer.answer(picturePath(id), {200, "jpeg", "image/jpeg"});
        // The time-out last: it hands the rest of the batch back.
        sendBatch({withPicture(textJson(taken, "+15550000002"), peer.base()),
                   withPicture(textJson(notAnswered, "+15550000001"), peer.base())});
        const auto takenReport = reportFor(taken);
        const auto notAnsweredReport = reportFor(notAnswered);
        ASSERT_TRUE(takenReport && notAnsweredReport);
        EXPECT_EQ(takenReport->value("outcome").toString(), "sent");
        EXPECT_EQ(takenReport->value("picture").toObject(), (QJsonObject{{"outcome", "sent"}}));
        EXPECT_EQ(notAnsweredReport->value("picture").toObject(),
                  (QJsonObject{{"outcome", "unknown"}, {"reason", timedOut}}));
        agent->stop();
        ASSERT_TRUE(runUntil([&] { return agent.use_count() == 1; }));
    }
}

}  // namespace
