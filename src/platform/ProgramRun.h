#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>

// One run of a program to its end, awaited without ever blocking the event loop: start-up
// failures, the time limit and a kill all arrive as signals. Its output is read as it comes and
// capped: a program that writes more than the cap to either stream is killed, and the run says
// so instead of holding an unbounded buffer.
struct ProgramRun {
    enum class Ending {
        exited,          // ended by itself; `exitCode` holds its status
        crashed,         // died by a signal it was not sent here
        failedToStart,   // `failure` says why
        overran,         // still running at the time limit, and killed
        outputTooLarge,  // wrote past the cap, and killed
    };

    static constexpr qint64 defaultOutputCap = 1024 * 1024;

    struct Request {
        QString program;
        QStringList arguments;
        QByteArray input;  // written to its standard input, which is then closed
        std::chrono::milliseconds timeLimit;
        bool readsErrorOutput = true;  // otherwise standard error goes nowhere
        qint64 outputCap = defaultOutputCap;
    };

    Ending ending = Ending::failedToStart;
    int exitCode = 0;
    QByteArray output;
    QByteArray errorOutput;
    QString failure;

    static QCoro::Task<ProgramRun> run(Request request);
};
