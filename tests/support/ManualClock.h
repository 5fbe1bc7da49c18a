#pragma once

#include "agent/AgentClock.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Wakeup;

// Virtual time for tests. Every sleep is recorded. By default a sleep advances the clock by
// its whole duration and ends on the next turn of the event loop; with auto-advance off,
// sleeps wait until advance() moves the clock past their end. Cancellation ends them at once.
class ManualClock final : public AgentClock {
public:
    explicit ManualClock(Instant start = startOfTests());

    Instant now() const override { return now_; }
    Monotonic monotonic() const override {
        return Monotonic(std::chrono::duration_cast<Monotonic::duration>(monotonic_));
    }
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration, std::shared_ptr<CancelState> cancel) override;

    void setAutoAdvance(bool on) { autoAdvance_ = on; }
    // Moves wall-clock and monotonic time on, and ends the sleeps that are now due.
    void advance(std::chrono::nanoseconds by);
    // Sets the wall clock alone, as when the system time is changed.
    void setNow(Instant time);
    // Called with the wall-clock time each time it changes: keeps another clock in step.
    void whenMoved(std::function<void(Instant)> watcher) { moved_ = std::move(watcher); }

    const std::vector<std::chrono::milliseconds>& sleeps() const { return sleeps_; }
    std::size_t pendingSleeps() const { return pending_.size(); }
    // How far the monotonic clock must move on for the first pending sleep to end.
    std::optional<std::chrono::nanoseconds> untilNextSleepEnds() const;

    // 2025-03-04T15:06:07Z.
    static Instant startOfTests();

private:
    struct Sleeper {
        std::chrono::nanoseconds end;
        std::shared_ptr<Wakeup> wakeup;
    };

    Instant now_;
    std::chrono::nanoseconds monotonic_{0};
    bool autoAdvance_ = true;
    std::vector<std::chrono::milliseconds> sleeps_;
    std::vector<std::shared_ptr<Sleeper>> pending_;
    std::function<void(Instant)> moved_;
};
