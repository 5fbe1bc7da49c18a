#include "ProgramRun.h"

#include "async/Wakeup.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <optional>

namespace {

// Whether `program` is a file that can be run: by its path, or found on the search path.
bool runnable(const QString& program) {
    if (!program.contains(u'/')) return !QStandardPaths::findExecutable(program).isEmpty();
    const QFileInfo file(program);
    return file.isFile() && file.isExecutable();
}

}  // namespace

QCoro::Task<ProgramRun> ProgramRun::run(Request request) {
    ProgramRun result;
    // Qt 6.4's QProcess keeps a descriptor open for every start that fails: a probe of a program
    // the Mac lacks, at every check-in, would run out of descriptors within days.
    if (!runnable(request.program)) {
        result.ending = Ending::failedToStart;
        result.failure = QStringLiteral("%1: no such program").arg(request.program);
        co_return result;
    }
    std::optional<Ending> stoppedAs;  // set when this run kills the program, or it never started
    Wakeup ended;
    QProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    if (!request.readsErrorOutput) process.setStandardErrorFile(QProcess::nullDevice());

    const auto stop = [&](Ending why) {
        if (stoppedAs) return;
        stoppedAs = why;
        process.kill();  // its end arrives as `finished`
    };
    const auto take = [&](QByteArray& into, QByteArray chunk) {
        if (into.size() + chunk.size() > request.outputCap) {
            stop(Ending::outputTooLarge);
            return;
        }
        into += chunk;
    };
    QObject::connect(&process, &QProcess::readyReadStandardOutput,
                     [&] { take(result.output, process.readAllStandardOutput()); });
    QObject::connect(&process, &QProcess::readyReadStandardError,
                     [&] { take(result.errorOutput, process.readAllStandardError()); });
    QObject::connect(&process, &QProcess::errorOccurred, [&](QProcess::ProcessError error) {
        // A program that never started sends no `finished`.
        if (error != QProcess::FailedToStart) return;
        stoppedAs = Ending::failedToStart;
        result.failure = process.errorString();
        ended.wake(true);
    });
    QObject::connect(&process, &QProcess::finished, [&] { ended.wake(true); });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [&] { stop(Ending::overran); });
    constexpr std::chrono::milliseconds longestTimer{std::numeric_limits<int>::max()};
    limit.start(std::min(request.timeLimit, longestTimer));

    process.start();
    if (process.state() != QProcess::NotRunning) {
        if (!request.input.isEmpty()) process.write(request.input);
        process.closeWriteChannel();
    }
    co_await ended.wait();
    limit.stop();

    if (!stoppedAs) {
        take(result.output, process.readAllStandardOutput());
        take(result.errorOutput, process.readAllStandardError());
    }
    if (stoppedAs) {
        result.ending = *stoppedAs;
    } else if (process.exitStatus() == QProcess::CrashExit) {
        result.ending = Ending::crashed;
    } else {
        result.ending = Ending::exited;
        result.exitCode = process.exitCode();
    }
    co_return result;
}
