/*
 * Starts a program as leader of its own process group, with its output in log files, and ends the
 * whole group on stop or destruction. Output is read back from those files, so it stays readable
 * after the program has ended.
 */
#include "GroupProcess.h"

#include <sys/prctl.h>
#include <unistd.h>
#include <QDir>
#include <QFile>
#include <csignal>

namespace {

QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

std::expected<std::unique_ptr<GroupProcess>, QString> GroupProcess::start(const Launch& launch) {
    std::unique_ptr<GroupProcess> started(new GroupProcess);
    started->name_ = launch.name;
    started->outputPath_ = QDir(launch.logFolder).filePath(launch.name + QStringLiteral(".out"));
    started->errorPath_ = QDir(launch.logFolder).filePath(launch.name + QStringLiteral(".err"));
    QProcess& process = started->process_;
    process.setProgram(launch.program);
    process.setArguments(launch.arguments);
    process.setProcessEnvironment(launch.environment);
    process.setStandardOutputFile(started->outputPath_);
    process.setStandardErrorFile(started->errorPath_);
    if (launch.input.isEmpty()) process.setStandardInputFile(QProcess::nullDevice());
    // Runs in the child before the program is loaded. The new group takes the child's pid as its
    // number, which is why stop can signal `-pid_`. The death signal covers the child alone, not
    // processes it starts.
    process.setChildProcessModifier([] {
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    process.start();
    if (!process.waitForStarted())
        return std::unexpected(
            QStringLiteral("%1 could not be started: %2").arg(launch.program, process.errorString()));
    // Closing the channel gives the program its end of input; without input it reads the null
    // device instead.
    if (!launch.input.isEmpty()) {
        process.write(launch.input);
        process.waitForBytesWritten();
        process.closeWriteChannel();
    }
    started->pid_ = process.processId();
    return started;
}

GroupProcess::~GroupProcess() {
    stop();
}

QString GroupProcess::output() const {
    return fileText(outputPath_);
}

QString GroupProcess::errors() const {
    return fileText(errorPath_);
}

QString GroupProcess::errorTail() const {
    const QStringList lines = errors().trimmed().split(u'\n');
    return lines.mid(std::max<qsizetype>(0, lines.size() - 5)).join(u'\n');
}

// Also answers for a program that has already ended, without waiting.
std::optional<int> GroupProcess::waitForExit(std::chrono::milliseconds limit) {
    if (running() && !process_.waitForFinished(static_cast<int>(limit.count()))) return std::nullopt;
    return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
}

void GroupProcess::stop(std::chrono::milliseconds grace) {
    // Zero means never started or already stopped, so the destructor may follow an explicit stop
    // without signalling a pid that now belongs to another process.
    if (pid_ <= 0) return;
    // The leader first, so that it ends its helpers as it does on a log-out; then whatever of
    // its group is left, whatever the leader's state.
    if (running()) {
        ::kill(static_cast<pid_t>(pid_), SIGTERM);
        if (!process_.waitForFinished(static_cast<int>(grace.count()))) {
            ::kill(static_cast<pid_t>(-pid_), SIGKILL);
            process_.waitForFinished(-1);
        }
    }
    ::kill(static_cast<pid_t>(-pid_), SIGKILL);
    pid_ = 0;
}
