/*
 * Cuts a stat line at the parentheses around the name, then picks the numbers it needs by their
 * position in the rest.
 */
#include "ProcStat.h"

#include <QByteArray>
#include <QList>

std::optional<ProcStat> ProcStat::read(QByteArrayView line) {
    const qsizetype open = line.indexOf('(');
    // The name may itself hold a ')', so the last one ends it: "7 (a) b) S 1" is cut after "b)".
    const qsizetype close = line.lastIndexOf(')');
    if (open <= 0 || close < open) return std::nullopt;
    bool pidOk = false;
    const qint64 pid = line.first(open).trimmed().toLongLong(&pidOk);
    // After the name: state, ppid, pgrp, session, tty_nr, tpgid, flags, minflt, cminflt,
    // majflt, cmajflt, utime, stime, cutime, cstime, ...
    const QList<QByteArray> fields = line.sliced(close + 1).toByteArray().simplified().split(' ');
    if (!pidOk || fields.size() < 15) return std::nullopt;
    ProcStat stat{.pid = pid};
    bool ok = true;
    const auto number = [&](qsizetype at) {
        bool read = false;
        const qint64 value = fields.at(at).toLongLong(&read);
        ok = ok && read;
        return value;
    };
    // Index 0 is the state letter, so the parent is at 1 and the four times at 11 to 14, which is
    // why 15 fields are the least accepted.
    stat.parent = number(1);
    stat.cpuTicks = number(11) + number(12) + number(13) + number(14);
    if (!ok) return std::nullopt;
    return stat;
}
