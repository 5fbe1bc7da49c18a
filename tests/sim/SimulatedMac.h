#pragma once

#include "ProcessKeychain.h"
#include "ProcessLedger.h"
#include "ProcessLife.h"
#include "ProcessScriptRunner.h"
#include "ProcessTransport.h"
#include "SimUpdateFramework.h"
#include "agent/Agent.h"
#include "api/PauseFor.h"
#include "app/AppState.h"

#include <QCoroTask>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

class SimTimeline;
class SimulatedQuillo;
class SimulatedMessages;
class SimDesktop;

// One launch of Wickly on the simulated Mac: the real AppState and Agents over the process's
// views of the world (its clock, network, osascript, Messages database, keychain and send
// ledger file). It ends by a crash (at once, in the middle of whatever it was doing), by its
// own quit, or by the relaunch of an update.
class SimulatedMac : public std::enable_shared_from_this<SimulatedMac> {
public:
    // What outlives every launch, and how the launch is watched.
    struct World {
        SimTimeline* timeline = nullptr;
        SimulatedQuillo* quillo = nullptr;
        SimulatedMessages* messages = nullptr;
        QUrl base;
        ProcessKeychain::Item keychain;
        QString ledgerPath;
        QString settingsPath;
        ProcessTransport::Watch network;
        ProcessScriptRunner::Watch scripts;
        ProcessKeychain::Watch keychainChanged;
        ProcessLedger::PowerCut powerCut;
        ProcessLedger::DiskFull diskFull;
        std::function<void(const QUrl& url)> browser;
        QString region = QStringLiteral("US");  // the Mac's, as its system settings give it
        // How far the Mac's clock has been set away from the world's time.
        std::shared_ptr<const Instant::duration> clockStep = std::make_shared<const Instant::duration>();
    };

    SimulatedMac(World world, int launch);
    ~SimulatedMac();
    SimulatedMac(const SimulatedMac&) = delete;
    SimulatedMac& operator=(const SimulatedMac&) = delete;

    int launch() const { return launch_; }
    bool alive() const { return life_->alive(); }
    // Whether the application was booted and has not ended.
    bool running() const { return state_ != nullptr && alive(); }
    const std::shared_ptr<AppState>& state() const { return state_; }
    // The application as long as anything holds it, also after the launch let go of it.
    const std::weak_ptr<AppState>& everState() const { return everState_; }
    // Every Agent this launch made, to prove that none outlives it.
    const std::vector<std::weak_ptr<Agent>>& agents() const { return agents_; }
    // False when the ledger file would not open.
    bool ledgerOpened() const { return ledgerFile_ != nullptr; }

    // Reads the token and starts the application, as a launch at login or by the user.
    void boot(bool asLoginItem);
    // The power is cut: nothing more of this launch reaches the world. Its Agents are stopped
    // at once, and on the next turn the launch lets go of the application, which winds down.
    void crash() { life_->end(); }
    // The menu's Quit; `quitFinished()` once the application asked the desktop to end it.
    void quit();
    bool quitFinished() const { return *quitFinished_; }
    // A verified update is ready: the application's gate decides when it installs.
    void offerUpdate();
    bool relaunchWanted() const { return relaunchWanted_; }

    void signIn();
    void signOut();
    void handleCallback(const QUrl& url);
    void pause(PauseFor until);

private:
    static QCoro::Task<void> start(std::weak_ptr<SimulatedMac> weak, AppPlatform platform, QUrl base,
                                   bool asLoginItem);
    AppPlatform platform();
    void windDown();

    World world_;
    int launch_;
    std::shared_ptr<ProcessLife> life_ = std::make_shared<ProcessLife>();
    std::shared_ptr<AgentClock> clock_;
    std::shared_ptr<SendLedger> ledgerFile_;
    std::shared_ptr<ProcessLedger> ledger_;
    std::shared_ptr<ScriptRunner> scripts_;
    std::shared_ptr<SimDesktop> desktop_;
    SimUpdateFramework::Slot updates_ = std::make_shared<UpdateFramework::ReadyToInstall>();
    std::shared_ptr<AppState> state_;
    std::weak_ptr<AppState> everState_;
    std::vector<std::weak_ptr<Agent>> agents_;
    std::shared_ptr<bool> quitFinished_ = std::make_shared<bool>(false);
    bool relaunchWanted_ = false;
};
