/*
 * Runs a system program found under a root folder by handing ProgramRun a request without input.
 */
#include "SystemTools.h"

#include <QDir>

QString SystemTools::path(const QString& program) const {
    // cleanPath folds repeated slashes: "/" with "/usr/bin/open" stays "/usr/bin/open", and
    // "/tmp/x" gives "/tmp/x/usr/bin/open".
    return QDir::cleanPath(root + u'/' + program);
}

QCoro::Task<ProgramRun> SystemTools::run(QString program, QStringList arguments) const {
    ProgramRun::Request request{.program = path(program),
                                .arguments = std::move(arguments),
                                .input = {},
                                .timeLimit = timeLimit,
                                .readsErrorOutput = true};
    co_return co_await ProgramRun::run(std::move(request));
}

bool SystemTools::succeeded(const ProgramRun& ran) {
    return ran.ending == ProgramRun::Ending::exited && ran.exitCode == 0;
}
