/*
 * Chooses one status line and dot by precedence: the first condition that holds returns, so the
 * order of the checks is the priority.
 */
#include "MenuStatus.h"

#include <QDateTime>

MenuStatus MenuStatus::of(bool signedIn, bool unreachable, const std::optional<CheckInAnswer>& answer,
                          bool finishing, const std::optional<QString>& recordsProblem,
                          const std::optional<Instant>& messagesRetryAt, const QLocale& locale,
                          const QTimeZone& zone) {
    // Comes before the sign-in check, so a signed-out Wickly still finishing a text says so.
    if (finishing) return {MenuStatus::finishing, Dot::amber};
    if (!signedIn) return {notConnected, Dot::amber};
    if (recordsProblem) return {cantKeepRecords.arg(*recordsProblem), Dot::amber};
    if (unreachable) return {cantReach, Dot::amber};
    if (messagesRetryAt) {
        const auto milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(messagesRetryAt->time_since_epoch());
        const QTime time = QDateTime::fromMSecsSinceEpoch(milliseconds.count(), zone).time();
        return {messagesNotAnswering.arg(locale.toString(time, QLocale::ShortFormat)), Dot::amber};
    }
    // No answer yet: no line and no dot.
    if (!answer) return {};
    // A missing `limits` alone is enough to turn the dot amber.
    const bool allWell = !answer->paused && !answer->held && answer->limits && !answer->menu.needsYou;
    return {answer->menu.headline, allWell ? Dot::green : Dot::amber};
}
