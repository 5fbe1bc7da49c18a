/*
 * Moves a wall clock and a monotonic count by hand and ends coroutine sleeps against the count.
 * With auto-advance on, sleep moves both itself; otherwise it parks a sleeper that advance or a
 * cancel wakes. A parked sleeper takes itself off the pending list once it resumes.
 */
#include "ManualClock.h"

#include "async/Wakeup.h"

#include <algorithm>

using namespace std::chrono;

ManualClock::ManualClock(Instant start) : now_(start) {}

Instant ManualClock::startOfTests() {
    return Instant(seconds(1741100767));
}

QCoro::Task<bool> ManualClock::sleep(milliseconds duration, std::shared_ptr<CancelState> cancel) {
    sleeps_.push_back(duration);
    if (cancel && cancel->isCancelled()) co_return false;
    if (autoAdvance_) {
        // A negative duration counts as zero, so a sleep cannot turn time back.
        const auto by = std::max(duration, milliseconds(0));
        now_ += by;
        monotonic_ += by;
        if (moved_) moved_(now_);
        co_await NextTurn{};
        co_return true;
    }
    auto sleeper = std::make_shared<Sleeper>(Sleeper{monotonic_ + duration, std::make_shared<Wakeup>()});
    pending_.push_back(sleeper);
    const auto waker = cancel ? cancel->onCancel([wakeup = sleeper->wakeup] { wakeup->wake(false); }) : 0;
    const bool finished = co_await sleeper->wakeup->wait();
    if (cancel) cancel->forget(waker);
    std::erase(pending_, sleeper);
    co_return finished;
}

void ManualClock::setNow(Instant time) {
    now_ = time;
    if (moved_) moved_(now_);
}

void ManualClock::advance(nanoseconds by) {
    now_ += duration_cast<Instant::duration>(by);
    monotonic_ += by;
    if (moved_) moved_(now_);
    // Works on a copy, because a sleep that resumes erases itself from pending_. With sleeps of 5
    // s and 3 s parked, advancing 5 s wakes both, the 3 s one first.
    auto due = pending_;
    std::erase_if(due, [this](const auto& sleeper) { return sleeper->end > monotonic_; });
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a->end < b->end; });
    for (const auto& sleeper : due)
        sleeper->wakeup->wake(true);
}

std::optional<nanoseconds> ManualClock::untilNextSleepEnds() const {
    std::optional<nanoseconds> soonest;
    for (const auto& sleeper : pending_) {
        if (!sleeper->wakeup->woken() && (!soonest || sleeper->end < *soonest)) soonest = sleeper->end;
    }
    if (!soonest) return std::nullopt;
    return std::max(*soonest - monotonic_, nanoseconds(0));
}
