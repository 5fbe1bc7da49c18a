/*
 * Turns the answers of system probes into check results, each a state with an optional sentence
 * for the user. liveChecks awaits the probes one after another and hands each answer to a function
 * in MacCheckRules that does no input or output of its own. One pmset listing feeds both the sleep
 * rule and the lid rule. A probe that gives no answer leads to the unknown state, not to ok.
 */
#include "MacChecks.h"

#include "api/TextCut.h"

#include <QRegularExpression>

namespace {

// An empty detail is stored as none, not as an empty string.
CheckResult result(CheckResult::State state, const QString& detail = {}) {
    if (detail.isEmpty()) return CheckResult{state, std::nullopt};
    return CheckResult{state, firstCharacters(detail, 500)};
}

const CheckResult unknown = CheckResult{CheckResult::State::unknown, std::nullopt};

QString minutes(qint64 n) {
    return n == 1 ? QStringLiteral("1 minute") : QStringLiteral("%1 minutes").arg(n);
}

}  // namespace

namespace MacCheckRules {

// Keeps the open section in `current`: a line ending in "Power:" opens one, and other lines are
// appended to it untrimmed. "AC Power:" followed by " sleep 0" gives the key "AC Power" with that
// one line. A listing without headers lands under the empty name, which awake falls back to.
QMap<QString, QStringList> pmsetSections(const QString& output) {
    // Every newline character breaks a line, so CR LF leaves an empty line between.
    static const QRegularExpression lineBreak(QStringLiteral("[\n\r\u000B\u000C\u0085\u2028\u2029]"));
    QMap<QString, QStringList> sections;
    QString current;
    for (const QString& line : output.split(lineBreak)) {
        QString trimmed = line;
        while (!trimmed.isEmpty() && (trimmed.front() == u' ' || trimmed.front() == u'\t'))
            trimmed.remove(0, 1);
        while (!trimmed.isEmpty() && (trimmed.back() == u' ' || trimmed.back() == u'\t'))
            trimmed.chop(1);
        if (trimmed.endsWith(QStringLiteral("Power:"))) {
            current = trimmed.chopped(1);
            sections[current] = {};
        } else {
            sections[current].append(line);
        }
    }
    return sections;
}

std::optional<qint64> settingValue(const QString& name, const QStringList& lines) {
    static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
    static const QRegularExpression integer(QStringLiteral("^[+-]?[0-9]+$"));
    for (const QString& line : lines) {
        const QStringList words = line.split(whiteSpace, Qt::SkipEmptyParts);
        // Comparing the whole first word keeps "displaysleep" and "disksleep" from passing for
        // "sleep". Only the second word is read as the value, so words after it don't matter. A
        // number too large for qint64 is passed over below, and the search goes on.
        if (words.size() < 2 || words.at(0) != name || !integer.match(words.at(1)).hasMatch()) continue;
        bool fits = false;
        const qint64 value = words.at(1).toLongLong(&fits);
        if (fits) return value;
    }
    return std::nullopt;
}

// Looks at sleep on mains power, then sleep on battery, then restart after a power cut; the first
// that fails supplies the sentence. With sleep 0 on mains and 15 on battery the answer is "This
// Mac sleeps after 15 minutes on battery." Without a readable sleep value for mains power the
// whole check is unknown.
CheckResult awake(const std::optional<QString>& pmsetOutput) {
    if (!pmsetOutput) return unknown;
    const auto sections = pmsetSections(*pmsetOutput);
    if (sections.isEmpty()) return unknown;
    const QString acName =
        sections.contains(QStringLiteral("AC Power")) ? QStringLiteral("AC Power") : QString();
    if (!sections.contains(acName)) return unknown;
    const QStringList& ac = sections[acName];
    const auto acSleep = settingValue(QStringLiteral("sleep"), ac);
    if (!acSleep) return unknown;
    const bool battery = sections.contains(QStringLiteral("Battery Power"));
    // In pmset a sleep value of 0 means never; other values are a delay in minutes.
    if (*acSleep != 0) {
        return result(CheckResult::State::needsYou,
                      QStringLiteral("This Mac sleeps after ") + minutes(*acSleep) +
                          (battery ? QStringLiteral(" when it's plugged in") : QString()) + u'.');
    }
    if (battery) {
        const auto batterySleep =
            settingValue(QStringLiteral("sleep"), sections[QStringLiteral("Battery Power")]);
        if (batterySleep && *batterySleep != 0) {
            return result(CheckResult::State::needsYou, QStringLiteral("This Mac sleeps after ") +
                                                            minutes(*batterySleep) +
                                                            QStringLiteral(" on battery."));
        }
    }
    const auto autorestart = settingValue(QStringLiteral("autorestart"), ac);
    // A listing that doesn't mention autorestart passes; a value other than 1 is reported.
    if (!autorestart || *autorestart == 1) return result(CheckResult::State::ok);
    return result(CheckResult::State::needsYou,
                  QStringLiteral("This Mac doesn't start up after a power cut."));
}

CheckResult lid(const std::optional<QString>& pmsetOutput) {
    // A battery section is taken as the sign of a laptop and decides the check before the sleep
    // settings are looked at.
    if (pmsetOutput && pmsetSections(*pmsetOutput).contains(QStringLiteral("Battery Power"))) {
        return result(CheckResult::State::needsYou,
                      QStringLiteral("This Mac sleeps when its lid is closed."));
    }
    // awake is called just to learn whether the listing was usable: when it answers needsYou, the
    // lid is still ok.
    if (awake(pmsetOutput).state == CheckResult::State::unknown) return unknown;
    return result(CheckResult::State::ok);
}

CheckResult fileVault(const std::optional<QString>& fdesetupOutput) {
    if (!fdesetupOutput) return unknown;
    const QString answer = fdesetupOutput->trimmed();
    if (answer == u"true") return result(CheckResult::State::needsYou, QStringLiteral("FileVault is on."));
    if (answer == u"false") return result(CheckResult::State::ok);
    return unknown;
}

// Zero is a real answer that the user must act on, while no count or a negative one means the
// question itself failed.
CheckResult messagesFromCount(std::optional<int> iMessageAccounts) {
    if (!iMessageAccounts || *iMessageAccounts < 0) {
        return result(CheckResult::State::unknown,
                      QStringLiteral("Messages didn't say which accounts are on."));
    }
    if (*iMessageAccounts == 0)
        return result(CheckResult::State::needsYou, QStringLiteral("Messages isn't signed in to iMessage."));
    return result(CheckResult::State::ok);
}

CheckResult forwardingFromCount(std::optional<int> smsAccounts) {
    if (!smsAccounts || *smsAccounts < 0) {
        return result(CheckResult::State::unknown,
                      QStringLiteral("Messages didn't say which accounts are on."));
    }
    if (*smsAccounts == 0)
        return result(CheckResult::State::needsYou,
                      QStringLiteral("Messages has no account for regular texts."));
    return result(CheckResult::State::ok);
}

// Meant for a status other than 0, which liveChecks handles itself; 0 here would get the default
// sentence. -1744 is unknown, not needsYou, because nothing has been refused yet.
CheckResult messagesFromStatus(int status) {
    switch (status) {
        case -1743:
            return result(CheckResult::State::needsYou,
                          QStringLiteral("Wickly isn't allowed to control Messages."));
        case -1744:
            return result(CheckResult::State::unknown,
                          QStringLiteral("Wickly asks to control Messages when it sends its first text."));
        case -600:
            return result(CheckResult::State::unknown, QStringLiteral("Messages isn't open."));
        default:
            return result(
                CheckResult::State::unknown,
                QStringLiteral("macOS didn't say whether Wickly may control Messages (%1).").arg(status));
    }
}

}  // namespace MacCheckRules

// The task holds `probe` by reference across its suspensions, so the probe must outlive it.
QCoro::Task<Checks> liveChecks(MacProbe& probe, bool databaseOpened) {
    using namespace MacCheckRules;
    // Arguments are named before each co_await (docs/coroutines.md).
    const QString iMessage = QStringLiteral("iMessage"), sms = QStringLiteral("SMS");
    const QString pmsetPath = QStringLiteral("/usr/bin/pmset"),
                  fdesetupPath = QStringLiteral("/usr/bin/fdesetup");
    const QStringList pmsetArguments{QStringLiteral("-g"), QStringLiteral("custom")};
    const QStringList fdesetupArguments{QStringLiteral("isactive")};

    Checks checks;
    const int status = co_await probe.automationStatus();
    // Accounts are counted only once control of Messages is allowed. Otherwise the status explains
    // the messages check, and forwarding stays unknown without a sentence.
    if (status == 0) {
        const auto iMessageAccounts = co_await probe.enabledAccountCount(iMessage);
        const auto smsAccounts = co_await probe.enabledAccountCount(sms);
        checks.messages = messagesFromCount(iMessageAccounts);
        checks.forwarding = forwardingFromCount(smsAccounts);
    } else {
        checks.messages = messagesFromStatus(status);
        checks.forwarding = unknown;
    }
    checks.fullDiskAccess = databaseOpened ? result(CheckResult::State::ok)
                                           : result(CheckResult::State::needsYou,
                                                    QStringLiteral("Messages' database didn't open."));
    const auto pmset = co_await probe.runCommand(pmsetPath, pmsetArguments);
    // Only the output goes on to the rules; the exit status isn't looked at.
    const std::optional<QString> listing = pmset ? std::optional(pmset->output) : std::nullopt;
    checks.awake = awake(listing);
    checks.lid = lid(listing);
    const auto fdesetup = co_await probe.runCommand(fdesetupPath, fdesetupArguments);
    checks.filevault = fileVault(fdesetup ? std::optional(fdesetup->output) : std::nullopt);
    co_return checks;
}
