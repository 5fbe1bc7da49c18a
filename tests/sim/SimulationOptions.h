#pragma once

#include <QString>
#include <QtGlobal>
#include <chrono>

// What one run of the deterministic simulation is given.
struct SimulationOptions {
    quint64 seed = 1;
    // How long Wickly lives among faults (crashes, quits, updates, sign-outs, the server's and
    // Messages' faults) while texts keep coming; then the faults stop and the world settles.
    std::chrono::minutes faultyTime{1500};
    // The longest the world may take to settle before whatever is unsettled is a violation.
    std::chrono::hours settleLimit{48};
    bool trace = false;
    // An existing folder for the files that outlive a launch: the send ledger and the settings.
    QString folder;
};
