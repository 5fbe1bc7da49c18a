/*
 * Runs the simulation over a range of seeds, or replays one, and turns the findings into printed
 * lines and an exit status: 0 for no violations, 1 for violations or a failed setup, 2 for bad
 * arguments. With more than one job and more than one seed, the process starts copies of itself,
 * each with a slice of the range and one job, and adds up the totals it reads from their output.
 * The text of the two closing lines is therefore also the protocol between worker and parent.
 * Otherwise the seeds run one after another in this process.
 */
#include "Simulation.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

namespace {

// Flushes after each line so that a reader on a pipe gets it at once, not when the buffer fills or
// the process ends.
void print(const QString& line) {
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

int usage() {
    print(QStringLiteral("usage: wickly-sim [--seeds N] [--first S] [--jobs J] [--seed S] [--minutes M]"));
    return 2;
}

}  // namespace

// wickly-sim runs seeds 1..N (or from --first on), in two processes unless --jobs says
// otherwise, and ends with one summary line; --seed S replays one run and prints its trace.
int main(int argc, char** argv) {
    // The simulation drives the event loop itself: no timers of the system's event sources.
    qputenv("QT_NO_GLIB", "1");
    QCoreApplication application(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Quillo"));
    QCoreApplication::setApplicationName(QStringLiteral("Wickly"));

    qint64 seeds = 100;
    qint64 jobs = 2;
    quint64 first = 1;
    // Optional because 0 is a seed that can be asked for, so no number could stand for "not
    // given".
    std::optional<quint64> replay;
    // Left unset, the default in SimulationOptions holds, both here and in the workers.
    std::optional<qint64> minutes;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Each option takes a value, so a last argument standing alone is an error whatever it
        // says.
        if (i + 1 >= arguments.size()) return usage();
        bool ok = false;
        const qint64 value = arguments[++i].toLongLong(&ok);
        // Refusing negative numbers here is what keeps the casts to quint64 below from wrapping.
        if (!ok || value < 0) return usage();
        if (argument == u"--seeds") {
            seeds = value;
        } else if (argument == u"--first") {
            first = static_cast<quint64>(value);
        } else if (argument == u"--seed") {
            replay = static_cast<quint64>(value);
        } else if (argument == u"--jobs") {
            // A job count of 0 is taken as 1, which also keeps the division into shares from
            // dividing by zero.
            jobs = std::max<qint64>(value, 1);
        } else if (argument == u"--minutes") {
            minutes = value;
        } else {
            return usage();
        }
    }

    // On Linux /dev/shm is held in memory, which spares the disk the simulation's writes;
    // elsewhere QTemporaryDir picks the place. Worker processes pass through here too, so each has
    // a folder of its own.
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
    if (jobs > 1 && seeds > 1) {
        // Seeds are independent: each worker runs a share of them in a process of its own.
        std::vector<std::unique_ptr<QProcess>> workers;
        // Rounded up so that no seed is left over: 100 seeds for 3 jobs give shares of 34, 34 and
        // 32. Rounding can also leave fewer workers than jobs: 5 seeds for 4 jobs make shares of
        // 2, 2 and 1.
        const qint64 share = (seeds + jobs - 1) / jobs;
        for (qint64 from = 0; from < seeds; from += share) {
            auto worker = std::make_unique<QProcess>();
            // One job makes the worker take the sequential branch; without it, it would fall back
            // to two jobs and start workers itself.
            QStringList workerArguments{
                QStringLiteral("--seeds"), QString::number(std::min(share, seeds - from)),
                QStringLiteral("--first"), QString::number(first + quint64(from)),
                QStringLiteral("--jobs"),  QStringLiteral("1")};
            if (minutes) workerArguments << QStringLiteral("--minutes") << QString::number(*minutes);
            // The workers' stderr goes straight to ours, so that stdout holds nothing but the
            // lines parsed below.
            worker->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            worker->start(QCoreApplication::applicationFilePath(), workerArguments);
            workers.push_back(std::move(worker));
        }
        // Must match the summary printed at the end of main word for word; a change to one without
        // the other makes every worker count as failed.
        static const QRegularExpression summary(
            QStringLiteral("^simulation: \\d+ seeds, (\\d+) texts, (\\d+) faults, (\\d+) violations$"));
        static const QRegularExpression pace(QStringLiteral("^\\d+ texts and (\\d+) simulated minutes in "));
        bool allRan = true;
        // Workers are read in the order they were started, so violations come out in seed order
        // whichever worker finishes first.
        for (const auto& worker : workers) {
            worker->waitForFinished(-1);
            bool summarised = false;
            for (const QString& line : QString::fromUtf8(worker->readAllStandardOutput()).split(u'\n')) {
                if (const auto match = summary.match(line); match.hasMatch()) {
                    texts += match.captured(1).toLongLong();
                    faults += match.captured(2).toLongLong();
                    violations += match.captured(3).toLongLong();
                    summarised = true;
                } else if (const auto minutesLine = pace.match(line); minutesLine.hasMatch()) {
                    simulatedMinutes += minutesLine.captured(1).toLongLong();
                } else if (!line.isEmpty()) {
                    // What is neither of the closing lines, such as a violation with its replay
                    // command, is passed on as it came.
                    print(line);
                }
            }
            allRan = allRan && summarised;
        }
        if (!allRan) {
            print(QStringLiteral("wickly-sim: a worker ended without its summary"));
            // A worker that crashed or never started has no totals to add, so it counts as one
            // violation and the exit status can't be 0.
            ++violations;
        }
    } else {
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
    }
    // At least a millisecond, so the rate below never divides by zero.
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
