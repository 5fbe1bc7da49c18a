/*
 * Turns the measured cases into the printed table, the verdict line and the pass or fail answer.
 * All three take their ratio from one rounding helper, so a case cannot print as within its goal
 * and still fail. Nothing is cached: each call works from the measurements as they stand.
 */
#include "IdleReport.h"

#include <QStringList>
#include <cmath>

namespace {

// The ratio as printed, so that the exit status agrees with what the line shows.
double shownRatio(const IdleMeasurement& measurement, const std::vector<IdleMeasurement>& all) {
    double ratio = measurement.ratio();
    // After the window closed, 250,000 kB beside a never-opened 200,000 kB gives 1.25, whatever
    // the bare floor holds. Without a widgets case the ratio to the floor stays.
    if (measurement.idleCase == IdleCase::closed) {
        for (const IdleMeasurement& other : all) {
            if (other.idleCase == IdleCase::widgets)
                ratio = static_cast<double>(measurement.wickly.residentKb) /
                        static_cast<double>(other.wickly.residentKb);
        }
    }
    // 1.504 becomes 1.50 and passes a goal of 1.5, while 1.506 becomes 1.51 and fails.
    return std::round(ratio * 100.0) / 100.0;
}

}  // namespace

QString IdleReport::table() const {
    QString text = QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                       .arg(QStringLiteral("case"), -24)
                       .arg(QStringLiteral("wickly kB"), 10)
                       .arg(QStringLiteral("bare kB"), 10)
                       .arg(QStringLiteral("ratio"), 7)
                       .arg(QStringLiteral("wickly CPU ms"), 14)
                       .arg(QStringLiteral("bare CPU ms"), 12)
                       .arg(QStringLiteral("processes"), 10);
    for (const IdleMeasurement& m : measurements) {
        // A closed row still lists its bare floor, so its ratio need not be the quotient of the
        // two kB columns beside it.
        text += QStringLiteral("%1 %2 %3 %4 %5 %6 %7\n")
                    .arg(idleCaseTitle(m.idleCase), -24)
                    .arg(m.wickly.residentKb, 10)
                    .arg(m.bare.residentKb, 10)
                    .arg(QString::number(shownRatio(m, measurements), 'f', 2), 7)
                    .arg(m.wicklyCpuMilliseconds, 14)
                    .arg(m.bareCpuMilliseconds, 12)
                    .arg(QStringLiteral("%1/%2").arg(m.wickly.processes).arg(m.bare.processes), 10);
    }
    return text;
}

QString IdleReport::verdictLine() const {
    QStringList parts;
    for (const IdleMeasurement& m : measurements)
        parts.append(idleCaseTitle(m.idleCase) + u' ' + QString::number(shownRatio(m, measurements), 'f', 2) +
                     u'x');
    return QStringLiteral("idle memory: ") + parts.join(QStringLiteral(", "));
}

bool IdleReport::withinGoal() const {
    // With no measurements nothing exceeds a goal, so the answer is true.
    for (const IdleMeasurement& m : measurements) {
        if (shownRatio(m, measurements) > goal(m.idleCase)) return false;
    }
    return true;
}
