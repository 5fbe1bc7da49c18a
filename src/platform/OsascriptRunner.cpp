#include "OsascriptRunner.h"

#include "async/TurnQueue.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>

namespace {

TurnQueue& scriptTurns() {
    static TurnQueue turns;
    return turns;
}

}  // namespace

QString OsascriptRunner::defaultProgram() {
    const QString configured = qEnvironmentVariable("WICKLY_OSASCRIPT");
    if (!configured.isEmpty()) return configured;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("wickly-messages-sim"));
}

MessagesError OsascriptRunner::parseError(const QString& standardError) {
    const QStringList lines = standardError.trimmed().split(u'\n', Qt::SkipEmptyParts);
    const QString last = lines.isEmpty() ? QString() : lines.last().trimmed();
    static const QRegularExpression errorLine(
        QStringLiteral(R"((?:^|: )(?:execution|syntax) error: ?(.*?)(?:\s*\((-?\d+)\))?$)"));
    const auto match = errorLine.match(last);
    if (!match.hasMatch()) return MessagesError{0, last};
    return MessagesError{match.captured(2).toInt(), match.captured(1)};
}

QCoro::Task<Result<QString, MessagesError>> OsascriptRunner::run(QString source) {
    co_await scriptTurns().take();
    QProcess process;
    process.setProgram(program_);
    process.start();
    // Starting is a fork and an exec; QCoro 0.8 would wait forever for a program that fails to start.
    if (!process.waitForStarted()) {
        scriptTurns().give();
        co_return std::unexpected(
            MessagesError{0, QStringLiteral("The script runner couldn't start: ") + process.errorString()});
    }
    process.write(source.toUtf8());
    process.closeWriteChannel();
    co_await qCoro(process).waitForFinished(-1);
    scriptTurns().give();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        co_return std::unexpected(parseError(QString::fromUtf8(process.readAllStandardError())));
    }
    co_return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
