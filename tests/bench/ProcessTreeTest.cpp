/*
 * Checks the reading of process figures from /proc, first on fixed stat lines and then on real
 * shells. The live tests start a script in a process group, wait for a word in its output that
 * marks a known state, and then measure the tree from the shell's pid.
 */
#include "EventLoop.h"
#include "GroupProcess.h"
#include "ProcStat.h"
#include "ProcessTree.h"
#include "TreeUsage.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

using namespace std::chrono_literals;

namespace {

// Gives null after recording a failure, so callers must assert on the result. They declare the log
// folder first so that it outlives the process.
std::unique_ptr<GroupProcess> startShell(const QTemporaryDir& logs, const QString& script) {
    auto started = GroupProcess::start({
        .program = QStringLiteral("/bin/sh"),
        .arguments = {QStringLiteral("-c"), script},
        .environment = QProcessEnvironment::systemEnvironment(),
        .logFolder = logs.path(),
        .name = QStringLiteral("shell"),
        .input = {},
    });
    EXPECT_TRUE(started) << (started ? "" : started.error().toStdString());
    return started ? std::move(*started) : nullptr;
}

// Neither gone nor a zombie (one whose parent ended may stay a zombie where nothing reaps).
bool alive(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return false;
    const QByteArray line = stat.readAll();
    // The name may itself hold parentheses, so the state letter is found from the last one: in "17
    // (sh) Z 1" it stands two characters further on.
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z";
}

TEST(ProcStat, ReadsTheFieldsAfterANameThatHoldsSpacesAndParentheses) {
    const auto stat = ProcStat::read(
        "4242 (Web (Content) 2) S 17 4242 4242 0 -1 4194560 900 0 0 0 "
        "120 30 7 3 20 0 12 0 3456 1000000 2000 18446744073709551615\n");
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->pid, 4242);
    EXPECT_EQ(stat->parent, 17);
    EXPECT_EQ(stat->cpuTicks, 120 + 30 + 7 + 3) << "its own time and its reaped children's";

    // The name is closed here, but the line ends before the CPU times, so nothing is returned.
    EXPECT_FALSE(ProcStat::read("4242 (cut short) S 17 4242"));
    EXPECT_FALSE(ProcStat::read(""));
}

TEST(ProcessTree, HoldsEveryDescendantAndStoppingTheGroupEndsThemAll) {
    const QTemporaryDir logs;
    auto shell = startShell(logs, QStringLiteral("sleep 600 & (sleep 600 & wait) & echo started; wait"));
    ASSERT_TRUE(shell);
    // The word shows only that the shell has launched both jobs; the subshell may not have started
    // its own sleep yet, hence the second wait on the count.
    ASSERT_TRUE(runUntil([&] { return shell->output().contains(QStringLiteral("started")); }));
    // The shell, its sleep, the subshell and the subshell's sleep.
    ASSERT_TRUE(runUntil([&] { return ProcessTree::of(shell->pid()).pids.size() == 4; }));
    // Kept from before the stop, because the descendants cannot be found from the shell's pid once
    // it has gone.
    const ProcessTree tree = ProcessTree::of(shell->pid());
    EXPECT_EQ(tree.pids.front(), shell->pid());
    const TreeUsage usage = TreeUsage::of(shell->pid());
    EXPECT_EQ(usage.processes, 4);
    EXPECT_GT(usage.residentKb, TreeUsage::of(tree.pids.back()).residentKb) << "the sum of the tree";

    shell->stop(5s);
    for (const qint64 pid : tree.pids)
        EXPECT_TRUE(runUntil([&] { return !alive(pid); })) << pid << " outlived its group";
    EXPECT_TRUE(ProcessTree::of(tree.pids.front()).pids.empty());
}

TEST(TreeUsage, CountsTheTimeOfAChildThatEndedMeanwhile) {
    const QTemporaryDir logs;
    // The parentheses run the loop in a child, which the shell reaps before it prints. exec then
    // turns the shell into sleep under the same pid, so one process remains and still carries the
    // child's time.
    auto shell = startShell(logs, QStringLiteral("(i=0; while [ $i -lt 400000 ]; do i=$((i+1)); done); "
                                                 "echo spent; exec sleep 600"));
    ASSERT_TRUE(shell);
    ASSERT_TRUE(runUntil([&] { return shell->output().contains(QStringLiteral("spent")); }, 120s));
    const TreeUsage usage = TreeUsage::of(shell->pid());
    EXPECT_EQ(usage.processes, 1) << "the busy child has ended";
    EXPECT_GE(usage.cpuMilliseconds, 50) << "its time counts in the tree that reaped it";
}

}  // namespace
