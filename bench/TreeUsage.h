#pragma once

#include <QtGlobal>

// What a process and its descendants hold and have used, read from /proc.
struct TreeUsage {
    qint64 residentKb = 0;       // the sum of each one's VmRSS
    qint64 cpuMilliseconds = 0;  // user and system time, the reaped children's included
    int processes = 0;

    static TreeUsage of(qint64 root);
};
