/*
 * Keeps events sorted by time, then by order of scheduling, and runs the due ones.
 */
#include "SimTimeline.h"

SimTimeline::SimTimeline(Instant start) : clock_(std::make_shared<ManualClock>(start)) {
    clock_->setAutoAdvance(false);
}

void SimTimeline::at(Instant when, std::function<void()> event) {
    events_.emplace(std::pair{when, nextOrder_++}, std::move(event));
}

std::optional<Instant> SimTimeline::nextEvent() const {
    if (events_.empty()) return std::nullopt;
    return events_.begin()->first.first;
}

void SimTimeline::runDue() {
    while (!events_.empty() && events_.begin()->first.first <= now()) {
        // Taken out before it runs: an event may schedule an earlier one, and begin() would then
        // be another entry.
        auto event = std::move(events_.begin()->second);
        events_.erase(events_.begin());
        event();
    }
}
