#include "LiveAgent.h"

#include "agent/SystemClock.h"
#include "messages/ChatDatabase.h"
#include "messages/MacChecks.h"
#include "messages/MessagesSender.h"
#include "platform/LiveMacProbe.h"
#include "platform/OsascriptRunner.h"
#include "platform/TestSwitch.h"

std::shared_ptr<Agent> makeLiveAgent(std::shared_ptr<const APIClient> client,
                                     std::shared_ptr<ScriptRunner> scripts,
                                     std::shared_ptr<SendLedger> ledger) {
    auto sender = std::make_shared<MessagesSender>(scripts);
    auto probe = std::make_shared<LiveMacProbe>(scripts, OsascriptRunner::defaultProgram());
    auto clock = std::make_shared<SystemClock>();
    auto pictures = std::make_shared<PictureStage>(
        client->base(), PictureStage::sharedSession(), PictureStage::liveMaxBytes,
        PictureStage::standardFolders(), [clock] { return clock->now(); });
    Agent::DatabaseOpener openDatabase =
        []() -> std::expected<std::shared_ptr<MessagesDatabase>, ChatDatabaseError> {
        auto opened = ChatDatabase::open(ChatDatabase::livePath);
        if (!opened) return std::unexpected(opened.error());
        return *opened;
    };
    auto agent = Agent::create(
        std::move(client), std::move(sender), std::move(openDatabase), std::move(clock),
        [probe](bool databaseOpened) { return liveChecks(*probe, databaseOpened); }, &DeviceFacts::current,
        std::move(pictures), std::move(ledger));
    // The fault campaign plays a Mac of another region; a Mac's own build reads its locale only.
    agent->setPhoneRegion(HandleForms::macRegion(testSwitch("WICKLY_PHONE_REGION")));
    return agent;
}
