/*
 * Lists a process tree, then reads memory and CPU time for each pid in it and adds them up. A
 * process that ends after the listing still counts as one but adds 0 to what is read later; a root
 * that is gone gives all zeros.
 */
#include "TreeUsage.h"

#include "ProcStat.h"
#include "ProcessTree.h"

#include <unistd.h>
#include <QFile>

namespace {

// VmRSS of /proc/PID/status in kB; 0 for a process that ended or holds no memory (a zombie).
qint64 residentKbOf(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // "VmRSS:    5120 kB" gives 5120: simplified() strips the padding before the split.
        if (line.startsWith("VmRSS:")) return line.sliced(6).simplified().split(' ').value(0).toLongLong();
    }
    return 0;
}

qint64 cpuTicksOf(qint64 pid) {
    QFile file(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const std::optional<ProcStat> stat = ProcStat::read(file.readAll());
    return stat ? stat->cpuTicks : 0;
}

}  // namespace

TreeUsage TreeUsage::of(qint64 root) {
    TreeUsage usage;
    qint64 ticks = 0;
    for (const qint64 pid : ProcessTree::of(root).pids) {
        usage.residentKb += residentKbOf(pid);
        ticks += cpuTicksOf(pid);
        ++usage.processes;
    }
    // Multiplied before dividing, or part seconds would be lost: at 100 ticks a second, 7 ticks
    // are 70 ms, not 0.
    usage.cpuMilliseconds = ticks * 1000 / sysconf(_SC_CLK_TCK);
    return usage;
}
