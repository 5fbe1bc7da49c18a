#pragma once

#include "ChatDbBuilder.h"
#include "EventLoop.h"
#include "FakeMessagesDatabase.h"
#include "FakeMessagesSender.h"
#include "FakeQuilloPeer.h"
#include "ManualClock.h"
#include "WireSamples.h"
#include "agent/Agent.h"
#include "agent/SqliteSendLedger.h"
#include "async/Wakeup.h"
#include "messages/ChatDatabase.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QTemporaryDir>

using namespace std::chrono;

// The Agent's test bench: an Agent wired to a loopback Quillo peer, a manual clock whose sleeps
// wait for advance(), an in-memory Messages database, a recording sender, a real picture stage
// in temporary folders, and recorders for the checks and the events.
namespace agent_fixture {

const std::string checkInPath = "/api/mac/check-in";
const std::string claimPath = "/api/mac/claim";

inline QJsonObject readyAnswer(int ready) {
    return with(plainCheckInAnswer(),
                {{"ready", ready}, {"limits", QJsonObject{{"dailyLimit", 100}, {"paceSeconds", 0}}}});
}

inline QJsonObject claimedTexts(int count) {
    QJsonArray texts;
    for (int i = 1; i <= count; ++i) {
        texts.append(QJsonObject{{"id", QStringLiteral("t%1").arg(i)},
                                 {"number", "+15550001111"},
                                 {"words", "Your loan is approved"},
                                 {"service", "imessage"},
                                 {"leaseId", QStringLiteral("L%1").arg(i)}});
    }
    return QJsonObject{{"texts", texts}};
}

// A row of a message this Mac sent, as the Messages database would hold it: by default dated
// when the tests' clocks start, the moment a test's first text is handed over.
inline ChatMessage row(const QString& guid, bool sent, qint64 error = 0,
                       std::optional<SendService> service = std::nullopt,
                       Instant date = ManualClock::startOfTests()) {
    ChatMessage message;
    message.rowId = 100;
    message.date = date;
    message.guid = guid;
    message.sent = sent;
    message.error = error;
    message.service = service;
    message.fromMe = true;
    return message;
}

inline std::string reportPath(int text) {
    return "/api/mac/texts/t" + std::to_string(text) + "/report";
}

// An Agent wired to a loopback peer, a manual clock whose sleeps wait for advance(), an
// in-memory Messages database, and recorders for the checks and events.
class AgentTest : public testing::Test {
protected:
    void SetUp() override {
        clock->setAutoAdvance(false);
        peer.answer(checkInPath, FakeQuilloPeer::data(plainCheckInAnswer()));
        peer.answer(claimPath, FakeQuilloPeer::data(claimedTexts(0)));
    }

    void TearDown() override {
        if (agent) agent->stop();
        if (gate) gate->wake(true);
        // Let a stopped loop finish its tick and leave before the peer goes away.
        runUntil([this] { return !agent || agent.use_count() == 1; }, seconds(10));
    }

    std::shared_ptr<Agent> makeAgent(QUrl base = {}) {
        auto client = std::make_shared<APIClient>(
            base.isEmpty() ? peer.base() : base, token, session, [] { return QStringLiteral("1.0.0"); },
            deadline);
        auto opener = [this]() -> std::expected<std::shared_ptr<MessagesDatabase>, ChatDatabaseError> {
            if (!databaseOpens) return std::unexpected(ChatDatabaseError::cannotOpen(14));
            if (!databaseFile.isEmpty()) {
                auto opened = ChatDatabase::open(databaseFile);
                if (!opened) return std::unexpected(opened.error());
                return *opened;
            }
            return database;
        };
        auto checks = [this](bool opened) -> QCoro::Task<Checks> {
            checksRunWith.push_back(opened);
            Checks checks;
            checks.fullDiskAccess.state = opened ? CheckResult::State::ok : CheckResult::State::needsYou;
            co_return checks;
        };
        auto facts = []() -> QCoro::Task<DeviceFacts> {
            co_return DeviceFacts{"1.0.0", "14.5.0", "Front desk"};
        };
        agent = Agent::create(client, sender, opener, clock, checks, facts, pictures, ledger);
        agent->setPhoneRegion(region);
        agent->setEvents([this](AgentEvent event) -> QCoro::Task<void> {
            events.push_back(event);
            if (gate && !gate->woken()) co_await gate->wait();
        });
        return agent;
    }

    // Runs until the loop sleeps between ticks, then returns the pause it asked for.
    milliseconds untilSleeping(std::size_t sleepers = 1) {
        EXPECT_TRUE(runUntil([&] { return clock->pendingSleeps() == sleepers; }));
        return clock->sleeps().empty() ? milliseconds(-1) : clock->sleeps().back();
    }

    std::size_t checkIns() const { return peer.requestsTo(checkInPath).size(); }
    std::size_t claims() const { return peer.requestsTo(claimPath).size(); }

    std::vector<AgentEvent::Kind> eventKinds() const {
        std::vector<AgentEvent::Kind> kinds;
        for (const AgentEvent& event : events)
            kinds.push_back(event.kind);
        return kinds;
    }

    FakeQuilloPeer peer;
    QNetworkAccessManager session;
    QString token = QStringLiteral("token");  // the device token of the next Agent made
    milliseconds deadline = NetworkTransport::defaultDeadline;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeMessagesDatabase> database = std::make_shared<FakeMessagesDatabase>();
    bool databaseOpens = true;
    QString databaseFile;  // when set, the Agent reads this Messages database instead of the fake
    QString region = QStringLiteral("US");  // the Mac's
    std::vector<bool> checksRunWith;
    std::vector<AgentEvent> events;
    std::shared_ptr<Wakeup> gate;  // when set, the event handler waits for it to open
    std::shared_ptr<FakeMessagesSender> sender = std::make_shared<FakeMessagesSender>();
    QTemporaryDir staging;
    std::shared_ptr<PictureStage> pictures = std::make_shared<PictureStage>(
        peer.base(), session, PictureStage::liveMaxBytes,
        QStringList{staging.filePath("first"), staging.filePath("second")}, [this] { return clock->now(); });
    QTemporaryDir ledgerFolder;
    // A real ledger file, shared by every Agent a test makes, as successive Agents share it.
    std::shared_ptr<SendLedger> ledger = openLedger(ledgerFolder.filePath(SqliteSendLedger::fileName));
    std::shared_ptr<Agent> agent;

    static std::shared_ptr<SendLedger> openLedger(const QString& path) {
        auto opened = SqliteSendLedger::open(path);
        EXPECT_TRUE(opened) << (opened ? "" : opened.error().message.toStdString());
        return opened ? *opened : nullptr;
    }
};

}  // namespace agent_fixture

using namespace agent_fixture;
