#pragma once

#include "ProgramRun.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>

// The system's own command-line programs, looked up by their full path under a root folder ("/"
// on a Mac; a folder of stand-ins in tests) and run to their end through ProgramRun, with a time
// limit, standard error read and output capped.
struct SystemTools {
    QString root = QStringLiteral("/");
    std::chrono::milliseconds timeLimit{30'000};

    // `program` ("/usr/bin/open") under the root folder.
    QString path(const QString& program) const;
    QCoro::Task<ProgramRun> run(QString program, QStringList arguments) const;

    // Whether a run ended by itself with exit status 0.
    static bool succeeded(const ProgramRun& ran);
};
