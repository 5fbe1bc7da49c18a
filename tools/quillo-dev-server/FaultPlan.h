#pragma once

#include "FaultSettings.h"

#include <QJsonObject>
#include <random>

// Draws the fault of each request of the Mac's API from the settings of POST /dev/faults, with
// a generator seeded by them so that the same requests meet the same faults again, and counts
// the faults it hands out. Not thread-safe: the server calls it under its lock.
class FaultPlan {
public:
    enum class Fault { none, serverError, dropAfterAct, signOut, trickle };

    // New settings, and the generator starts again from their seed; the counts go on.
    void set(const FaultSettings& settings);
    const FaultSettings& settings() const { return settings_; }

    // The fault for the next request; `canDropAfterAct` is whether that endpoint acts in a way
    // a lost answer hides (claim and report). One draw per request, whichever fault it picks.
    Fault draw(bool canDropAfterAct);

    // {"serverErrors": n, "dropAfterAct": n, "signOuts": n, "trickle": n}: the faults handed out.
    QJsonObject counts() const;

private:
    FaultSettings settings_;
    std::mt19937 generator_;
    int serverErrors_ = 0;
    int dropsAfterAct_ = 0;
    int signOuts_ = 0;
    int trickles_ = 0;
};
