#pragma once

#include <QString>
#include <QtGlobal>
#include <vector>

// A process and all its descendants as /proc shows them now (a web engine's helpers are
// children of the program, its renderers children of a helper). Empty when the process is gone.
struct ProcessTree {
    std::vector<qint64> pids;  // the root first

    static ProcessTree of(qint64 root);
    // The processes that run the program file `path` now (as /proc/PID/exe names it).
    static std::vector<qint64> running(const QString& path);
    bool contains(qint64 pid) const;
};
