#include "OsascriptRunner.h"

#include "async/TurnQueue.h"

#include <QCoreApplication>
#include <QCoroProcess>
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <limits>

namespace {

constexpr int appleEventTimeOut = -1712;

TurnQueue& scriptTurns() {
    static TurnQueue turns;
    return turns;
}

// The process-wide turn, given back however the run ends.
class ScriptTurn {
public:
    ScriptTurn() = default;
    ScriptTurn(const ScriptTurn&) = delete;
    ScriptTurn& operator=(const ScriptTurn&) = delete;
    ~ScriptTurn() { scriptTurns().give(); }
};

}  // namespace

QString OsascriptRunner::defaultProgram() {
    const QString configured = qEnvironmentVariable("WICKLY_OSASCRIPT");
    if (!configured.isEmpty()) return configured;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("wickly-messages-sim"));
}

std::chrono::milliseconds OsascriptRunner::defaultTimeLimit() {
    bool ok = false;
    const int seconds = qEnvironmentVariable("WICKLY_SCRIPT_TIME_LIMIT").toInt(&ok, 10);
    if (ok && seconds > 0) return std::chrono::seconds(seconds);
    return std::chrono::seconds(120);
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
    const ScriptTurn turn;
    QProcess process;
    process.setProgram(program_);
    process.start();
    // Starting is a fork and an exec; QCoro 0.8 would wait forever for a program that fails to start.
    if (!process.waitForStarted()) {
        co_return std::unexpected(
            MessagesError{0, QStringLiteral("The script runner couldn't start: ") + process.errorString()});
    }
    process.write(source.toUtf8());
    process.closeWriteChannel();

    // The kill only sends a signal; its end arrives as `finished` like any other.
    bool overran = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &process, [&process, &overran] {
        overran = true;
        process.kill();
    });
    constexpr std::chrono::milliseconds longestTimer{std::numeric_limits<int>::max()};
    limit.start(std::min(timeLimit_, longestTimer));
    co_await qCoro(process).waitForFinished(-1);
    limit.stop();

    if (process.exitStatus() == QProcess::CrashExit) {
        co_return std::unexpected(MessagesError{
            appleEventTimeOut, overran ? QStringLiteral("The script ran past its time limit and was stopped.")
                                       : QStringLiteral("The script runner stopped before it answered.")});
    }
    if (process.exitCode() != 0) {
        co_return std::unexpected(parseError(QString::fromUtf8(process.readAllStandardError())));
    }
    co_return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
