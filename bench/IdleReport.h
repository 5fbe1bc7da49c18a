#pragma once

#include "IdleMeasurement.h"

#include <QString>
#include <vector>

// What `wickly-bench idle` prints: a table of the cases, then one verdict line
// `idle memory: headless Hx, widgets Wx, after the window closed Cx` (the cases measured). Each
// ratio is Wickly's memory to its bare floor's, but after the window closed it is to the memory of
// the Wickly whose window never opened, when that case was measured too.
struct IdleReport {
    // The most Wickly may hold, as a multiple of what it is compared with: twice bare Core and
    // Network headless; one and a half times bare Widgets with a tray icon, and the never-opened
    // Wickly after the window closed.
    static double goal(IdleCase idleCase) { return idleCase == IdleCase::headless ? 2.0 : 1.5; }

    std::vector<IdleMeasurement> measurements;

    QString table() const;
    QString verdictLine() const;
    // Whether each ratio, as the verdict line shows it, is at most the goal.
    bool withinGoal() const;
};
