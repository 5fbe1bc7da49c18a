/*
 * Runs programs that cannot start over and over and compares the number of open descriptors before
 * and after, then runs one that can start to show that a bare name is found on the search path.
 */
#include "EventLoop.h"
#include "platform/ProgramRun.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Reading the folder takes a descriptor itself. Both counts include it in the same way, so it
// cancels out in the comparison.
qsizetype openDescriptors() {
    return QDir(QStringLiteral("/dev/fd"))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

// A Mac check of a program this computer lacks runs at every check-in: however often it cannot
// start, no descriptor stays open.
TEST(ProgramRunTest, AProgramThatCannotStartLeavesNothingOpen) {
    QTemporaryDir folder;
    QFile notRunnable(folder.filePath("plain-file"));
    ASSERT_TRUE(notRunnable.open(QIODevice::WriteOnly));
    notRunnable.close();
    // Three reasons not to start: no file at the path, a file without the right to execute, and a
    // bare name that the search path does not have.
    const QString programs[] = {folder.filePath("missing"), notRunnable.fileName(), "wickly-no-such-program"};
    const qsizetype before = openDescriptors();
    // Ten rounds of three programs make thirty failed starts, so even one descriptor left open by
    // one kind of failure shows in the count.
    for (int round = 0; round < 10; ++round) {
        for (const QString& program : programs) {
            ProgramRun::Request request;
            request.program = program;
            request.timeLimit = std::chrono::seconds(10);
            const ProgramRun ran = await(ProgramRun::run(request));
            EXPECT_EQ(ran.ending, ProgramRun::Ending::failedToStart) << program.toStdString();
            EXPECT_FALSE(ran.failure.isEmpty());
        }
    }
    EXPECT_EQ(openDescriptors(), before);

    ProgramRun::Request shell;
    shell.program = "sh";
    shell.timeLimit = std::chrono::seconds(10);
    shell.arguments = {"-c", "echo found on the search path"};
    const ProgramRun ran = await(ProgramRun::run(shell));
    EXPECT_EQ(ran.ending, ProgramRun::Ending::exited);
    EXPECT_EQ(ran.output, "found on the search path\n");
}

}  // namespace
