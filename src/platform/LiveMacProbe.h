#pragma once

#include "messages/MacProbe.h"
#include "messages/ScriptRunner.h"

#include <chrono>
#include <memory>

// The Mac checks' probes. The permission status comes from the osascript-compatible program
// run with --automation-status (on a Mac: AEDeterminePermissionToAutomateTarget), the account
// counts from a script, and system programs run with a bound on their wait: a program that
// never exits is ended and counts as not run, so that it cannot hold up every later tick, and
// so does one that writes more than ProgramRun's output cap.
class LiveMacProbe final : public MacProbe {
public:
    static constexpr std::chrono::milliseconds commandBound{30'000};

    // `systemRoot` is where system programs are looked for ("/usr/bin/pmset" under it).
    LiveMacProbe(std::shared_ptr<ScriptRunner> scripts, QString osascriptProgram,
                 std::chrono::milliseconds bound = commandBound, QString systemRoot = QStringLiteral("/"));

    QCoro::Task<int> automationStatus() override;
    QCoro::Task<std::optional<int>> enabledAccountCount(QString service) override;
    QCoro::Task<std::optional<CommandOutput>> runCommand(QString path, QStringList arguments) override;

private:
    QCoro::Task<std::optional<CommandOutput>> run(QString program, QStringList arguments);

    std::shared_ptr<ScriptRunner> scripts_;
    QString osascriptProgram_;
    std::chrono::milliseconds bound_;
    QString systemRoot_;
};
