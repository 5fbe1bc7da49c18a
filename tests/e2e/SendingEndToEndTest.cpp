#include "ChatDbBuilder.h"
#include "EventLoop.h"
#include "FakeQuilloPeer.h"
#include "ManualClock.h"
#include "ScopedHome.h"
#include "WireSamples.h"
#include "agent/Agent.h"
#include "agent/SqliteSendLedger.h"
#include "agent/SystemClock.h"
#include "agent/TextRoad.h"
#include "messages/ChatDatabase.h"
#include "messages/MacChecks.h"
#include "messages/MessagesSender.h"
#include "platform/LiveMacProbe.h"
#include "platform/OsascriptRunner.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTimeZone>

using namespace std::chrono;

namespace {

QJsonObject text(const QString& id, const QString& number, const QString& service = "imessage",
                 const QString& lease = {}) {
    return QJsonObject{{"id", id},
                       {"number", number},
                       {"words", "Hi from Quillo, text " + id + "!"},
                       {"service", service},
                       {"leaseId", lease.isEmpty() ? "L-" + id : lease}};
}

// A Mac signed in to Messages (the simulator, with the handle rules given) in a temporary
// home, and Quillo on loopback https.
class SendingEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        const auto tls = makeTestCertificates(certificates.path());
        ASSERT_TRUE(tls) << "the openssl program could not make the test certificates";
        QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
        ASSERT_TRUE(trusting.addCaCertificates(certificates.filePath("ca.pem")));
        QSslConfiguration::setDefaultConfiguration(trusting);
        peer = std::make_unique<FakeQuilloPeer>(*tls);
        QDir().mkpath(home.filePath("Library/Messages/Attachments"));
        ASSERT_TRUE(ChatDbBuilder::open(home.filePath("Library/Messages/chat.db")));
    }

    void simulateMessages(const QJsonArray& handleRules) {
        rules = handleRules;
        writeMessagesConfig();
    }

    // Puts Messages on the Agent's clock: the rows it writes are dated by it, and their later
    // changes come as it moves on.
    void keepMessagesOn(ManualClock& clock) {
        messagesNow = clock.now();
        writeMessagesConfig();
        clock.whenMoved([this](Instant now) {
            messagesNow = now;
            writeMessagesConfig();
        });
    }

    // Written whole or not at all: the simulator and its settle processes read it at any time.
    void writeMessagesConfig() {
        QJsonObject config{{"handles", rules}};
        if (messagesNow) {
            config["now"] =
                QDateTime::fromMSecsSinceEpoch(
                    duration_cast<milliseconds>(messagesNow->time_since_epoch()).count(), QTimeZone::utc())
                    .toString(Qt::ISODateWithMs);
        }
        QSaveFile file(home.filePath("Library/Messages/wickly-messages-sim.json"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(config).toJson());
        ASSERT_TRUE(file.commit());
    }

    // An own text that Messages already holds, sent to `handle` at `date`.
    void alreadyInMessages(const QString& guid, const QString& words, const QString& handle, Instant date) {
        auto database = ChatDbBuilder::open(home.filePath("Library/Messages/chat.db"));
        ASSERT_TRUE(database);
        ChatDbBuilder::Message message;
        message.guid = guid;
        message.text = words;
        message.fromMe = true;
        message.sent = true;
        message.date = ChatDbBuilder::nanosecondsSince2001(0) +
                       duration_cast<nanoseconds>(date.time_since_epoch()).count();
        message.handleId = database->handleFor(handle);
        database->addMessage(message, {database->chatFor(handle, message.handleId)});
    }

    // An Agent on the live pieces: the script runner with the simulator, the database reader,
    // the live checks (no pmset or fdesetup here: those come back unknown) and a ledger on disk.
    std::shared_ptr<Agent> makeAgent(std::shared_ptr<AgentClock> clock) {
        auto client = std::make_shared<APIClient>(peer->base(), QStringLiteral("device-token"), session,
                                                  [] { return QStringLiteral("1.0.0"); });
        auto scripts = std::make_shared<OsascriptRunner>(QStringLiteral(WICKLY_SIMULATOR));
        auto probe = std::make_shared<LiveMacProbe>(scripts, QStringLiteral(WICKLY_SIMULATOR),
                                                    LiveMacProbe::commandBound, home.filePath("no-system"));
        auto pictures = std::make_shared<PictureStage>(
            peer->base(), PictureStage::sharedSession(), PictureStage::liveMaxBytes,
            PictureStage::standardFolders(), [clock] { return clock->now(); });
        auto ledger =
            SqliteSendLedger::open(home.filePath("Library/Application Support/Wickly/send-ledger.sqlite"));
        EXPECT_TRUE(ledger);
        return Agent::create(
            client, std::make_shared<MessagesSender>(scripts),
            []() -> std::expected<std::shared_ptr<MessagesDatabase>, ChatDatabaseError> {
                auto opened = ChatDatabase::open(ChatDatabase::livePath);
                if (!opened) return std::unexpected(opened.error());
                return *opened;
            },
            std::move(clock), [probe](bool opened) { return liveChecks(*probe, opened); },
            []() -> QCoro::Task<DeviceFacts> {
                co_return DeviceFacts{"1.0.0", "12.0.0", "Test"};
            },
            std::move(pictures), ledger ? *ledger : nullptr);
    }

    std::vector<QJsonObject> reportsOf(const QString& id) const {
        std::vector<QJsonObject> reports;
        for (const auto& posted : peer->requestsTo("/api/mac/texts/" + id.toStdString() + "/report"))
            reports.push_back(posted.json());
        return reports;
    }

    // The first column of the first row `sql` gives with `value` bound, from Messages' database.
    QString firstValue(const char* sql, const QString& value) const {
        sqlite3* db = nullptr;
        sqlite3_open_v2(home.filePath("Library/Messages/chat.db").toUtf8().constData(), &db,
                        SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        const QByteArray utf8 = value.toUtf8();
        sqlite3_bind_text(statement, 1, utf8.constData(), -1, SQLITE_TRANSIENT);
        QString first;
        if (sqlite3_step(statement) == SQLITE_ROW)
            first = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return first;
    }

    // The rows in Messages' database whose words are `words`.
    int rowsWith(const QString& words) const {
        return firstValue("SELECT COUNT(*) FROM message WHERE text = ?1", words).toInt();
    }

    QJsonArray rules;
    std::optional<Instant> messagesNow;  // Messages' clock when set, else the system's
    QTemporaryDir home, certificates;
    ScopedHome scopedHome{home.path()};
    std::unique_ptr<FakeQuilloPeer> peer;
    QNetworkAccessManager session;
};

TEST_F(SendingEndToEnd, ClaimedTextsGoThroughMessagesAndComeBackAsReportsAndReceipts) {
    simulateMessages({QJsonObject{{"match", "+1555111*"}, {"outcome", "notIMessage"}},
                      QJsonObject{{"match", "+1555444*"}, {"outcome", "timeout"}},
                      QJsonObject{{"match", "*"}, {"deliveredAfter", 0.3}}});
    const QString pictureUrl = peer->base().toString() + "/pictures/house.jpg";
    peer->answer("/pictures/house.jpg", {200, std::string(4096, 'j'), "image/jpeg"});
    QJsonObject withPicture = text("t2", "+15550000002");
    withPicture["picture"] = QJsonObject{{"url", pictureUrl}, {"name", "House.jpg"}, {"bytes", 4096}};
    // Messages keeps this handle as +15550000001, and the words without their U+FFFC.
    QJsonObject writtenLocally = text("t1", "(555) 000-0001");
    writtenLocally["words"] = QStringLiteral("Hi from Quillo \uFFFC text t1!");
    // The time-out last: it hands the rest of the batch back.
    const QJsonArray texts{writtenLocally, withPicture, text("t3", "+15551110003"),
                           text("t5", "+15550000005", "sms"), text("t4", "+15554440004")};
    peer->answerOnce("/api/mac/check-in",
                     FakeQuilloPeer::data(with(
                         plainCheckInAnswer(),
                         {{"ready", 5}, {"limits", QJsonObject{{"dailyLimit", 100}, {"paceSeconds", 1}}}})));
    peer->answer("/api/mac/check-in", FakeQuilloPeer::data(plainCheckInAnswer()));
    peer->answerOnce("/api/mac/claim", FakeQuilloPeer::data({{"texts", texts}}));
    for (const QString id : {"t1", "t2", "t3", "t4", "t5"}) {
        peer->answer("/api/mac/texts/" + id.toStdString() + "/report",
                     FakeQuilloPeer::data({{"state", "ok"}}));
    }

    auto clock = std::make_shared<ManualClock>();
    keepMessagesOn(*clock);
    auto agent = makeAgent(clock);
    agent->start();

    auto reportOf = [&](const char* id) {
        const auto posted = reportsOf(id);
        return posted.empty() ? QJsonObject{} : posted.front();
    };
    auto delivered = [&] {
        QSet<QString> guids;
        for (const auto& checkIn : peer->requestsTo("/api/mac/check-in")) {
            for (const QJsonValue guid : checkIn.json()["delivered"].toArray())
                guids.insert(guid.toString());
        }
        return guids;
    };
    EXPECT_TRUE(runUntil([&] { return !reportOf("t5").isEmpty(); }));
    const QSet<QString> sentGuids{reportOf("t1")["guid"].toString(), reportOf("t2")["guid"].toString(),
                                  reportOf("t5")["guid"].toString()};
    EXPECT_TRUE(runUntil([&] { return delivered() == sentGuids; }));
    agent->stop();
    EXPECT_TRUE(runUntil([&] { return agent.use_count() == 1; }));

    for (const char* id : {"t1", "t2", "t5"}) {
        const QJsonObject report = reportOf(id);
        EXPECT_EQ(report["outcome"].toString(), "sent") << id;
        EXPECT_EQ(report["guid"].toString().size(), 36) << id;
        EXPECT_EQ(report["leaseId"].toString(), QStringLiteral("L-") + id);
    }
    EXPECT_EQ(reportOf("t1")["service"].toString(), "imessage");
    EXPECT_EQ(
        reportOf("t1")["guid"].toString(),
        firstValue("SELECT m.guid FROM message m JOIN handle h ON h.ROWID = m.handle_id WHERE h.id = ?1",
                   "+15550000001"));
    EXPECT_EQ(reportOf("t5")["service"].toString(), "sms");
    const QJsonObject picture = reportOf("t2")["picture"].toObject();
    EXPECT_EQ(picture["outcome"].toString(), "sent");
    EXPECT_EQ(picture["guid"].toString().size(), 36);
    EXPECT_TRUE(
        QFile::exists(home.filePath("Library/Messages/Attachments/Wickly/t2/House.jpg")));  // its own folder
    EXPECT_EQ(reportOf("t3"),
              (QJsonObject{{"leaseId", "L-t3"}, {"outcome", "not-imessage"}, {"at", reportOf("t3")["at"]}}));
    EXPECT_TRUE(reportOf("t4").isEmpty());  // timed out and never seen: nothing is reported
    EXPECT_EQ(peer->requestsTo("/pictures/house.jpg").size(), 1u);
    const QJsonObject checks = peer->requestsTo("/api/mac/check-in").front().json()["checks"].toObject();
    EXPECT_EQ(checks["messages"].toObject()["state"].toString(), "ok");
    EXPECT_EQ(checks["forwarding"].toObject()["state"].toString(), "ok");
    EXPECT_EQ(checks["fullDiskAccess"].toObject()["state"].toString(), "ok");
    EXPECT_EQ(checks["awake"].toObject()["state"].toString(), "unknown");
}

TEST_F(SendingEndToEnd, ARelaunchInTheMiddleOfAVerificationWindowNeitherLosesNorRepeatsTheText) {
    // Messages takes the text at once and shows it sent a second later.
    simulateMessages({QJsonObject{{"match", "*"}, {"sentAfter", 1}}});
    const QString words = "Hi from Quillo, text r1!";
    peer->answer("/api/mac/check-in",
                 FakeQuilloPeer::data(
                     with(plainCheckInAnswer(),
                          {{"ready", 1}, {"limits", QJsonObject{{"dailyLimit", 100}, {"paceSeconds", 0}}}})));
    peer->answerOnce("/api/mac/claim",
                     FakeQuilloPeer::data({{"texts", QJsonArray{text("r1", "+15550000001")}}}));
    peer->answer("/api/mac/claim", FakeQuilloPeer::data({{"texts", QJsonArray{}}}));
    peer->answer("/api/mac/texts/r1/report", FakeQuilloPeer::data({{"state", "ok"}}));

    // The first launch finds the row still pending and waits for its next search, on a clock
    // that never moves again: it is gone, as if the Mac had lost power in the window.
    auto frozen = std::make_shared<ManualClock>(SystemClock().now());
    frozen->setAutoAdvance(false);
    auto first = makeAgent(frozen);
    first->start();
    ASSERT_TRUE(runUntil([&] { return frozen->pendingSleeps() == 1 && rowsWith(words) == 1; }));
    EXPECT_EQ(frozen->sleeps().back(), seconds(2));

    // The next launch is handed the same text again when its lease has run out.
    peer->answerOnce(
        "/api/mac/claim",
        FakeQuilloPeer::data({{"texts", QJsonArray{text("r1", "+15550000001", "imessage", "L-r1b")}}}));
    auto next = makeAgent(std::make_shared<SystemClock>());
    next->start();
    ASSERT_TRUE(runUntil([&] { return !reportsOf("r1").empty(); }));
    next->stop();

    const QJsonObject report = reportsOf("r1").front();
    EXPECT_EQ(report["leaseId"].toString(), "L-r1b");
    EXPECT_EQ(report["outcome"].toString(), "sent");
    EXPECT_EQ(report["guid"].toString().size(), 36);
    EXPECT_EQ(rowsWith(words), 1);  // Messages was handed the text once

    first->stop();
    frozen->advance(hours(1));
    EXPECT_TRUE(runUntil([&] { return first.use_count() == 1 && next.use_count() == 1; }));
}

// Messages already holds the same words sent to the same handle, once a minute before the send
// and once moments before it. Neither is the row of the text just handed over: a text Messages never wrote
// is not reported, and one it wrote is reported with its own row.
TEST_F(SendingEndToEnd, AnOlderIdenticalTextIsNeverTakenForTheOneJustSent) {
    const QString words = "Your rate is locked";
    const Instant start = ManualClock::startOfTests();  // the first send's start on the Agent's clock
    for (const QString handle : {"+15550000011", "+15550000012"}) {
        alreadyInMessages("BEFORE-" + handle, words, handle, start - minutes(1));
        alreadyInMessages("INSIDE-" + handle, words, handle, start - seconds(2));
    }
    simulateMessages({QJsonObject{{"match", "+15550000011"}, {"outcome", "timeout"}}});
    QJsonObject neverWritten = text("o1", "+15550000011"), written = text("o2", "+15550000012");
    neverWritten["words"] = written["words"] = words;
    peer->answerOnce("/api/mac/check-in",
                     FakeQuilloPeer::data(with(
                         plainCheckInAnswer(),
                         {{"ready", 2}, {"limits", QJsonObject{{"dailyLimit", 100}, {"paceSeconds", 0}}}})));
    peer->answer("/api/mac/check-in", FakeQuilloPeer::data(plainCheckInAnswer()));
    // The time-out last: it hands the rest of the batch back.
    peer->answerOnce("/api/mac/claim", FakeQuilloPeer::data({{"texts", QJsonArray{written, neverWritten}}}));
    for (const char* id : {"o1", "o2"})
        peer->answer("/api/mac/texts/" + std::string(id) + "/report",
                     FakeQuilloPeer::data({{"state", "ok"}}));

    auto clock = std::make_shared<ManualClock>(start);
    keepMessagesOn(*clock);
    auto agent = makeAgent(clock);
    agent->start();
    // The next tick's check-in comes once both windows are over.
    ASSERT_TRUE(runUntil([&] { return peer->requestsTo("/api/mac/check-in").size() >= 2; }));
    ASSERT_FALSE(reportsOf("o2").empty());
    agent->stop();
    EXPECT_TRUE(runUntil([&] { return agent.use_count() == 1; }));

    EXPECT_TRUE(reportsOf("o1").empty());
    const QJsonObject report = reportsOf("o2").front();
    EXPECT_EQ(report["outcome"].toString(), "sent");
    EXPECT_EQ(
        report["guid"].toString(),
        firstValue("SELECT m.guid FROM message m JOIN handle h ON h.ROWID = m.handle_id WHERE h.id = ?1 "
                   "ORDER BY m.ROWID DESC",
                   "+15550000012"));
    EXPECT_EQ(report["guid"].toString().size(), 36);
    EXPECT_EQ(rowsWith(words), 5);  // Messages wrote only the second text
}

}  // namespace
