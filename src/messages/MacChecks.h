#pragma once

#include "MacProbe.h"
#include "api/Checks.h"

#include <QCoroTask>
#include <QMap>
#include <QStringList>
#include <optional>

// The six checks of whether this Mac is fit to send: never fails, every probe that fails
// makes its check unknown. `databaseOpened` says whether the Messages database opened.
QCoro::Task<Checks> liveChecks(MacProbe& probe, bool databaseOpened);

// The rules, on a probe's answers.
namespace MacCheckRules {

// pmset -g custom's listing as named lists of lines ("AC Power", "Battery Power"; lines
// before any header under the empty name).
QMap<QString, QStringList> pmsetSections(const QString& output);
// The integer after `name` on the first line whose first word is exactly `name`.
std::optional<qint64> settingValue(const QString& name, const QStringList& lines);

CheckResult awake(const std::optional<QString>& pmsetOutput);
CheckResult lid(const std::optional<QString>& pmsetOutput);
CheckResult fileVault(const std::optional<QString>& fdesetupOutput);
// The `messages` and `forwarding` results for an allowed app from the two account counts.
CheckResult messagesFromCount(std::optional<int> iMessageAccounts);
CheckResult forwardingFromCount(std::optional<int> smsAccounts);
// The `messages` result when the app may not (yet) control Messages.
CheckResult messagesFromStatus(int status);

}  // namespace MacCheckRules
