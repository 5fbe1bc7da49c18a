/*
 * Runs AppleScript source by feeding it to a program and turning the way that program ended into
 * text or a MessagesError. Each run first awaits the shared turn, then hands the script to
 * ProgramRun, and gives the turn back when the coroutine finishes. An ordinary exit with a nonzero
 * code is the one ending whose error is parsed from the program's own words.
 */
#include "OsascriptRunner.h"

#include "MacBuild.h"
#include "ProgramRun.h"
#include "TestSwitch.h"
#include "async/TurnQueue.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

namespace {

constexpr int appleEventTimeOut = -1712;

// One queue for all runners, so two OsascriptRunner objects also wait for each other.
TurnQueue& scriptTurns() {
    static TurnQueue turns;
    return turns;
}

// The process-wide turn, given back however the run ends.
class ScriptTurn {
public:
    // Constructing this takes nothing: it must be made only after take() has been awaited, or it
    // would give back a turn nobody holds. A copy would give the same turn twice, hence no
    // copying.
    ScriptTurn() = default;
    ScriptTurn(const ScriptTurn&) = delete;
    ScriptTurn& operator=(const ScriptTurn&) = delete;
    ~ScriptTurn() { scriptTurns().give(); }
};

}  // namespace

template <bool mac>
QString OsascriptRunner::defaultProgram() {
    const QString configured = testSwitch<mac>("WICKLY_OSASCRIPT");
    if (!configured.isEmpty()) return configured;
    if constexpr (mac) return QStringLiteral("/usr/bin/osascript");
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("wickly-messages-sim"));
}

// The template bodies live in this source file, so both variants are instantiated here for callers
// elsewhere to link against.
template QString OsascriptRunner::defaultProgram<false>();
template QString OsascriptRunner::defaultProgram<true>();

template <bool mac>
std::chrono::milliseconds OsascriptRunner::defaultTimeLimit() {
    bool ok = false;
    // "45" gives 45 seconds. An empty, fractional or non-numeric value leaves `ok` false, and zero
    // or less is refused, so those get the 120 seconds.
    const int seconds = testSwitch<mac>("WICKLY_SCRIPT_TIME_LIMIT").toInt(&ok, 10);
    if (ok && seconds > 0) return std::chrono::seconds(seconds);
    return std::chrono::seconds(120);
}

template std::chrono::milliseconds OsascriptRunner::defaultTimeLimit<false>();
template std::chrono::milliseconds OsascriptRunner::defaultTimeLimit<true>();

MessagesError OsascriptRunner::parseError(const QString& standardError) {
    const QStringList lines = standardError.trimmed().split(u'\n', Qt::SkipEmptyParts);
    const QString last = lines.isEmpty() ? QString() : lines.last().trimmed();
    // Two plain searches rather than one pattern with a lazy message before an optional number,
    // which backtracks over a long run of blanks in time that grows with its square.
    static const QRegularExpression errorStart(QStringLiteral("(?:^|: )(?:execution|syntax) error: ?"));
    static const QRegularExpression numberAtEnd(QStringLiteral(R"(\((-?\d+)\)$)"));
    // With "12:40: execution error: Can't get participant. (-1728)", the match ends after "error:
    // ", the number is -1728 and the message becomes "Can't get participant." A line without the
    // marker is kept whole with number 0.
    const auto start = errorStart.match(last);
    if (!start.hasMatch()) return MessagesError{0, last};
    QString message = last.mid(start.capturedEnd());
    const auto number = numberAtEnd.match(message);
    if (!number.hasMatch()) return MessagesError{0, message};
    message.truncate(number.capturedStart());
    // Cutting at the parenthesis leaves the blank before it, which this loop removes.
    const auto isBlank = [](QChar c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    while (!message.isEmpty() && isBlank(message.back()))
        message.chop(1);
    // toInt answers 0 for digits that don't fit an int, the same as no number.
    return MessagesError{number.captured(1).toInt(), message};
}

QCoro::Task<Result<QString, MessagesError>> OsascriptRunner::run(QString source) {
    co_await scriptTurns().take();
    const ScriptTurn turn;
    ProgramRun::Request request{.program = program_,
                                .arguments = {},
                                .input = source.toUtf8(),
                                .timeLimit = timeLimit_,
                                .readsErrorOutput = true};
    // Error output is requested because ProgramRun otherwise discards it, which would leave
    // parseError nothing to read.
    const ProgramRun ran = co_await ProgramRun::run(std::move(request));
    switch (ran.ending) {
        // Number 0 rather than the time-out: no program received the script, so Messages can't
        // have acted on it.
        case ProgramRun::Ending::failedToStart:
            co_return std::unexpected(
                MessagesError{0, QStringLiteral("The script runner couldn't start: ") + ran.failure});
        case ProgramRun::Ending::overran:
            co_return std::unexpected(MessagesError{
                appleEventTimeOut, QStringLiteral("The script ran past its time limit and was stopped.")});
        case ProgramRun::Ending::crashed:
            co_return std::unexpected(MessagesError{
                appleEventTimeOut, QStringLiteral("The script runner stopped before it answered.")});
        case ProgramRun::Ending::outputTooLarge:
            // It had the script, so Messages may have taken the text: only the database can tell.
            co_return std::unexpected(MessagesError{
                appleEventTimeOut,
                QStringLiteral("The script runner wrote more than Wickly reads, and was stopped.")});
        case ProgramRun::Ending::exited:
            break;
    }
    if (ran.exitCode != 0) co_return std::unexpected(parseError(QString::fromUtf8(ran.errorOutput)));
    co_return QString::fromUtf8(ran.output).trimmed();
}
