/*
 * Keeps the login item in two places: the definition file, and launchd's own record of the job,
 * which is asked for afresh each time. Querying needs both. Adding writes the file first, because
 * bootstrap reads it; removing deletes the file, then unloads the job unless that would end this
 * very process. All three learn launchd's side from job().
 */
#include "LaunchAgentLoginItem.h"

#include "platform/PropertyList.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

const QString launchctl = QStringLiteral("/bin/launchctl");

}  // namespace

LaunchAgentLoginItem::LaunchAgentLoginItem(QString program, QString folder, SystemTools tools, QString domain)
    : program_(std::move(program)),
      folder_(std::move(folder)),
      tools_(std::move(tools)),
      domain_(std::move(domain)) {}

QString LaunchAgentLoginItem::definitionPath() const {
    return QDir(folder_).filePath(label + QStringLiteral(".plist"));
}

QByteArray LaunchAgentLoginItem::definition(const QString& program) {
    const QVariantMap job{
        {QStringLiteral("Label"), label},
        {QStringLiteral("ProgramArguments"), QStringList{program, argument}},
        {QStringLiteral("RunAtLoad"), true},
        // Only in the user's desktop session, not in one opened over ssh.
        {QStringLiteral("LimitLoadToSessionType"), QStringLiteral("Aqua")},
        // An application the user works with: launchd does not throttle it as a background job.
        {QStringLiteral("ProcessType"), QStringLiteral("Interactive")},
        // Login Items in System Settings shows the application's name and icon for it.
        {QStringLiteral("AssociatedBundleIdentifiers"), QStringList{label}},
    };
    return PropertyList::write(job);
}

QString LaunchAgentLoginItem::standardFolder() {
    return QDir::homePath() + QStringLiteral("/Library/LaunchAgents");
}

QString LaunchAgentLoginItem::userDomain() {
    return QStringLiteral("gui/") + QString::number(::getuid());
}

QCoro::Task<std::optional<LaunchAgentLoginItem::Job>> LaunchAgentLoginItem::job() {
    const QStringList arguments{QStringLiteral("print"), domain_ + u'/' + label};
    const ProgramRun ran = co_await tools_.run(launchctl, arguments);
    // A launchctl that did not start, crashed or was killed says nothing about the job. That is
    // kept apart from "not loaded": remove() fails on the first but can succeed on the second.
    if (ran.ending != ProgramRun::Ending::exited) co_return std::nullopt;
    Job job;
    // A job launchd does not hold: 113, "Could not find service".
    job.loaded = ran.exitCode == 0;
    // Anchored to a whole line, so "pid = 812" yields 812 while a longer line that merely contains
    // it does not match. Without such a line the pid stays empty.
    static const QRegularExpression pidLine(QStringLiteral("^\\s*pid = ([0-9]+)\\s*$"),
                                            QRegularExpression::MultilineOption);
    const QRegularExpressionMatch pid = pidLine.match(QString::fromUtf8(ran.output));
    if (job.loaded && pid.hasMatch()) job.pid = pid.captured(1).toLongLong();
    co_return job;
}

QCoro::Task<bool> LaunchAgentLoginItem::enabled() {
    // Checked first, so that launchctl is not run when there is no definition.
    if (!QFile::exists(definitionPath())) co_return false;
    const std::optional<Job> held = co_await job();
    co_return held && held->loaded;
}

QCoro::Task<bool> LaunchAgentLoginItem::add() {
    if (!QDir().mkpath(folder_)) co_return false;
    QSaveFile file(definitionPath());
    if (!file.open(QIODevice::WriteOnly)) co_return false;
    file.write(definition(program_));
    if (!file.commit()) co_return false;

    const std::optional<Job> held = co_await job();
    // Bootstrapping a label that is already loaded fails, so a held job is left alone. When
    // launchctl gave no answer, loading is still tried below.
    if (held && held->loaded) co_return true;  // the new definition counts from the next login
    const QStringList arguments{QStringLiteral("bootstrap"), domain_, definitionPath()};
    const ProgramRun loaded = co_await tools_.run(launchctl, arguments);
    co_return SystemTools::succeeded(loaded);
}

QCoro::Task<bool> LaunchAgentLoginItem::remove() {
    const QString path = definitionPath();
    // The outcome is kept rather than returned at once, so that the job is still unloaded when the
    // file could not be deleted.
    const bool removed = QFile::remove(path) || !QFile::exists(path);
    const std::optional<Job> held = co_await job();
    if (!held) co_return false;
    // An empty pid equals no number, so a job that is loaded but not running goes on to bootout,
    // as does one running in another process. If this process is 812 and the job's pid is 812, it
    // stays loaded.
    if (!held->loaded || held->pid == QCoreApplication::applicationPid()) co_return removed;
    const QStringList arguments{QStringLiteral("bootout"), domain_ + u'/' + label};
    const ProgramRun unloaded = co_await tools_.run(launchctl, arguments);
    co_return removed&& SystemTools::succeeded(unloaded);
}
