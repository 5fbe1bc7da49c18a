#pragma once

#include "platform/QuitSignals.h"

#include <chrono>
#include <functional>

// The benchmark's waits. Each runs the event loop, so that what the benchmark serves meanwhile
// (the tray watcher on D-Bus, the display's events) keeps answering. SIGINT and SIGTERM end
// every wait at once, then and later, so that the benchmark can clean up and leave.
class EventWait final {
public:
    EventWait();

    bool interrupted() const { return interrupted_; }

    // Runs the event loop for `duration`; false when interrupted.
    bool pause(std::chrono::milliseconds duration);
    // Runs the event loop until `done` answers true, looking every `interval`; false when `limit`
    // passed first or the wait was interrupted.
    bool until(std::chrono::milliseconds limit, const std::function<bool()>& done,
               std::chrono::milliseconds interval = std::chrono::milliseconds{100});

private:
    QuitSignals signals_;
    bool interrupted_ = false;
};
