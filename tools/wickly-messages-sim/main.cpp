// wickly-messages-sim: stands in for the Messages app on Linux, with osascript's manners.
// It reads an AppleScript on standard input, understands the few shapes Wickly sends, and
// does what Messages would: a send writes its rows into $HOME/Library/Messages/chat.db; a
// failure is printed to standard error as osascript prints it, with a non-zero exit.
// See docs/messages-simulator.md.
#include "ChatDbBuilder.h"
#include "ScriptCommand.h"
#include "SimConfig.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTextStream>
#include <QThread>
#include <QUuid>
#include <algorithm>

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

qint64 nowSince2001() {
    return ChatDbBuilder::nanosecondsSince2001(0) + QDateTime::currentMSecsSinceEpoch() * 1'000'000;
}

// Sleeps until each change is due and applies it, so that a send's row changes over time even
// though every script is a process of its own.
int settleLater(const QStringList& arguments) {
    // --settle <database> <row> <sent after s> <delivered after s or -1>
    if (arguments.size() < 6) return 2;
    const QString path = arguments.at(2);
    const qint64 row = arguments.at(3).toLongLong();
    const double sentAfter = arguments.at(4).toDouble();
    const double deliveredAfter = arguments.at(5).toDouble();
    struct Change {
        double at;
        bool delivered;
    };
    std::vector<Change> changes{{sentAfter, false}};
    if (deliveredAfter >= 0) changes.push_back({std::max(deliveredAfter, sentAfter), true});
    double slept = 0;
    for (const Change& change : changes) {
        QThread::usleep(static_cast<unsigned long>(std::max(0.0, change.at - slept) * 1e6));
        slept = change.at;
        auto db = ChatDbBuilder::open(path);
        if (!db) return 1;
        db->setSentAndDelivered(row, true, change.delivered);
    }
    return 0;
}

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
    if (command.kind == ScriptCommand::Kind::sendFile && !QFileInfo(command.text).isFile()) {
        return scriptError(-1700,
                           QStringLiteral("Can’t make file \"%1\" into type alias.").arg(command.text));
    }
    const bool timesOut = outcome == u"timeout";
    if (timesOut && !rule.writeRow)
        return scriptError(-1712, QStringLiteral("Messages got an error: AppleEvent timed out."));

    auto db = ChatDbBuilder::open(databasePath());
    if (!db) return scriptError(-1728, QStringLiteral("Messages got an error: ") + db.error());
    ChatDbBuilder::Message message;
    message.guid = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    message.fromMe = true;
    message.service = command.service;
    message.date = nowSince2001();
    message.destinationCallerId = config.ownNumber;
    message.account = QStringLiteral("p:") + config.ownNumber;
    message.handleId = db->handleFor(command.handle, command.service);
    const bool picture = command.kind == ScriptCommand::Kind::sendFile;
    message.text = picture ? QStringLiteral("\uFFFC") : command.text;
    message.hasAttachments = picture;
    const bool goes = outcome == u"sent" || timesOut;
    if (outcome == u"notIMessage") message.error = 22;
    message.sent = goes && rule.sentAfter <= 0;
    message.delivered = message.sent && rule.deliveredAfter && *rule.deliveredAfter <= 0;
    db->begin();
    const qint64 chat = db->chatFor(command.handle, message.handleId, command.service);
    const qint64 row = db->addMessage(message, {chat});
    if (picture) db->addAttachment(row, QFileInfo(command.text).fileName());
    db->commit();
    if (goes && (!message.sent || (rule.deliveredAfter && !message.delivered))) {
        QProcess::startDetached(
            QCoreApplication::applicationFilePath(),
            {QStringLiteral("--settle"), databasePath(), QString::number(row),
             QString::number(rule.sentAfter), QString::number(rule.deliveredAfter.value_or(-1))});
    }
    if (timesOut) return scriptError(-1712, QStringLiteral("Messages got an error: AppleEvent timed out."));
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
