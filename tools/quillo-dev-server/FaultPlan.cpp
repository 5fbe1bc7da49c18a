/*
 * Turns one random number per request into at most one fault, by laying the chances end to end
 * from 0 and seeing which slice the number falls in.
 */
#include "FaultPlan.h"

void FaultPlan::set(const FaultSettings& settings) {
    settings_ = settings;
    generator_.seed(settings.seed);
}

FaultPlan::Fault FaultPlan::draw(bool canDropAfterAct) {
    // mt19937's sequence is fixed by the standard, so a seed gives the same faults everywhere.
    const double draw = static_cast<double>(generator_()) / 4294967296.0;
    struct Slice {
        double chance;
        Fault fault;
        int* count;
    };
    // dropAfterAct stands last, so putting its chance to 0 for other endpoints moves no other
    // slice.
    const Slice slices[] = {
        {settings_.serverErrors, Fault::serverError, &serverErrors_},
        {settings_.signOuts, Fault::signOut, &signOuts_},
        {settings_.trickle, Fault::trickle, &trickles_},
        {canDropAfterAct ? settings_.dropAfterAct : 0.0, Fault::dropAfterAct, &dropsAfterAct_},
    };
    // With serverErrors 0.1 and signOuts 0.2 alone, a draw of 0.05 is a server error, 0.25 a
    // sign-out and 0.5 no fault.
    double below = 0;
    for (const Slice& slice : slices) {
        below += slice.chance;
        if (draw < below) {
            ++*slice.count;
            return slice.fault;
        }
    }
    return Fault::none;
}

QJsonObject FaultPlan::counts() const {
    return QJsonObject{
        {QStringLiteral("serverErrors"), serverErrors_},
        {QStringLiteral("dropAfterAct"), dropsAfterAct_},
        {QStringLiteral("signOuts"), signOuts_},
        {QStringLiteral("trickle"), trickles_},
    };
}
