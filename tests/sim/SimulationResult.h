#pragma once

#include <QStringList>
#include <QtGlobal>

// What one run of the deterministic simulation found.
struct SimulationResult {
    quint64 seed = 0;
    qint64 texts = 0;
    qint64 faults = 0;
    qint64 steps = 0;
    qint64 simulatedMinutes = 0;
    // Each as "step N at +S s: what was broken".
    QStringList violations;
    QStringList trace;
};
