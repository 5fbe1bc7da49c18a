/*
 * Checks how an idle report turns memory figures into ratios, a one-line verdict and a pass or
 * fail against each case's goal. One helper makes the measurements, with processor time at zero,
 * so that the tests vary resident memory alone.
 */
#include "IdleReport.h"

#include <gtest/gtest.h>

namespace {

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
    // 55,040 / 11,752 gives 4.68. The closed case is divided by the 30,000 of the widgets case,
    // giving 14.17; its own 23,628 would give 18.00.
    const IdleReport report{{measured(IdleCase::headless, 55'040, 11'752),
                             measured(IdleCase::widgets, 30'000, 24'000),
                             measured(IdleCase::closed, 425'212, 23'628)}};
    EXPECT_EQ(report.verdictLine(),
              "idle memory: headless 4.68x, widgets 1.25x, after the window closed 14.17x")
        << "after the window closed is to the never-opened Wickly";
    EXPECT_EQ(IdleReport{{measured(IdleCase::closed, 425'212, 23'628)}}.verdictLine(),
              "idle memory: after the window closed 18.00x")
        << "without it, to its floor";
    EXPECT_FALSE(report.withinGoal());
    EXPECT_TRUE(report.table().contains(QStringLiteral("after the window closed")));
}

TEST(IdleReport, EachCaseHasItsGoalAsTheLineShowsIt) {
    struct Case {
        IdleCase idleCase;
        qint64 wicklyKb;
        bool within;
    };
    // 1.504 shows as 1.50, within; 1.506 shows as 1.51, beyond.
    for (const Case& test : {Case{IdleCase::widgets, 1'504, true}, Case{IdleCase::widgets, 1'506, false},
                             Case{IdleCase::headless, 2'004, true}, Case{IdleCase::headless, 2'006, false},
                             Case{IdleCase::closed, 1'504, true}, Case{IdleCase::closed, 1'506, false}}) {
        SCOPED_TRACE(idleCaseTitle(test.idleCase).toStdString() + " " + std::to_string(test.wicklyKb));
        // Against a bare 1,000 KB the figure reads as thousandths. The rounded ratio is what
        // counts: headless 2,004 shows as 2.00 and passes, 2,006 as 2.01 and fails.
        EXPECT_EQ((IdleReport{{measured(test.idleCase, test.wicklyKb, 1'000)}}.withinGoal()), test.within);
    }
    // Headless passes at 1.00, but closed is at 2.00. The extra parentheses keep the comma between
    // the measurements from splitting the macro's argument.
    EXPECT_FALSE(
        (IdleReport{{measured(IdleCase::headless, 1'000, 1'000), measured(IdleCase::closed, 2'000, 1'000)}}
             .withinGoal()))
        << "every case must meet it";
}

}  // namespace
