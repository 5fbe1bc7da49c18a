/*
 * Runs one child process as a coroutine that suspends until the process has finished or failed to
 * start. Signal handlers gather its output meanwhile and share two locals with the coroutine:
 * stoppedAs, the reason the run was cut short, and the wake-up that resumes it. A kill does not
 * resume the coroutine by itself; the finished signal that follows does.
 */
#include "ProgramRun.h"

#include "async/Wakeup.h"

#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <optional>

QCoro::Task<ProgramRun> ProgramRun::run(Request request) {
    ProgramRun result;
    std::optional<Ending> stoppedAs;  // set when this run kills the program, or it never started
    Wakeup ended;
    QProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    if (!request.readsErrorOutput) process.setStandardErrorFile(QProcess::nullDevice());

    const auto stop = [&](Ending why) {
        // The first reason stands: output that arrives after a time-out kill cannot turn overran
        // into outputTooLarge.
        if (stoppedAs) return;
        stoppedAs = why;
        process.kill();  // its end arrives as `finished`
    };
    const auto take = [&](QByteArray& into, QByteArray chunk) {
        // With a cap of 10 and 8 bytes held, a chunk of 2 is kept; a chunk of 3 is dropped whole
        // and ends the run.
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
    // A limit too long for an int of milliseconds, about 24.8 days, is cut to that length.
    limit.start(std::min(request.timeLimit, longestTimer));

    process.start();
    if (process.state() != QProcess::NotRunning) {
        if (!request.input.isEmpty()) process.write(request.input);
        process.closeWriteChannel();
    }
    co_await ended.wait();
    limit.stop();

    // Bytes still buffered at the end are taken here. They too can pass the cap, so stoppedAs is
    // tested again afterwards.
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
