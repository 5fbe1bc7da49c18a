/*
 * Checks the wording and the verdict of IdleReport on invented measurements, so no process is
 * started. Each ratio is the resident memory of wickly divided by that of the bare program, and
 * the goal is judged over all the cases in the report.
 */
#include "IdleReport.h"

#include <gtest/gtest.h>

namespace {

// Only the memory figures vary; CPU times stay at zero.
IdleMeasurement measured(IdleCase idleCase, qint64 wicklyKb, qint64 bareKb) {
    return IdleMeasurement{
        .idleCase = idleCase,
        .wickly = TreeUsage{.residentKb = wicklyKb, .cpuMilliseconds = 0, .processes = 1},
        .bare = TreeUsage{.residentKb = bareKb, .cpuMilliseconds = 0, .processes = 1},
        .wicklyCpuMilliseconds = 0,
        .bareCpuMilliseconds = 0,
    };
}

TEST(IdleReport, TheVerdictLineNamesEachCaseWithItsRatioInTwoDecimals) {
    const IdleReport report{{measured(IdleCase::headless, 55'040, 11'752),
                             measured(IdleCase::widgets, 30'000, 24'000),
                             measured(IdleCase::closed, 425'212, 23'628)}};
    // 55040 / 11752 is 4.683, shown as 4.68, and 425212 / 23628 is 17.996, which rounds up to
    // 18.00.
    EXPECT_EQ(report.verdictLine(),
              "idle memory: headless 4.68x, widgets 1.25x, after the window closed 18.00x");
    EXPECT_FALSE(report.withinGoal());
    EXPECT_TRUE(report.table().contains(QStringLiteral("after the window closed")));
}

TEST(IdleReport, TheGoalHoldsUpToOneAndAHalfAsTheLineShowsIt) {
    // 1.504 shows as 1.50, within the goal; 1.506 shows as 1.51, beyond it.
    EXPECT_TRUE((IdleReport{{measured(IdleCase::widgets, 1'504, 1'000)}}.withinGoal()));
    EXPECT_FALSE((IdleReport{{measured(IdleCase::widgets, 1'506, 1'000)}}.withinGoal()));
    // The ratios are 1.00 and 2.00, so one case over the goal fails the report. The inner
    // parentheses keep the comma between the measurements from splitting the macro's argument.
    EXPECT_FALSE(
        (IdleReport{{measured(IdleCase::headless, 1'000, 1'000), measured(IdleCase::closed, 2'000, 1'000)}}
             .withinGoal()))
        << "every case must meet it";
}

}  // namespace
