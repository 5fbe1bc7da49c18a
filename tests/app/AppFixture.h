#pragma once

#include "EventLoop.h"
#include "FakeMessagesDatabase.h"
#include "FakeMessagesSender.h"
#include "FakeQuilloPeer.h"
#include "HeldUpdateFramework.h"
#include "ManualClock.h"
#include "WireSamples.h"
#include "agent/SqliteSendLedger.h"
#include "api/NetworkTransport.h"
#include "app/AppState.h"
#include "app/HeadlessShell.h"

#include <gtest/gtest.h>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QSettings>
#include <QTemporaryDir>
#include <QUrlQuery>

using namespace std::chrono;

// The application state's test bench: a loopback Quillo peer, a manual clock, in-memory
// token store, desktop, window, login item and update framework that record what they are
// asked, and Agents on an in-memory Messages database.
namespace app_fixture {

const std::string checkInPath = "/api/mac/check-in";
const std::string connectPath = "/api/mac/connect";
const std::string pausePath = "/api/mac/pause";

class MemoryTokenStore final : public TokenStore {
public:
    // Tests set and inspect this directly. With readsNothing on, read() hides it but the value
    // stays here.
    std::optional<QString> token;
    int removals = 0;
    std::optional<KeychainError> saveRefused;  // what every save answers, when set
    bool readsNothing = false;                 // the keychain hides what it keeps

    QCoro::Task<std::optional<QString>> read() override {
        std::optional<QString> copy =
            readsNothing ? std::nullopt : token;  // a member co_returned would be moved from
        co_return copy;
    }
    QCoro::Task<Result<void, KeychainError>> save(QString value) override {
        // A refused save leaves the earlier token in place.
        if (saveRefused) co_return std::unexpected(*saveRefused);
        token = value;
        co_return std::expected<void, KeychainError>{};
    }
    QCoro::Task<void> remove() override {
        token.reset();
        // Counts calls, including those made when no token was kept.
        ++removals;
        co_return;
    }
};

// Plays the desktop and the main window in one object. The platform gets the same instance for
// both, so a test finds the calls to either in one place.
class RecordingDesktop final : public Desktop, public MainWindowController {
public:
    std::vector<QUrl> opened;
    std::vector<LookChoice::Mode> appearances;
    int windowsMade = 0;
    int broughtForward = 0;
    int quits = 0;
    bool visible = false;

    // The answer openURL gives; the address is recorded even when this is false.
    bool browserOpens = true;

    bool openURL(const QUrl& url) override {
        opened.push_back(url);
        return browserOpens;
    }
    void setAppearance(LookChoice::Mode appearance) override { appearances.push_back(appearance); }
    void quit() override { ++quits; }

    // Holds from the first createWindow on. Creating a window does not show it: visible changes in
    // bringForward, or when a test sets it.
    bool hasWindow() const override { return windowsMade > 0; }
    void createWindow(AppState&) override { ++windowsMade; }
    void bringForward() override {
        ++broughtForward;
        visible = true;
    }
    bool isVisibleOrMiniaturised() const override { return visible; }
};

// Adding and removing succeed at once and set what enabled() reports next. The counters reveal
// repeated calls, which the flag alone would hide.
class RecordingLoginItem final : public LoginItem {
public:
    bool on = false;
    int adds = 0;
    int removes = 0;

    QCoro::Task<bool> enabled() override { co_return on; }
    QCoro::Task<bool> add() override {
        ++adds;
        on = true;
        co_return true;
    }
    QCoro::Task<bool> remove() override {
        ++removes;
        on = false;
        co_return true;
    }
};

class RecordingMessagesOpener final : public MessagesOpener {
public:
    int opens = 0;

    QCoro::Task<bool> open() override {
        ++opens;
        co_return true;
    }
};

inline QJsonObject answerWithWindowCode(const QString& code) {
    return with(plainCheckInAnswer(), {{"windowCode", code}});
}

class AppStateTest : public testing::Test {
protected:
    void SetUp() override {
        clock->setAutoAdvance(false);  // the Agent ticks once, then waits for advance()
        peer.answer(checkInPath, FakeQuilloPeer::data(answerWithWindowCode("W1")));
        peer.answer(pausePath, FakeQuilloPeer::data({}));
    }

    // Stops every Agent made and lets every waiting coroutine end, so that nothing outlives the test.
    void TearDown() override {
        // The order matters: Agents are told to stop, the fixture lets go of the state, and only
        // then does the clock jump, so that coroutines waiting on it wake up and release what they
        // hold.
        for (const auto& agent : agents)
            agent->stop();
        // Watches the state without keeping it alive, so the wait below can tell when the last
        // coroutine or callback has dropped it.
        std::weak_ptr<AppState> gone = state;
        state.reset();
        clock->advance(hours(1));  // ends the update gate's waits, which nothing cancels
        runUntil(
            [&] {
                // An Agent is done once the vector holds the only reference to it, so the vector
                // can be cleared only after this wait.
                return gone.expired() && std::all_of(agents.begin(), agents.end(), [](const auto& agent) {
                           return agent.use_count() == 1;
                       });
            },
            seconds(10));
        agents.clear();
    }

    AppPlatform platform() {
        return AppPlatform{
            .defaults = defaults,
            .tokens = tokens,
            .makeTransport =
                [this](const QUrl& base) {
                    return std::make_shared<NetworkTransport>(base, session,
                                                              [] { return QStringLiteral("1.0.0"); });
                },
            .macName = []() -> QCoro::Task<QString> { co_return QStringLiteral("Front desk"); },
            .clock = clock,
            .makeAgent =
                [this](std::shared_ptr<const APIClient> client) { return makeAgent(std::move(client)); },
            .scripts = nullptr,
            .messagesOpener = messagesOpener,
            .desktop = desktop,
            .window = desktop,
            .loginItem = loginItem,
            .makeUpdateFramework =
                [this](UpdateFramework::Settings settings) {
                    updateSettings = settings;
                    return std::make_unique<HeldUpdateFramework>(&offerUpdate);
                },
            .relaunchQuietly = [this] { return ++quietRelaunches, true; },
            .information = information,
        };
    }

    std::shared_ptr<Agent> makeAgent(std::shared_ptr<const APIClient> client) {
        auto opener = [this]() -> std::expected<std::shared_ptr<MessagesDatabase>, ChatDatabaseError> {
            if (!databaseOpens) return std::unexpected(ChatDatabaseError::cannotOpen(14));
            return database;
        };
        auto checks = [](bool) -> QCoro::Task<Checks> { co_return Checks{}; };
        auto facts = []() -> QCoro::Task<DeviceFacts> {
            co_return DeviceFacts{"1.0.0", "14.5.0", "Front desk"};
        };
        auto pictures =
            std::make_shared<PictureStage>(client->base(), session, PictureStage::liveMaxBytes,
                                           QStringList{staging.path()}, [this] { return clock->now(); });
        agents.push_back(
            Agent::create(std::move(client), sender, opener, clock, checks, facts, pictures, ledger));
        return agents.back();
    }

    // Makes the state as the application does at launch, with or without a stored token.
    std::shared_ptr<AppState> make(std::optional<QString> token = QStringLiteral("device-token")) {
        // The token goes in first so that it is there when the state is made. With nullopt the
        // store is empty, as on a first launch.
        tokens->token = std::move(token);
        state = await(AppState::make(peer.base(), platform()));
        return state;
    }

    std::size_t checkIns() const { return peer.requestsTo(checkInPath).size(); }
    // Counts the check-ins that ask for a window code. A missing key reads as false, so ordinary
    // check-ins add nothing.
    std::size_t windowCodeRequests() const {
        std::size_t count = 0;
        for (const auto& request : peer.requestsTo(checkInPath))
            count += request.json().value("wantWindowCode").toBool() ? 1 : 0;
        return count;
    }
    // The first check-in says one text is ready, and the claim hands out text t1.
    void handOutOneText() {
        // Has to run before the check-in that is to carry the text. The ready count and the limits
        // go into that one answer, and later check-ins get the plain one.
        peer.answerOnce(checkInPath,
                        FakeQuilloPeer::data(with(
                            plainCheckInAnswer(),
                            {{"ready", 1}, {"limits", QJsonObject{{"dailyLimit", 9}, {"paceSeconds", 0}}}})));
        peer.answer(checkInPath, FakeQuilloPeer::data(plainCheckInAnswer()));
        const QJsonObject text{{"id", "t1"},
                               {"number", "+15550001111"},
                               {"words", "Approved"},
                               {"service", "imessage"},
                               {"leaseId", "L1"}};
        peer.answer("/api/mac/claim", FakeQuilloPeer::data({{"texts", QJsonArray{text}}}));
    }

    // The page the last window load hands off to, once one is there.
    QString loadedPage() {
        // Without a load within ten seconds the result is an empty string, so the caller's
        // comparison fails and the empty optional is not dereferenced.
        if (!runUntil([this] { return state->windowLoad().has_value(); }, seconds(10))) return {};
        // The page is percent-encoded inside the next parameter; full decoding turns %2F back into
        // a slash, so tests can compare plain paths.
        return QUrlQuery(state->windowLoad()->url).queryItemValue("next", QUrl::FullyDecoded);
    }

    FakeQuilloPeer peer;
    QNetworkAccessManager session;
    QTemporaryDir folder;
    QTemporaryDir staging;
    std::shared_ptr<QSettings> defaults =
        std::make_shared<QSettings>(folder.filePath("Wickly.conf"), QSettings::IniFormat);
    std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    int quietRelaunches = 0;
    std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
    std::shared_ptr<RecordingLoginItem> loginItem = std::make_shared<RecordingLoginItem>();
    std::shared_ptr<RecordingMessagesOpener> messagesOpener = std::make_shared<RecordingMessagesOpener>();
    std::shared_ptr<FakeMessagesDatabase> database = std::make_shared<FakeMessagesDatabase>();
    bool databaseOpens = true;
    std::shared_ptr<FakeMessagesSender> sender = std::make_shared<FakeMessagesSender>();
    std::shared_ptr<SendLedger> ledger =
        *SqliteSendLedger::open(folder.filePath(QString::fromLatin1(SqliteSendLedger::fileName)));
    std::vector<std::shared_ptr<Agent>> agents;
    QVariantMap information;
    std::optional<UpdateFramework::Settings> updateSettings;
    UpdateFramework::ReadyToInstall offerUpdate;
    std::shared_ptr<AppState> state;
};

}  // namespace app_fixture

using namespace app_fixture;
