#pragma once

#include "agent/AgentClock.h"
#include "platform/UpdateFramework.h"

#include <QCoroTask>
#include <chrono>
#include <functional>
#include <memory>

// The gate between a downloaded update and its installation: the update is installed (and
// the application relaunched) only when the Agent is between ticks and owes no reports.
// While the Agent says no, the gate asks again every minute. A relaunch that is no update's (a
// Wickly whose window stayed closed starts afresh, to give back the web engine) goes through
// the same gate.
class Installer : public std::enable_shared_from_this<Installer> {
public:
    using ReadyToRelaunch = std::function<QCoro::Task<bool>()>;
    using LetGo = std::function<void()>;
    // Relaunches the application unless that is no longer wanted; whether it did.
    using Relaunch = std::function<bool()>;

    static constexpr std::chrono::seconds retryWait{60};
    // Should the relaunch not end this process, the Agent goes back to work after this.
    static constexpr std::chrono::seconds releaseWait{120};

    Installer(ReadyToRelaunch readyToRelaunch, LetGo letGo, std::shared_ptr<AgentClock> clock);

    // The framework's offer of an update ready to install: keeps the newest install action,
    // starts the gate unless it already runs, and takes the installation over.
    bool readyToInstall(UpdateFramework::InstallNow installNow);

    // Relaunches through the gate. An update that waits, or comes while this one does, relaunches
    // in its place; one that no longer wants to when the Agent is ready lets the Agent go at once.
    void relaunchWhenReady(Relaunch relaunch);

    bool waiting() const { return waiting_; }

private:
    static QCoro::Task<void> gate(std::weak_ptr<Installer> weak);

    ReadyToRelaunch readyToRelaunch_;
    LetGo letGo_;
    std::shared_ptr<AgentClock> clock_;
    UpdateFramework::InstallNow install_;
    Relaunch relaunch_;
    bool waiting_ = false;
};
