/*
 * Keeps stopped Agents alive while they are busy, and lets a caller wait for them within a time
 * limit. Each added Agent gets its own coroutine that drops it once idle; `finished` races the
 * Agents against a timer.
 */
#include "FinishingAgents.h"

#include "async/CancelState.h"
#include "async/Wakeup.h"

#include <algorithm>

namespace {

// One wait for several Agents against a time limit: whichever ends first wakes it.
struct Race {
    Wakeup done;
    std::size_t left = 0;
    std::shared_ptr<CancelState> timer = std::make_shared<CancelState>();
};

QCoro::Task<void> finishOne(std::shared_ptr<Agent> agent, std::shared_ptr<Race> race) {
    co_await agent->idle();
    // With three Agents, `left` goes 3, 2, 1, 0, and only the last wakes the wait.
    if (--race->left == 0) race->done.wake(true);
}

QCoro::Task<void> runOut(std::shared_ptr<AgentClock> clock, std::chrono::milliseconds limit,
                         std::shared_ptr<Race> race) {
    const std::shared_ptr<CancelState> timer = race->timer;
    const bool ranOut = co_await clock->sleep(limit, timer);
    if (ranOut) race->done.wake(false);
}

QCoro::Task<void> dropWhenIdle(std::shared_ptr<Agent> agent,
                               std::weak_ptr<std::vector<std::shared_ptr<Agent>>> list) {
    co_await agent->idle();
    if (const auto agents = list.lock()) std::erase(*agents, agent);
}

}  // namespace

void FinishingAgents::add(std::shared_ptr<Agent> agent) {
    if (!agent || !agent->busy()) return;
    // Listed before the wait starts, so that an Agent already idle by then is still found and
    // erased.
    agents_->push_back(agent);
    dropWhenIdle(std::move(agent), agents_);
}

bool FinishingAgents::any() const {
    return !agents_->empty();
}

QCoro::Task<bool> FinishingAgents::finished(std::shared_ptr<AgentClock> clock,
                                            std::chrono::milliseconds limit) {
    // A copy, as the list shrinks during the wait; Agents added later are not waited for.
    const Agents waitedFor = *agents_;
    if (waitedFor.empty()) co_return true;
    auto race = std::make_shared<Race>();
    race->left = waitedFor.size();
    for (const auto& agent : waitedFor)
        finishOne(agent, race);
    runOut(clock, limit, race);
    const bool all = co_await race->done.wait();
    // Ends the sleep when the Agents won the race.
    race->timer->cancel();
    co_return all;
}
