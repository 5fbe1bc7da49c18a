/*
 * Holds back an install or a relaunch until the Agent says it is ready. Both entry points store
 * their action, set waiting_ and start the same coroutine, which locks its weak reference afresh
 * after each wait and ends once the Installer is gone. waiting_ keeps a second gate from starting.
 */
#include "Installer.h"

#include "async/Wakeup.h"

Installer::Installer(ReadyToRelaunch readyToRelaunch, LetGo letGo, std::shared_ptr<AgentClock> clock)
    : readyToRelaunch_(std::move(readyToRelaunch)), letGo_(std::move(letGo)), clock_(std::move(clock)) {}

bool Installer::readyToInstall(UpdateFramework::InstallNow installNow) {
    install_ = std::move(installNow);
    relaunch_ = nullptr;
    if (!waiting_) {
        waiting_ = true;
        gate(weak_from_this());
    }
    return true;
}

void Installer::relaunchWhenReady(Relaunch relaunch) {
    if (waiting_) return;
    relaunch_ = std::move(relaunch);
    waiting_ = true;
    gate(weak_from_this());
}

QCoro::Task<void> Installer::gate(std::weak_ptr<Installer> weak) {
    // The framework hears its answer before the gate asks anything.
    co_await NextTurn{};
    std::shared_ptr<AgentClock> clock;
    for (;;) {
        ReadyToRelaunch ask;
        if (auto self = weak.lock()) {
            ask = self->readyToRelaunch_;
            clock = self->clock_;
        } else {
            co_return;
        }
        const bool ready = co_await ask();
        if (ready) break;
        co_await clock->sleep(retryWait, nullptr);
    }
    if (auto self = weak.lock()) {
        // std::exchange empties the slot before the call, so a stored action runs at most once. An
        // install comes first; without one, a relaunch that is empty or returns false frees the
        // Agent now, not after releaseWait.
        if (auto install = std::exchange(self->install_, {})) {
            install();
        } else if (auto relaunch = std::exchange(self->relaunch_, {}); !relaunch || !relaunch()) {
            self->letGo_();
            self->waiting_ = false;
            co_return;
        }
    } else {
        co_return;
    }
    co_await clock->sleep(releaseWait, nullptr);
    if (auto self = weak.lock()) {
        self->letGo_();
        self->waiting_ = false;
    }
}
