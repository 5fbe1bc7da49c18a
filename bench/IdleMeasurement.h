#pragma once

#include "IdleCase.h"
#include "TreeUsage.h"

// One case: Wickly and its floor, each measured at the end of the same idle time, with the CPU
// time each used over it.
struct IdleMeasurement {
    IdleCase idleCase = IdleCase::headless;
    TreeUsage wickly;
    TreeUsage bare;
    qint64 wicklyCpuMilliseconds = 0;
    qint64 bareCpuMilliseconds = 0;

    double ratio() const {
        return static_cast<double>(wickly.residentKb) / static_cast<double>(bare.residentKb);
    }
};
