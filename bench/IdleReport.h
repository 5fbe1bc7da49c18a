#pragma once

#include "IdleMeasurement.h"

#include <QString>
#include <vector>

// What `wickly-bench idle` prints: a table of the cases, then one verdict line
// `idle memory: headless Hx, widgets Wx, after the window closed Cx` (the cases measured).
struct IdleReport {
    // The most Wickly may hold, as a multiple of its floor.
    static constexpr double goal = 1.5;

    std::vector<IdleMeasurement> measurements;

    QString table() const;
    QString verdictLine() const;
    // Whether each ratio, as the verdict line shows it, is at most the goal.
    bool withinGoal() const;
};
