#pragma once

#include <QByteArrayView>
#include <QtGlobal>
#include <optional>

// The fields of one /proc/PID/stat line that the idle benchmark reads.
struct ProcStat {
    qint64 pid = 0;
    qint64 parent = 0;
    // utime + stime + cutime + cstime: its own time, and that of the children it has reaped,
    // so that a helper that ended meanwhile still counts.
    qint64 cpuTicks = 0;

    // None when the line is not one; the name between the parentheses may hold anything.
    static std::optional<ProcStat> read(QByteArrayView line);
};
