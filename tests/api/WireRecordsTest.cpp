#include "WireSamples.h"
#include "api/CheckIn.h"
#include "api/CheckInAnswer.h"
#include "api/Claimed.h"
#include "api/CopyBatch.h"
#include "api/LookChoice.h"
#include "api/Pause.h"
#include "api/Report.h"
#include "api/ReportAnswer.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QJsonDocument>

using namespace std::chrono;

namespace {

// Malformed JSON gives an empty object here and no error, so a slip in a literal shows up as
// missing keys in the test that uses it.
QJsonObject parse(const char* json) {
    return QJsonDocument::fromJson(QByteArray(json)).object();
}

// QJsonObject keeps its keys sorted, so the text does not depend on the order in which toJson
// inserts them. Expected strings must therefore list their keys alphabetically.
QString compact(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The 640 milliseconds show that writing drops the fraction: the expected texts below say
// 15:06:07Z.
const Instant sendStart = Instant(seconds(1741100767) + milliseconds(640));

TEST(CheckInWriting, CutsFactsAndWritesNullsButNotEmptyOptionals) {
    CheckIn checkIn;
    // One character over the limit of 40, so a cut that is off by one would show.
    checkIn.appVersion = QString(41, u'9');
    checkIn.macosVersion = QStringLiteral("14.5.0");
    checkIn.name = QString(100, u'n');
    checkIn.checks.lid = CheckResult{CheckResult::State::needsYou, QStringLiteral("Lid closes sleep")};
    const QJsonObject json = checkIn.toJson();

    EXPECT_EQ(json["appVersion"].toString(), QString(40, u'9'));
    EXPECT_EQ(json["name"].toString(), QString(80, u'n'));
    // A missing key reads as undefined, for which isNull is false, so these two lines also prove
    // that the keys are present. The two optionals after them must leave no key at all.
    EXPECT_TRUE(json["number"].isNull());
    EXPECT_TRUE(json["contactsVersion"].isNull());
    EXPECT_FALSE(json.contains("wantWindowCode"));
    EXPECT_FALSE(json.contains("delivered"));
    EXPECT_EQ(json["pictures"], QJsonValue(true));

    const QJsonObject checks = json["checks"].toObject();
    // Compares the complete set of names: six checks are written although only lid was set.
    EXPECT_EQ(checks.keys(),
              (QStringList{"awake", "filevault", "forwarding", "fullDiskAccess", "lid", "messages"}));
    EXPECT_EQ(compact(checks["lid"].toObject()), R"({"detail":"Lid closes sleep","state":"needs_you"})");
    // A check that was not set is written as unknown and has no detail key.
    EXPECT_EQ(compact(checks["messages"].toObject()), R"({"state":"unknown"})");
}

TEST(CheckInWriting, CarriesWindowCodeWishAndDeliveredOnlyWhenSet) {
    CheckIn checkIn;
    checkIn.number = QStringLiteral("+15551234567");
    checkIn.contactsVersion = QStringLiteral("v7");
    checkIn.wantWindowCode = true;
    checkIn.delivered = QStringList{"A", "B"};
    const QJsonObject json = checkIn.toJson();

    EXPECT_EQ(json["number"].toString(), "+15551234567");
    EXPECT_EQ(json["contactsVersion"].toString(), "v7");
    EXPECT_EQ(json["wantWindowCode"], QJsonValue(true));
    EXPECT_EQ(json["delivered"].toArray(), QJsonArray({"A", "B"}));
}

TEST(CheckInWriting, CutsTheNameByCharactersNotCodeUnits) {
    CheckIn checkIn;
    const QString thumbsUp = QString::fromUtf8("\U0001F44D\U0001F3FD");  // one character, four code units
    // The limit is 80 characters. The 79 letters and the first thumbs-up fill it and the second is
    // dropped, which leaves 83 code units; a cut at 80 units would split the emoji.
    checkIn.name = QString(79, u'a') + thumbsUp + thumbsUp;
    EXPECT_EQ(checkIn.toJson()["name"].toString(), QString(79, u'a') + thumbsUp);
}

TEST(CopyMessageWriting, CutsHandlesAndWordsAndWritesNulls) {
    CopyMessage message;
    message.guid = QStringLiteral("G");
    message.chatGuid = QStringLiteral("C");
    // The numbers differ in their last four digits, 0000 to 0149, so the last one kept shows that
    // the first hundred stay and the rest go.
    for (int i = 0; i < 150; ++i)
        message.handles.append(QStringLiteral("+1555000%1").arg(i, 4, 10, QLatin1Char('0')));
    message.at = sendStart;
    message.words = QString(25000, u'w');
    QJsonObject json = message.toJson();

    EXPECT_EQ(json["handles"].toArray().size(), 100);
    EXPECT_EQ(json["handles"].toArray().last().toString(), "+15550000099");
    EXPECT_EQ(json["words"].toString().size(), 20000);
    EXPECT_TRUE(json["from"].isNull());
    EXPECT_EQ(json["at"].toString(), "2025-03-04T15:06:07Z");

    // Writes the same record again with the two optionals swapped, so that words and from are each
    // seen both as null and as text.
    message.words.reset();
    message.from = QStringLiteral("+15550001111");
    json = message.toJson();
    EXPECT_TRUE(json["words"].isNull());
    EXPECT_EQ(json["from"].toString(), "+15550001111");
}

TEST(CopyBatchWriting, KeepsLargeWatermarksExact) {
    // This is 2^53 + 1, the first whole number a double cannot hold. A watermark that passed
    // through a double would come out as 9007199254740992.
    CopyBatch batch{9007199254740993LL, {}};
    EXPECT_EQ(compact(batch.toJson()), R"({"messages":[],"watermark":9007199254740993})");
}

// A pause without a value still writes its key, as null, whereas the optional fields of a report
// below leave theirs out.
TEST(PauseWriting, WritesTheWordOrNull) {
    EXPECT_EQ(compact(Pause{PauseFor::morning}.toJson()), R"({"until":"morning"})");
    EXPECT_EQ(compact(Pause{PauseFor::hour}.toJson()), R"({"until":"hour"})");
    EXPECT_EQ(compact(Pause{std::nullopt}.toJson()), R"({"until":null})");
}

TEST(ReportWriting, CarriesOnlyWhatIsKnown) {
    Report report;
    report.leaseId = QStringLiteral("L1");
    report.outcome = Report::Outcome::notIMessage;
    report.at = sendStart;
    EXPECT_EQ(compact(report.toJson()),
              R"({"at":"2025-03-04T15:06:07Z","leaseId":"L1","outcome":"not-imessage"})");

    report.outcome = Report::Outcome::sent;
    report.guid = QStringLiteral("G1");
    report.service = SendService::sms;
    // The second member is left unset and must not appear in the picture object, while the reason
    // does.
    report.picture = PictureReport{PictureReport::Outcome::unknown, std::nullopt, QStringLiteral("why")};
    EXPECT_EQ(compact(report.toJson()),
              R"({"at":"2025-03-04T15:06:07Z","guid":"G1","leaseId":"L1","outcome":"sent",)"
              R"("picture":{"outcome":"unknown","reason":"why"},"service":"sms"})");
}

// The words follow no single pattern: one uses an underscore, another a hyphen, and automatic is
// written "auto". A word therefore cannot be worked out from the enumerator's name, and matching
// is exact, including upper and lower case.
TEST(RawWords, OnlyTheTableFormsAreAccepted) {
    EXPECT_EQ(fromRawWord<CheckResult::State>(u"needs_you"), CheckResult::State::needsYou);
    EXPECT_EQ(fromRawWord<CheckResult::State>(u"needsYou"), std::nullopt);
    EXPECT_EQ(fromRawWord<CheckResult::State>(u"needs-you"), std::nullopt);
    EXPECT_EQ(fromRawWord<Report::Outcome>(u"not-imessage"), Report::Outcome::notIMessage);
    EXPECT_EQ(fromRawWord<Report::Outcome>(u"notIMessage"), std::nullopt);
    EXPECT_EQ(fromRawWord<ClaimedText::Service>(u"auto"), ClaimedText::Service::automatic);
    EXPECT_EQ(fromRawWord<SendService>(u"IMESSAGE"), std::nullopt);
    EXPECT_EQ(rawWord(LookChoice::Mode::automatic), "auto");
}

TEST(CheckInAnswerReading, ReadsEveryField) {
    // The copyFrom value is 2^53 + 1 again, now to show that reading keeps it exact. The unknown
    // key at the end must be passed over.
    const auto answer = CheckInAnswer::fromJson(parse(R"({
        "paused": true, "pausedUntil": "9am", "held": false,
        "limits": {"dailyLimit": 200, "paceSeconds": 20},
        "copying": true, "copyFrom": 9007199254740993, "copySince": "2025-01-01T00:00:00.000Z",
        "ready": 3,
        "contacts": {"version": "v2", "salt": "s", "hashes": ["0123456789abcdef"]},
        "windowCode": "W", "checkInSeconds": 45,
        "menu": {"headline": "H", "today": "T", "needsYou": true,
                 "next": {"at": "2025-03-04T16:00:00Z", "name": "Ana", "from": "Journeys", "words": "Hi"}},
        "appearance": {"appearance": "dark", "darkLook": "dusk"},
        "somethingNew": {"ignored": true}
    })"));
    // Stops the test on failure, because the lines below dereference the answer.
    ASSERT_TRUE(answer) << answer.error().message.toStdString();
    EXPECT_TRUE(answer->paused);
    EXPECT_EQ(answer->pausedUntil, "9am");
    EXPECT_EQ(answer->limits, (CheckInAnswer::Limits{200, 20}));
    EXPECT_EQ(answer->copyFrom, 9007199254740993LL);
    EXPECT_EQ(answer->copySince, "2025-01-01T00:00:00.000Z");
    EXPECT_EQ(answer->ready, 3);
    EXPECT_EQ(answer->contacts->hashes, QStringList{"0123456789abcdef"});
    EXPECT_EQ(answer->windowCode, "W");
    EXPECT_EQ(answer->checkInSeconds, 45);
    EXPECT_TRUE(answer->menu.needsYou);
    EXPECT_EQ(answer->menu.next->name, "Ana");
    EXPECT_EQ(answer->appearance, (LookChoice{LookChoice::Mode::dark, LookChoice::DarkLook::dusk}));
}

TEST(CheckInAnswerReading, AcceptanceRules) {
    struct Case {
        const char* name;
        // Keys to set on the plain answer. A null in here leaves the key present with a null
        // value, whereas a name in removed takes the key away; the two are tested apart for menu.
        QJsonObject changes;
        QStringList removed;
        bool decodes;
    };
    // A change replaces a whole top-level key, so a case that varies one part of the menu starts
    // from this copy and hands back the full object.
    const QJsonObject menu = plainCheckInAnswer()["menu"].toObject();
    // An optional key may be null, but one of the wrong type fails the whole answer, and so does
    // an optional object that lacks a required field. Values are not converted: 0 is no bool and
    // "3" is no number. For ready, 1.5 is not whole and 1e19 lies above the 64-bit limit of about
    // 9.22e18.
    const Case cases[] = {
        {"the smallest answer", {}, {}, true},
        {"extra keys", {{"unheardOf", 1}, {"menu", with(menu, {{"extra", true}})}}, {}, true},
        {"optional keys null",
         {{"limits", QJsonValue::Null},
          {"checkInSeconds", QJsonValue::Null},
          {"appearance", QJsonValue::Null},
          {"copySince", QJsonValue::Null}},
         {},
         true},
        {"no menu", {}, {"menu"}, false},
        {"menu null", {{"menu", QJsonValue::Null}}, {}, false},
        {"paused null", {{"paused", QJsonValue::Null}}, {}, false},
        {"paused as 0", {{"paused", 0}}, {}, false},
        {"held as a string", {{"held", "false"}}, {}, false},
        {"ready as a string", {{"ready", "3"}}, {}, false},
        {"ready with a fraction", {{"ready", 1.5}}, {}, false},
        {"ready beyond 64 bits", {{"ready", 1e19}}, {}, false},
        {"optional of the wrong type", {{"pausedUntil", 5}}, {}, false},
        {"copyFrom as a string", {{"copyFrom", "12"}}, {}, false},
        {"limits without pace", {{"limits", QJsonObject{{"dailyLimit", 5}}}}, {}, false},
        {"a hash that is not a string",
         {{"contacts", QJsonObject{{"version", "v"}, {"salt", "s"}, {"hashes", QJsonArray{"a", 3}}}}},
         {},
         false},
        {"menu without needsYou", {{"menu", QJsonObject{{"headline", "H"}, {"today", "T"}}}}, {}, false},
        {"next without words",
         {{"menu", with(menu, {{"next", QJsonObject{{"at", "x"}, {"name", "n"}, {"from", "f"}}}})}},
         {},
         false},
        {"appearance as a string", {{"appearance", "dark"}}, {}, false},
        {"a time the Mac cannot read is kept as text", {{"copySince", "soon"}}, {}, true},
    };
    for (const Case& c : cases) {
        // Removal comes after the changes, so a key named in both would end up absent.
        QJsonObject body = with(plainCheckInAnswer(), c.changes);
        for (const QString& key : c.removed)
            body.remove(key);
        const auto answer = CheckInAnswer::fromJson(body);
        EXPECT_EQ(answer.has_value(), c.decodes) << c.name;
    }
}

TEST(CheckInAnswerReading, FailuresNameTheKey) {
    const auto answer =
        CheckInAnswer::fromJson(with(plainCheckInAnswer(), {{"limits", QJsonObject{{"dailyLimit", 5}}}}));
    ASSERT_FALSE(answer);
    // The message gives the path from the top of the answer, with the parent and the key joined by
    // a dot.
    EXPECT_EQ(answer.error().message, "limits.paceSeconds is missing");
}

// A field that cannot be read becomes light or midnight and leaves the other field alone: a null
// appearance still keeps dusk. Only a value that is not an object, such as a bare string or null,
// gives no result.
TEST(LookChoiceReading, EachFieldFallsBackOnItsOwn) {
    struct Case {
        const char* json;
        LookChoice expected;
    };
    using Mode = LookChoice::Mode;
    using Dark = LookChoice::DarkLook;
    const Case cases[] = {
        {R"({"appearance":"auto","darkLook":"graphite"})", {Mode::automatic, Dark::graphite}},
        {R"({"appearance":"sepia"})", {Mode::light, Dark::midnight}},
        {R"({"appearance":null,"darkLook":"dusk"})", {Mode::light, Dark::dusk}},
        {R"({"appearance":"dark","darkLook":7})", {Mode::dark, Dark::midnight}},
        {R"({})", {Mode::light, Dark::midnight}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LookChoice::fromJson(parse(c.json)), c.expected) << c.json;
    }
    EXPECT_FALSE(LookChoice::fromJson(QJsonValue("dark")));
    EXPECT_FALSE(LookChoice::fromJson(QJsonValue(QJsonValue::Null)));

    const LookChoice look{Mode::automatic, Dark::dusk};
    EXPECT_EQ(compact(look.toJson()), R"({"appearance":"auto","darkLook":"dusk"})");
    // Writing and reading back must give an equal value, so the two directions have to use the
    // same words.
    EXPECT_EQ(LookChoice::fromJson(look.toJson()), look);
}

TEST(ClaimedReading, ReadsTextsWithPictures) {
    // The second text carries a null picture, which reads the same as having none.
    const auto claimed = Claimed::fromJson(parse(R"({"texts":[
        {"id":"t1","number":"+15550001111","words":"Hi","service":"auto","leaseId":"L1",
         "picture":{"url":"https://x/p.jpg","name":"p.jpg","bytes":2048}},
        {"id":"t2","number":"a@b.c","words":"Yo","service":"sms","leaseId":"L2","picture":null}]})"));
    ASSERT_TRUE(claimed);
    ASSERT_EQ(claimed->texts.size(), 2u);
    EXPECT_EQ(claimed->texts[0].service, ClaimedText::Service::automatic);
    EXPECT_EQ(claimed->texts[0].picture, (ClaimedPicture{"https://x/p.jpg", "p.jpg", 2048}));
    EXPECT_EQ(claimed->texts[1].service, ClaimedText::Service::sms);
    EXPECT_FALSE(claimed->texts[1].picture);
    // An empty list is a valid claim; the next test shows that a missing list is not.
    EXPECT_TRUE(Claimed::fromJson(parse(R"({"texts":[]})")));
}

TEST(ClaimedReading, EachTextIsReadOnItsOwn) {
    const auto claimed = Claimed::fromJson(parse(R"({"texts":[
        {"id":"t1","number":"+1","words":"Hi","service":"rcs","leaseId":"L1"},
        {"id":"t2","number":"+1","words":"Hi","service":"imessage","leaseId":"L2"},
        {"id":"t3","number":"+1","words":"Hi","service":"sms","leaseId":"L3","picture":{"url":"u","name":"p"}},
        {"id":"t4","number":7,"service":"sms","leaseId":"L4"},
        {"number":"+1","words":"Hi","service":"sms","leaseId":"L5"},
        {"id":"t6","number":"+1","words":"Hi","service":"sms","leaseId":null},
        "t7"]})"),
                                           QStringLiteral("data"));
    ASSERT_TRUE(claimed);
    ASSERT_EQ(claimed->texts.size(), 1u);
    EXPECT_EQ(claimed->texts[0].id, "t2");
    EXPECT_EQ(claimed->unreadable, (std::vector<Claimed::Unreadable>{
                                       {"t1", "L1", "service"},
                                       {"t3", "L3", "picture.bytes"},
                                       {"t4", "L4", "number"},
                                   }));
    EXPECT_EQ(claimed->skipped, (QStringList{"data.texts[4].id is missing", "data.texts[5].leaseId is null",
                                             "data.texts[6] is not a JSON object"}));
}

TEST(ClaimedReading, AnAnswerWithoutItsListDoesNotRead) {
    EXPECT_FALSE(Claimed::fromJson(parse(R"({})")));
    EXPECT_FALSE(Claimed::fromJson(parse(R"({"texts":{}})")));
    EXPECT_FALSE(Claimed::fromJson(QJsonValue(3)));
}

TEST(ReportAnswerReading, BothFieldsAreOptional) {
    EXPECT_EQ(ReportAnswer::fromJson(parse("{}")), ReportAnswer{});
    EXPECT_EQ(ReportAnswer::fromJson(parse(R"({"state":"sent","held":true})")),
              (ReportAnswer{QStringLiteral("sent"), true}));
    // Being optional covers a missing key, not a value of the wrong type.
    EXPECT_FALSE(ReportAnswer::fromJson(parse(R"({"held":"yes"})")));
}

}  // namespace
