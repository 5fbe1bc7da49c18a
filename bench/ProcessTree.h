#pragma once

#include <QtGlobal>
#include <vector>

// A process and all its descendants as /proc shows them now (a web engine's helpers are
// children of the program, its renderers children of a helper). Empty when the process is gone.
struct ProcessTree {
    std::vector<qint64> pids;  // the root first

    static ProcessTree of(qint64 root);
    bool contains(qint64 pid) const;
};
