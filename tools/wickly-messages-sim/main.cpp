// wickly-messages-sim: stands in for the Messages app on Linux, with osascript's manners.
// It reads an AppleScript on standard input, understands the few shapes Wickly sends, and
// does what Messages would: a send writes its rows into $HOME/Library/Messages/chat.db; a
// failure is printed to standard error as osascript prints it, with a non-zero exit.
// See docs/messages-simulator.md.
#include "ChatDbBuilder.h"
#include "OutgoingRow.h"
#include "ScriptCommand.h"
#include "SimConfig.h"

#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTextStream>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <csignal>

namespace {

QString messagesFolder() {
    return QDir::home().filePath(QStringLiteral("Library/Messages"));
}

QString databasePath() {
    return QDir(messagesFolder()).filePath(QStringLiteral("chat.db"));
}

// osascript's error line; `number` is the Apple event or OSA error code.
int scriptError(int number, const QString& message, bool syntax = false) {
    QTextStream(stderr) << (syntax ? "0:0: syntax error: " : "0:0: execution error: ") << message << " ("
                        << number << ")\n";
    return 1;
}

// Waits until each change of a sent row is due on Messages' clock and applies it, so that a
// send's row appears and changes over time although every script is a process of its own. It
// only ever changes the database the send wrote: once that is gone (the test that made the home
// has ended), it stops, and it never makes the database or its folders again.
int settleLater(const QStringList& arguments) {
    // --settle <database> <the OutgoingRow as JSON> [<its ROWID, when already written>]
    if (arguments.size() < 4) return 2;
    const QString path = arguments.at(2);
    const OutgoingRow outgoing =
        OutgoingRow::fromJson(QJsonDocument::fromJson(arguments.at(3).toUtf8()).object());
    std::optional<qint64> row;
    if (arguments.size() > 4) row = arguments.at(4).toLongLong();
    const QString configPath = QFileInfo(path).dir().filePath(QStringLiteral("wickly-messages-sim.json"));
    // Milliseconds since the send on Messages' clock. A set clock is read afresh from the
    // configuration; while it cannot be read, no time passes.
    const auto sinceSend = [&]() -> std::optional<qint64> {
        if (!outgoing.setClock) return QDateTime::currentMSecsSinceEpoch() - outgoing.sendTime;
        QString problem;
        const auto config = SimConfig::read(configPath, &problem);
        if (!config || !config->now) return std::nullopt;
        return config->now->toMSecsSinceEpoch() - outgoing.sendTime;
    };
    // A set clock is followed by looking at it; one that is never moved on again is given up
    // after a while, so that no settle process outlives a test that died without cleaning up.
    constexpr unsigned long setClockPoll = 20;
    constexpr qint64 longestOnASetClock = 10 * 60 * 1000;
    QElapsedTimer running;
    running.start();
    for (const double at : outgoing.changeTimes()) {
        if (row && at <= 0) continue;  // the script's own process wrote the row as it stood then
        const qint64 due = std::llround(at * 1000);
        for (;;) {
            if (!QFileInfo::exists(path)) return 0;
            const auto elapsed = sinceSend();
            if (elapsed && *elapsed >= due) break;
            if (!outgoing.setClock) {
                QThread::msleep(static_cast<unsigned long>(due - *elapsed));
            } else if (running.elapsed() > longestOnASetClock) {
                return 0;
            } else {
                QThread::msleep(setClockPoll);
            }
        }
        auto database = ChatDbBuilder::openExisting(path);
        if (!database) return 1;
        if (row)
            outgoing.update(*database, *row, at);
        else
            row = outgoing.write(*database, at);
    }
    return 0;
}

// What Messages does with a send: the outcome of the handle's rule, the row it writes (at once or
// later) and the script's end: an answer, an error, no end at all, or a runner that dies.
int send(const ScriptCommand& command, const SimConfig& config) {
    const SimConfig::HandleRule rule = config.ruleFor(command.handle);
    const QString& outcome = rule.outcome;
    if (!config.running || outcome == u"notRunning") {
        return scriptError(-600, QStringLiteral("Messages got an error: Application isn’t running."));
    }
    if (outcome == u"notAllowed")
        return scriptError(-1743, QStringLiteral("Not authorized to send Apple events to Messages."));
    if (outcome == u"noParticipant") {
        return scriptError(
            -1728,
            QStringLiteral("Messages got an error: Can’t get participant \"%1\".").arg(command.handle));
    }
    const bool picture = command.kind == ScriptCommand::Kind::sendFile;
    if (picture && !QFileInfo(command.text).isFile()) {
        return scriptError(-1700,
                           QStringLiteral("Can’t make file \"%1\" into type alias.").arg(command.text));
    }
    // Messages answered, but its row never comes.
    if (outcome == u"noRow") return 0;
    const bool takenAnyway = outcome == u"timeout" || outcome == u"hang" || outcome == u"dies";
    const bool writesRow = (takenAnyway && rule.writeRow) || outcome == u"sent" ||
                           outcome == u"notIMessage" || outcome == u"pending";
    if (writesRow) {
        OutgoingRow outgoing;
        outgoing.handle = command.handle;
        outgoing.region = config.region;
        outgoing.service = command.service;
        outgoing.text = picture ? QFileInfo(command.text).fileName() : command.text;
        outgoing.picture = picture;
        outgoing.ownNumber = config.ownNumber;
        outgoing.error = outcome == u"notIMessage" ? 22 : 0;
        outgoing.goes = outcome == u"sent" || takenAnyway;
        outgoing.rowAfter = std::max(rule.rowAfter, 0.0);
        outgoing.sentAfter = rule.sentAfter;
        outgoing.deliveredAfter = rule.deliveredAfter;
        outgoing.sendTime = config.currentTime().toMSecsSinceEpoch();
        outgoing.setClock = config.now.has_value();
        std::optional<qint64> row;
        if (outgoing.rowAfter <= 0) {
            auto database = ChatDbBuilder::open(databasePath());
            if (!database)
                return scriptError(-1728, QStringLiteral("Messages got an error: ") + database.error());
            row = outgoing.write(*database, 0);
        }
        if (outgoing.changeTimes().back() > 0) {
            QStringList arguments{
                QStringLiteral("--settle"), databasePath(),
                QString::fromUtf8(QJsonDocument(outgoing.toJson()).toJson(QJsonDocument::Compact))};
            if (row) arguments.append(QString::number(*row));
            QProcess::startDetached(QCoreApplication::applicationFilePath(), arguments);
        }
    }
    if (outcome == u"timeout")
        return scriptError(-1712, QStringLiteral("Messages got an error: AppleEvent timed out."));
    if (outcome == u"hang") {
        for (;;)
            ::pause();
    }
    if (outcome == u"dies") std::raise(SIGKILL);
    return 0;
}

int run(const ScriptCommand& command, const SimConfig& config) {
    QTextStream out(stdout);
    switch (command.kind) {
        case ScriptCommand::Kind::sendText:
        case ScriptCommand::Kind::sendFile:
            return send(command, config);
        case ScriptCommand::Kind::countAccounts:
            if (!config.running)
                return scriptError(-600, QStringLiteral("Messages got an error: Application isn’t running."));
            if (config.accountCountError) {
                return scriptError(*config.accountCountError,
                                   QStringLiteral("Messages got an error: Can’t count accounts."));
            }
            out << (command.service == u"SMS" ? config.smsAccounts : config.iMessageAccounts) << '\n';
            return 0;
        case ScriptCommand::Kind::shellScript: {
            if (config.administrator != u"allow") return scriptError(-128, QStringLiteral("User canceled."));
            QFile log(QDir(messagesFolder()).filePath(QStringLiteral("wickly-messages-sim-admin.log")));
            QDir().mkpath(messagesFolder());
            if (log.open(QIODevice::Append)) log.write(command.text.toUtf8() + '\n');
            return 0;
        }
        case ScriptCommand::Kind::activate:
            return 0;
    }
    return 0;
}

}  // namespace

int main(int argc, char* argv[]) {
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.value(1) == u"--settle") return settleLater(arguments);
    if (arguments.value(1) == u"--prepare") {
        // A Mac signed in to Messages before anything was sent: its folders and an empty database.
        QDir().mkpath(QDir(messagesFolder()).filePath(QStringLiteral("Attachments")));
        return ChatDbBuilder::open(databasePath()) ? 0 : 1;
    }

    QString problem;
    const auto config = SimConfig::read(
        QDir(messagesFolder()).filePath(QStringLiteral("wickly-messages-sim.json")), &problem);
    if (!config) {
        QTextStream(stderr) << "wickly-messages-sim: " << problem << '\n';
        return 2;
    }
    if (arguments.value(1) == u"--automation-status") {
        QTextStream(stdout) << config->automationStatus << '\n';
        return 0;
    }

    QFile input;
    input.open(stdin, QIODevice::ReadOnly);
    const auto command = ScriptCommand::parse(QString::fromUtf8(input.readAll()));
    if (!command) return scriptError(-2741, command.error(), true);
    return run(*command, *config);
}
