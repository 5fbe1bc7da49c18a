#include "Simulation.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

using namespace std::chrono;

namespace {

SimulationResult runSeed(quint64 seed, minutes faultyTime, bool trace) {
    static QTemporaryDir folder;
    SimulationOptions options;
    options.seed = seed;
    options.faultyTime = faultyTime;
    options.trace = trace;
    options.folder = folder.path();
    return Simulation::run(options);
}

}  // namespace

TEST(SimulationTest, OneSeedReplaysExactly) {
    const SimulationResult first = runSeed(11, minutes(300), true);
    const SimulationResult again = runSeed(11, minutes(300), true);
    ASSERT_GT(first.trace.size(), 100);
    EXPECT_GT(first.texts, 0);
    EXPECT_EQ(first.trace, again.trace);
    EXPECT_EQ(first.violations, again.violations);
    EXPECT_NE(runSeed(12, minutes(300), true).trace, first.trace);
}

// Seeds that found faults in Wickly, run in full: 35 and 44 a new Agent sending sooner than the
// pace after a sign-in or relaunch; 17 and 46 a re-claimed text looked for among only the twenty
// newest own rows to a busy client, and sent again; 2296 a text re-claimed moments after its
// hand-over (its lease ran out while it waited) sent again before its late row came.
TEST(SimulationTest, SeedsThatFoundFaultsStayClean) {
    for (const quint64 seed : {35, 44, 17, 46, 2296}) {
        const SimulationResult result = runSeed(seed, minutes(1500), false);
        EXPECT_GT(result.texts, 100) << seed;
        EXPECT_TRUE(result.violations.isEmpty())
            << "seed " << seed << ": " << qPrintable(result.violations.join('\n'));
    }
}
