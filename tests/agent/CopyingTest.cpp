/*
 * Runs a whole Agent for one tick against a fake peer and a chat.db on disk, then checks the JSON
 * it posts to the copies path. Each test writes its rows first and then calls copyOnce, which puts
 * a start position and the hashed contacts in the check-in answer, starts an Agent, waits for its
 * loop to rest, stops it and gives back the posted batches. Row ids returned while writing serve
 * later as start positions and as expected watermarks. The peer and the event list outlive one
 * copyOnce, so tests that call it repeatedly count from a baseline or clear first.
 */
#include "AgentFixture.h"

#include "messages/ContactMatcher.h"

namespace {

const std::string copiesPath = "/api/mac/copies";
constexpr qint64 epochSeconds = 1'741'100'767;  // 2025-03-04T15:06:07Z

// A Messages database on disk with conversations with known and unknown people, read by the
// Agent during one tick whose answer asks for copying.
class CopyingTest : public AgentTest {
protected:
    void SetUp() override {
        AgentTest::SetUp();
        databaseFile = home.filePath("chat.db");
        auto opened = ChatDbBuilder::open(databaseFile);
        ASSERT_TRUE(opened);
        db.emplace(std::move(*opened));
        peer.answer(copiesPath, FakeQuilloPeer::data({{"watermark", 0}}));
    }

    // The extra quarter second puts a row strictly inside its second, so a test can see that the
    // wire time drops the fraction: epochSeconds + 2 is stored as 15:06:09.25 and expected as
    // 15:06:09Z.
    qint64 message(const QString& guid, const QString& handle, qint64 unixSeconds, bool fromMe = false) {
        return storedMessage(guid, handle, ChatDbBuilder::nanosecondsSince2001(unixSeconds) + 250'000'000,
                             fromMe);
    }

    // A message whose date column holds `stored` as it is.
    qint64 storedMessage(const QString& guid, const QString& handle, qint64 stored, bool fromMe = false) {
        // The handle has to exist before its chat, because chatFor links the two by the handle's
        // id.
        const qint64 handleId = db->handleFor(handle);
        const qint64 chat = db->chatFor(handle, handleId);
        return db->addMessage({.guid = guid,
                               .text = "words of " + guid,
                               .date = stored,
                               .fromMe = fromMe,
                               .sent = fromMe,
                               .handleId = handleId},
                              {chat});
    }

    // One tick with the given copy position, by a new Agent that has checked in before it is
    // stopped; the contacts are the hashes of `known`. Answers every copy posted so far.
    std::vector<QJsonObject> copyOnce(const QJsonObject& position,
                                      const QStringList& known = {"+15551234567", "cara@example.com"},
                                      bool withContacts = true) {
        QJsonArray hashes;
        // The salt here must be the one sent in the answer below, or no handle would match. Each
        // known handle must also yield a key, since the result of handleKey is dereferenced
        // unchecked.
        for (const QString& handle : known)
            hashes.append(ContactMatcher::handleHash("pepper", *ContactMatcher::handleKey(handle)));
        QJsonObject answer = with(plainCheckInAnswer(), position);
        answer["copying"] = true;
        if (withContacts)
            answer["contacts"] = QJsonObject{{"version", "v1"}, {"salt", "pepper"}, {"hashes", hashes}};
        peer.answer(checkInPath, FakeQuilloPeer::data(answer));
        // Taken before the start because the count runs on over earlier calls in the same test;
        // only a higher number proves that this Agent has checked in.
        const std::size_t checkedIn = checkIns();
        makeAgent()->start();
        // The tick is over when the loop sleeps again, or has ended on a sign-out.
        const auto signedOut = [&] {
            // Looks at the last event only, so a sign-out left from an earlier run would end the
            // wait too soon unless the test clears events.
            return !events.empty() && events.back().kind == AgentEvent::Kind::signedOut;
        };
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(
            runUntil([&] { return checkIns() > checkedIn && (clock->pendingSleeps() == 1 || signedOut()); }));
        agent->stop();
        // The next Agent starts from a clock with no sleeper left.
        EXPECT_TRUE(runUntil([&] { return agent.use_count() == 1 && clock->pendingSleeps() == 0; }));
        std::vector<QJsonObject> posted;
        for (const auto& request : peer.requestsTo(copiesPath))
            posted.push_back(request.json());
        return posted;
    }

    static QStringList guids(const QJsonObject& batch) {
        QStringList list;
        for (const QJsonValue message : batch["messages"].toArray())
            list.append(message["guid"].toString());
        return list;
    }

    // Declared before db, so the builder is destroyed before the folder that holds its file.
    QTemporaryDir home;
    std::optional<ChatDbBuilder> db;
};

TEST_F(CopyingTest, StartsAfterTheServersRowAndCopiesOnlyContacts) {
    const qint64 first = message("A1", "+1 (555) 123-4567", epochSeconds);
    message("U1", "+19995550000", epochSeconds + 1);
    // Matching ignores spelling: this handle differs from the contact in case, the next one by a
    // TEL: prefix. U1 matches no contact and is left out, and A1 is left out because copyFrom
    // names the last row already copied.
    const qint64 third = message("C1", "CARA@Example.com", epochSeconds + 2, true);
    const qint64 last = message("T1", "TEL:+15551234567", epochSeconds + 3);
    const auto posted = copyOnce({{"copyFrom", first}});
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["watermark"].toInteger(), last);
    EXPECT_EQ(guids(posted[0]), (QStringList{"C1", "T1"}));
    const QJsonObject copied = posted[0]["messages"].toArray()[0].toObject();
    // The chat and the handle keep the spelling of the database, not the key used for matching.
    // `from` is null because the message is the user's own.
    EXPECT_EQ(copied, (QJsonObject{{"guid", "C1"},
                                   {"chatGuid", "iMessage;-;CARA@Example.com"},
                                   {"handles", QJsonArray{"CARA@Example.com"}},
                                   {"from", QJsonValue::Null},
                                   {"fromMe", true},
                                   {"at", "2025-03-04T15:06:09Z"},
                                   {"words", "words of C1"},
                                   {"picture", false}}));
    (void)third;
}

TEST_F(CopyingTest, StartsByTimeWhenTheServerGivesNoRow) {
    message("A1", "+15551234567", epochSeconds - 86'400);
    message("A2", "+15551234567", epochSeconds);
    message("A3", "+15551234567", epochSeconds + 60);
    // A1 lies a day before this time and A2 a quarter second after it, so the copy begins at A2.
    const auto posted = copyOnce({{"copySince", "2025-03-04T15:06:07.000Z"}});
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(guids(posted[0]), (QStringList{"A2", "A3"}));
    EXPECT_EQ(posted[0]["messages"].toArray()[0].toObject()["at"].toString(), "2025-03-04T15:06:07Z");
}

TEST_F(CopyingTest, NothingIsReadWithoutAPositionOrAMatcher) {
    message("A1", "+15551234567", epochSeconds);
    // Three separate reasons to read nothing: no position at all, a time that does not parse, and
    // a valid row with no contacts in the answer. The last call leaves the contacts key out
    // entirely, which differs from sending an empty list.
    EXPECT_TRUE(copyOnce({}).empty());
    EXPECT_TRUE(copyOnce({{"copySince", "yesterday"}}).empty());
    EXPECT_TRUE(copyOnce(QJsonObject{{"copyFrom", 0}}, QStringList{}, false).empty());
}

TEST_F(CopyingTest, TheServersRowWinsOverItsTime) {
    message("A1", "+15551234567", epochSeconds);
    const qint64 second = message("A2", "+15551234567", epochSeconds + 60);
    // By time alone A1 would be copied too, as it falls at 15:06:07.25; getting only A2 shows that
    // the row decided.
    const auto posted = copyOnce({{"copyFrom", second - 1}, {"copySince", "2025-03-04T15:06:07Z"}});
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(guids(posted[0]), (QStringList{"A2"}));
}

// A copy refused with 401 signs out like any request; a server error is left for the next tick,
// which starts again from the server's own watermark.
TEST_F(CopyingTest, ACopyRefusedWith401SignsOutAndAServerErrorWaitsForTheNextTick) {
    message("A1", "+15551234567", epochSeconds);
    struct Case {
        const char* name;
        FakeQuilloPeer::Answer answer;
        bool signsOut;
    };
    const Case cases[] = {
        {"a server error", FakeQuilloPeer::json(503, R"({"error":"Busy","code":"BUSY"})"), false},
        {"refused with 401", FakeQuilloPeer::json(401, R"({"error":"Signed out","code":"UNAUTHORIZED"})"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, the wait in copyOnce and the count of sign-outs could both see events of
        // the case before.
        events.clear();
        peer.answerOnce(copiesPath, c.answer);
        const std::size_t before = peer.requestsTo(copiesPath).size();
        copyOnce({{"copyFrom", 0}});
        // Exactly one more request: the refused batch is not posted again within the same tick.
        EXPECT_EQ(peer.requestsTo(copiesPath).size(), before + 1);
        const auto kinds = eventKinds();
        EXPECT_EQ(std::count(kinds.begin(), kinds.end(), AgentEvent::Kind::signedOut), c.signsOut ? 1 : 0);
    }
}

TEST_F(CopyingTest, ABatchWithoutContactsStillMovesTheWatermark) {
    qint64 last = 0;
    for (int i = 0; i < 600; ++i)
        last = message(QStringLiteral("U%1").arg(i), "+19995550000", epochSeconds + i);
    const auto posted = copyOnce({{"copyFrom", 0}});
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0]["messages"].toArray().size(), 0);
    // With 600 rows in sequence, the 500th is U499, whose id is 100 below the last. The watermark
    // follows the rows read, not the messages copied, so a stretch of strangers does not hold up
    // the copying.
    EXPECT_EQ(posted[0]["watermark"].toInteger(), last - 100);  // one batch of 500
}

// A date the wire cannot say would have the whole batch refused at every tick.
TEST_F(CopyingTest, RowsWithDatesTheWireCannotSayArePassedOver) {
    message("A1", "+15551234567", epochSeconds);
    storedMessage("Y33689", "+15551234567", 1'000'000'000'000);  // seconds: the year 33689
    storedMessage("BC", "+15551234567", -64'000'000'000);        // before the year 1
    storedMessage("MIN", "+15551234567", std::numeric_limits<qint64>::min());
    // A good row after the bad ones shows that they are skipped rather than ending the batch, and
    // that the watermark moves beyond them.
    const qint64 last = message("Z1", "+15551234567", epochSeconds + 1);
    const auto posted = copyOnce({{"copyFrom", 0}});
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(guids(posted[0]), (QStringList{"A1", "Z1"}));
    EXPECT_EQ(posted[0]["watermark"].toInteger(), last);
}

TEST_F(CopyingTest, AFailedReadPostsNothing) {
    message("A1", "+15551234567", epochSeconds);
    // Takes away a table the read needs, so the query fails while the file still opens.
    ASSERT_TRUE(db->execute("ALTER TABLE chat_handle_join RENAME TO gone"));
    EXPECT_TRUE(copyOnce({{"copyFrom", 0}}).empty());
    // Shows that the tick did run; an empty result alone would also fit an Agent that never
    // checked in. Unlike a batch of strangers, a failed read must not post a watermark.
    EXPECT_EQ(checkIns(), 1u);
}

}  // namespace
