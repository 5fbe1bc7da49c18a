#include "MenuStatus.h"

MenuStatus MenuStatus::of(bool signedIn, bool unreachable, const std::optional<CheckInAnswer>& answer,
                          bool finishing, const std::optional<QString>& recordsProblem) {
    if (finishing) return {MenuStatus::finishing, Dot::amber};
    if (!signedIn) return {notConnected, Dot::amber};
    if (recordsProblem) return {cantKeepRecords.arg(*recordsProblem), Dot::amber};
    if (unreachable) return {cantReach, Dot::amber};
    if (!answer) return {};
    const bool allWell = !answer->paused && !answer->held && answer->limits && !answer->menu.needsYou;
    return {answer->menu.headline, allWell ? Dot::green : Dot::amber};
}
