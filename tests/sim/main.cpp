#include "Simulation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

void print(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

int usage() {
    print(QStringLiteral("usage: wickly-sim [--seeds N] [--first S] [--seed S] [--minutes M]"));
    return 2;
}

}  // namespace

// wickly-sim runs seeds 1..N (or from --first on) and ends with one summary line; --seed S
// replays one run and prints its trace.
int main(int argc, char** argv) {
    // The simulation drives the event loop itself: no timers of the system's event sources.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quillo"));
    QCoreApplication::setApplicationName(QStringLiteral("Wickly"));

    qint64 seeds = 100;
    quint64 first = 1;
    std::optional<quint64> replay;
    std::optional<qint64> minutes;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (i + 1 >= arguments.size()) return usage();
        bool ok = false;
        const qint64 value = arguments[++i].toLongLong(&ok);
        if (!ok || value < 0) return usage();
        if (argument == u"--seeds") {
            seeds = value;
        } else if (argument == u"--first") {
            first = static_cast<quint64>(value);
        } else if (argument == u"--seed") {
            replay = static_cast<quint64>(value);
        } else if (argument == u"--minutes") {
            minutes = value;
        } else {
            return usage();
        }
    }

    const QString base =
        QFile::exists(QStringLiteral("/dev/shm")) ? QStringLiteral("/dev/shm/wickly-sim-XXXXXX") : QString();
    QTemporaryDir folder = base.isEmpty() ? QTemporaryDir() : QTemporaryDir(base);
    if (!folder.isValid()) {
        print(QStringLiteral("wickly-sim: no temporary folder"));
        return 1;
    }
    SimulationOptions options;
    options.folder = folder.path();
    if (minutes) options.faultyTime = std::chrono::minutes(*minutes);

    if (replay) {
        options.seed = *replay;
        options.trace = true;
        const SimulationResult result = Simulation::run(options);
        for (const QString& line : result.trace)
            print(line);
        print(QStringLiteral("simulation: 1 seeds, %1 texts, %2 faults, %3 violations")
                  .arg(result.texts)
                  .arg(result.faults)
                  .arg(result.violations.size()));
        return result.violations.isEmpty() ? 0 : 1;
    }

    QElapsedTimer elapsed;
    elapsed.start();
    qint64 texts = 0, faults = 0, violations = 0, simulatedMinutes = 0;
    for (quint64 seed = first; seed < first + static_cast<quint64>(seeds); ++seed) {
        options.seed = seed;
        const SimulationResult result = Simulation::run(options);
        texts += result.texts;
        faults += result.faults;
        simulatedMinutes += result.simulatedMinutes;
        violations += result.violations.size();
        for (const QString& violation : result.violations)
            print(QStringLiteral("seed %1: %2 (replay: wickly-sim --seed %1)").arg(seed).arg(violation));
    }
    const double seconds = std::max(1e-3, double(elapsed.elapsed()) / 1000.0);
    print(QStringLiteral("%1 texts and %2 simulated minutes in %3 s: %4 texts per second")
              .arg(texts)
              .arg(simulatedMinutes)
              .arg(seconds, 0, 'f', 1)
              .arg(double(texts) / seconds, 0, 'f', 0));
    print(QStringLiteral("simulation: %1 seeds, %2 texts, %3 faults, %4 violations")
              .arg(seeds)
              .arg(texts)
              .arg(faults)
              .arg(violations));
    return violations == 0 ? 0 : 1;
}
