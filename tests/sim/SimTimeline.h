#pragma once

#include "ManualClock.h"
#include "api/TimeForms.h"

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>

// The world's time: one manual clock that every simulated party shares (Wickly's processes
// sleep on it through their own views), and the events the world has scheduled on it: a row
// Messages writes, a text the server queues. The driver moves time from event to event.
class SimTimeline {
public:
    explicit SimTimeline(Instant start);

    Instant now() const { return clock_->now(); }
    // The world's clock: sleeps on it end only when the driver moves time past them.
    const std::shared_ptr<ManualClock>& clock() const { return clock_; }

    // Runs `event` once the world's time reaches `when`; events due at one moment run in the
    // order they were scheduled. One scheduled in the past runs at the next step.
    void at(Instant when, std::function<void()> event);
    void after(std::chrono::milliseconds delay, std::function<void()> event) {
        at(now() + delay, std::move(event));
    }

    std::optional<Instant> nextEvent() const;
    // Runs the events due at or before now, including those they schedule for now.
    void runDue();
    std::size_t pendingEvents() const { return events_.size(); }

private:
    std::shared_ptr<ManualClock> clock_;
    std::multimap<std::pair<Instant, quint64>, std::function<void()>> events_;
    quint64 nextOrder_ = 0;
};
