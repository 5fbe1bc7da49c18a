/*
 * Builds one launch of the application over views of the world that all share a single
 * ProcessLife, so that ending this life cuts them off together. The constructor makes the views,
 * platform() packs them for AppState, and boot() sets up the handling of the end and then starts
 * the application. The user's actions pass through only while running() is true. The launch must
 * be owned by a shared_ptr, as boot() and platform() rely on weak_from_this().
 */
#include "SimulatedMac.h"

#include "ProcessClock.h"
#include "ProcessDatabase.h"
#include "SimDesktop.h"
#include "SimLoginItem.h"
#include "SimTimeline.h"
#include "SimulatedMessages.h"
#include "SimulatedQuillo.h"
#include "agent/SqliteSendLedger.h"
#include "messages/MessagesSender.h"
#include "platform/linux/ScriptMessagesOpener.h"

#include <QSettings>
#include <QTimer>

namespace {

QCoro::Task<Checks> everyCheckPasses(bool) {
    co_return Checks{};
}

QCoro::Task<DeviceFacts> simulatedFacts() {
    co_return DeviceFacts{QStringLiteral("2.0.0"), QStringLiteral("14.5.0"), QStringLiteral("Front desk")};
}

// A 32-byte key and an https feed turn the update gate on; nothing is ever downloaded.
QVariantMap updateInformation() {
    return QVariantMap{{Updates::feedKey, QStringLiteral("https://updates.quillo.sim/feed.json")},
                       {Updates::publicKeyKey, QByteArray(32, 'k').toBase64()}};
}

}  // namespace

SimulatedMac::SimulatedMac(World world, int launch) : world_(std::move(world)), launch_(launch) {
    // Made before the script runner, which is built from it.
    clock_ = std::make_shared<ProcessClock>(world_.timeline->clock(), life_, world_.clockStep);
    // A failed open leaves ledgerFile_ null, which is what ledgerOpened() reports.
    if (auto opened = SqliteSendLedger::open(world_.ledgerPath)) ledgerFile_ = *opened;
    ledger_ = std::make_shared<ProcessLedger>(ledgerFile_, life_, world_.powerCut, world_.diskFull);
    scripts_ = std::make_shared<ProcessScriptRunner>(world_.messages->runner(clock_), life_, world_.scripts);
    const std::weak_ptr<ProcessLife> life = life_;
    // The hooks hold no pointer to the launch, so the desktop, which the application also holds,
    // cannot keep it from being freed. A page opened after the end is dropped.
    desktop_ = std::make_shared<SimDesktop>(SimDesktop::Hooks{
        .opened =
            [browser = world_.browser, life](const QUrl& url) {
                if (auto alive = life.lock(); alive && alive->alive()) browser(url);
            },
        .quit = [finished = quitFinished_] { *finished = true; },
    });
}

// No weak pointer to the launch can be locked any more, so the handler from boot() has nothing to
// act on here. Ending the life still shuts the views that others may hold.
SimulatedMac::~SimulatedMac() {
    life_->end();
}

AppPlatform SimulatedMac::platform() {
    // The lambdas below capture these copies instead of `this`, because the application can
    // outlive the launch.
    const auto life = life_;
    const auto clock = clock_;
    const auto ledger = ledger_;
    const auto scripts = scripts_;
    SimulatedMessages* const messages = world_.messages;
    const std::weak_ptr<SimulatedMac> weak = weak_from_this();
    Agent::DatabaseOpener openDatabase =
        [messages, life]() -> std::expected<std::shared_ptr<MessagesDatabase>, ChatDatabaseError> {
        if (!life->alive()) return std::unexpected(ChatDatabaseError::cannotOpen(14));
        auto opened = messages->open();
        if (!opened) return std::unexpected(opened.error());
        return std::make_shared<ProcessDatabase>(*opened, life);
    };
    return AppPlatform{
        .defaults = std::make_shared<QSettings>(world_.settingsPath, QSettings::IniFormat),
        .tokens = std::make_shared<ProcessKeychain>(world_.keychain, life_, world_.keychainChanged),
        .makeTransport =
            [quillo = world_.quillo, clock, life, watch = world_.network](const QUrl&) {
                return std::make_shared<ProcessTransport>(quillo->transport(clock), life, watch);
            },
        .macName = []() -> QCoro::Task<QString> { co_return QStringLiteral("Front desk"); },
        .clock = clock,
        .makeAgent =
            [=, region = world_.region](std::shared_ptr<const APIClient> client) {
                auto agent =
                    Agent::create(std::move(client), std::make_shared<MessagesSender>(scripts), openDatabase,
                                  clock, everyCheckPasses, simulatedFacts, nullptr, ledger);
                agent->setPhoneRegion(region);
                // Held weakly, so that the list can stop the Agents at the end without keeping
                // them.
                if (auto mac = weak.lock()) mac->agents_.push_back(agent);
                return agent;
            },
        .scripts = scripts,
        .messagesOpener = std::make_shared<ScriptMessagesOpener>(scripts),
        .desktop = desktop_,
        .window = desktop_,
        .loginItem = std::make_shared<SimLoginItem>(),
        .makeUpdateFramework =
            [slot = updates_](UpdateFramework::Settings) {
                return std::make_unique<SimUpdateFramework>(slot);
            },
        .information = updateInformation(),
    };
}

void SimulatedMac::boot(bool asLoginItem) {
    const std::weak_ptr<SimulatedMac> weak = weak_from_this();
    // The end may come in the middle of the Agent's own code (a power cut during a ledger
    // write): the Agents stop at once, and the application is let go once that code has
    // returned to the event loop.
    life_->death()->onCancel([weak] {
        const auto mac = weak.lock();
        if (!mac) return;
        for (const auto& made : mac->agents_) {
            if (auto agent = made.lock()) agent->stop();
        }
        QTimer::singleShot(0, [weak] {
            if (auto mac = weak.lock()) mac->windDown();
        });
    });
    // Comes after the handler is set, so that an end during the start is handled too. The task is
    // not awaited; it goes on from the event loop.
    start(weak, platform(), world_.base, asLoginItem);
}

void SimulatedMac::windDown() {
    state_.reset();
}

// Static, with its arguments by value, because the launch may be freed while this waits.
QCoro::Task<void> SimulatedMac::start(std::weak_ptr<SimulatedMac> weak, AppPlatform platform, QUrl base,
                                      bool asLoginItem) {
    auto state = co_await AppState::make(std::move(base), std::move(platform));
    const auto mac = weak.lock();
    // If the launch ended during the wait, the new application is let go without being started,
    // and running() stays false.
    if (!mac || !mac->alive()) co_return;
    // Set before start(), so that an end set off by start() itself finds the application to let go
    // of.
    mac->state_ = state;
    mac->everState_ = state;
    state->start(asLoginItem);
}

// Only asks the application to quit: the life goes on, and quitFinished() turns true when the
// desktop's quit hook is called.
void SimulatedMac::quit() {
    if (!running()) return;
    state_->quit();
}

// Does nothing until the application has filled the slot through the update framework's start().
// The callback only notes the wish to relaunch, and a launch that ended before the gate called it
// notes nothing.
void SimulatedMac::offerUpdate() {
    if (!running() || !*updates_) return;
    const std::weak_ptr<SimulatedMac> weak = weak_from_this();
    (*updates_)([weak] {
        if (auto mac = weak.lock(); mac && mac->alive()) mac->relaunchWanted_ = true;
    });
}

void SimulatedMac::signIn() {
    if (running() && !state_->signedIn()) state_->signIn();
}

void SimulatedMac::signOut() {
    if (running() && state_->signedIn()) state_->signOut();
}

void SimulatedMac::handleCallback(const QUrl& url) {
    if (running()) state_->handleCallback(url);
}

// Needs a client as well as a sign-in, because the pause is given that client.
void SimulatedMac::pause(PauseFor until) {
    if (running() && state_->signedIn() && state_->client()) state_->pause(state_->client(), until);
}
