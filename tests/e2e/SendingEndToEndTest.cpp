#include "ChatDbBuilder.h"
#include "EventLoop.h"
#include "FakeQuilloPeer.h"
#include "ManualClock.h"
#include "ScopedHome.h"
#include "WireSamples.h"
#include "agent/Agent.h"
#include "agent/SqliteSendLedger.h"
#include "messages/ChatDatabase.h"
#include "messages/MacChecks.h"
#include "messages/MessagesSender.h"
#include "platform/LiveMacProbe.h"
#include "platform/OsascriptRunner.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSslConfiguration>
#include <QTemporaryDir>

using namespace std::chrono;

namespace {

QJsonObject text(const QString& id, const QString& number, const QString& service = "imessage") {
    return QJsonObject{{"id", id},
                       {"number", number},
                       {"words", "Hi from Quillo, text " + id + "!"},
                       {"service", service},
                       {"leaseId", "L-" + id}};
}

TEST(SendingEndToEnd, ClaimedTextsGoThroughMessagesAndComeBackAsReportsAndReceipts) {
    QTemporaryDir home, certificates;
    const auto tls = makeTestCertificates(certificates.path());
    ASSERT_TRUE(tls) << "the openssl program could not make the test certificates";
    QSslConfiguration trusting = QSslConfiguration::defaultConfiguration();
    ASSERT_TRUE(trusting.addCaCertificates(certificates.filePath("ca.pem")));
    QSslConfiguration::setDefaultConfiguration(trusting);

    const ScopedHome scopedHome(home.path());
    QDir().mkpath(home.filePath("Library/Messages/Attachments"));
    ASSERT_TRUE(
        ChatDbBuilder::open(home.filePath("Library/Messages/chat.db")));  // a Mac signed in to Messages
    QFile config(home.filePath("Library/Messages/wickly-messages-sim.json"));
    ASSERT_TRUE(config.open(QIODevice::WriteOnly));
    config.write(
        QJsonDocument(QJsonObject{{"handles",
                                   QJsonArray{
                                       QJsonObject{{"match", "+1555111*"}, {"outcome", "notIMessage"}},
                                       QJsonObject{{"match", "+1555444*"}, {"outcome", "timeout"}},
                                       QJsonObject{{"match", "*"}, {"deliveredAfter", 0.3}},
                                   }}})
            .toJson());
    config.close();

    FakeQuilloPeer peer(*tls);
    const QString pictureUrl = peer.base().toString() + "/pictures/house.jpg";
    peer.answer("/pictures/house.jpg", {200, std::string(4096, 'j'), "image/jpeg"});
    QJsonObject withPicture = text("t2", "+15550000002");
    withPicture["picture"] = QJsonObject{{"url", pictureUrl}, {"name", "House.jpg"}, {"bytes", 4096}};
    const QJsonArray texts{text("t1", "+15550000001"), withPicture, text("t3", "+15551110003"),
                           text("t4", "+15554440004"), text("t5", "+15550000005", "sms")};
    peer.answerOnce("/api/mac/check-in",
                    FakeQuilloPeer::data(with(
                        plainCheckInAnswer(),
                        {{"ready", 5}, {"limits", QJsonObject{{"dailyLimit", 100}, {"paceSeconds", 1}}}})));
    peer.answer("/api/mac/check-in", FakeQuilloPeer::data(plainCheckInAnswer()));
    peer.answerOnce("/api/mac/claim", FakeQuilloPeer::data({{"texts", texts}}));
    for (const QString id : {"t1", "t2", "t3", "t4", "t5"}) {
        peer.answer("/api/mac/texts/" + id.toStdString() + "/report",
                    FakeQuilloPeer::data({{"state", "ok"}}));
    }

    QNetworkAccessManager session;
    auto client = std::make_shared<APIClient>(peer.base(), QStringLiteral("device-token"), session,
                                              [] { return QStringLiteral("1.0.0"); });
    auto scripts = std::make_shared<OsascriptRunner>(QStringLiteral(WICKLY_SIMULATOR));
    auto sender = std::make_shared<MessagesSender>(scripts);
    // The live checks, with no pmset or fdesetup on this machine: those two come back unknown.
    auto probe = std::make_shared<LiveMacProbe>(scripts, QStringLiteral(WICKLY_SIMULATOR),
                                                LiveMacProbe::commandBound, home.filePath("no-system"));
    auto clock = std::make_shared<ManualClock>();
    auto pictures =
        std::make_shared<PictureStage>(PictureStage::sharedSession(), PictureStage::liveMaxBytes,
                                       PictureStage::standardFolders(), [clock] { return clock->now(); });
    auto agent = Agent::create(
        client, sender,
        []() -> std::expected<std::shared_ptr<MessagesDatabase>, ChatDatabaseError> {
            auto opened = ChatDatabase::open(ChatDatabase::livePath);
            if (!opened) return std::unexpected(opened.error());
            return *opened;
        },
        clock, [probe](bool opened) { return liveChecks(*probe, opened); },
        [] {
            return DeviceFacts{"1.0.0", "12.0.0", "Test"};
        },
        pictures, *SqliteSendLedger::open(home.filePath("ledger.sqlite")));
    agent->start();

    auto reportOf = [&](const char* id) {
        const auto posted = peer.requestsTo(std::string("/api/mac/texts/") + id + "/report");
        return posted.empty() ? QJsonObject{} : posted.front().json();
    };
    auto delivered = [&] {
        QSet<QString> guids;
        for (const auto& checkIn : peer.requestsTo("/api/mac/check-in")) {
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
    EXPECT_EQ(reportOf("t5")["service"].toString(), "sms");
    const QJsonObject picture = reportOf("t2")["picture"].toObject();
    EXPECT_EQ(picture["outcome"].toString(), "sent");
    EXPECT_EQ(picture["guid"].toString().size(), 36);
    EXPECT_TRUE(QFile::exists(home.filePath("Library/Messages/Attachments/Wickly/House.jpg")));
    EXPECT_EQ(reportOf("t3"),
              (QJsonObject{{"leaseId", "L-t3"}, {"outcome", "not-imessage"}, {"at", reportOf("t3")["at"]}}));
    EXPECT_TRUE(reportOf("t4").isEmpty());  // timed out and never seen: nothing is reported
    EXPECT_EQ(peer.requestsTo("/pictures/house.jpg").size(), 1u);
    const QJsonObject checks = peer.requestsTo("/api/mac/check-in").front().json()["checks"].toObject();
    EXPECT_EQ(checks["messages"].toObject()["state"].toString(), "ok");
    EXPECT_EQ(checks["forwarding"].toObject()["state"].toString(), "ok");
    EXPECT_EQ(checks["fullDiskAccess"].toObject()["state"].toString(), "ok");
    EXPECT_EQ(checks["awake"].toObject()["state"].toString(), "unknown");
}

}  // namespace
