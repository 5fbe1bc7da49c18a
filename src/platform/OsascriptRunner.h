#pragma once

#include "MacBuild.h"
#include "messages/ScriptRunner.h"

#include <chrono>

// Runs scripts through an osascript-compatible program, the source on its standard input:
// /usr/bin/osascript on a Mac; on Linux the Messages simulator beside the wickly executable,
// unless the test switch WICKLY_OSASCRIPT (platform/TestSwitch.h) names another program. Runs
// are queued one at a time for the whole process.
//
// A script still running at the time limit is killed, and so is a runner that writes more than
// ProgramRun's output cap. These, and a runner that dies by a signal once it has the script,
// answer -1712, the Apple event time-out: Messages may have taken
// the text, so only the database can tell.
class OsascriptRunner final : public ScriptRunner {
public:
    explicit OsascriptRunner(QString program = defaultProgram(),
                             std::chrono::milliseconds timeLimit = defaultTimeLimit())
        : program_(std::move(program)), timeLimit_(timeLimit) {}

    QCoro::Task<Result<QString, MessagesError>> run(QString source) override;

    // `mac`: the build's; tests pass true for the Mac build's answer, which no switch changes.
    template <bool mac = macBuild>
    static QString defaultProgram();
    // 120 seconds, AppleScript's own Apple event time-out; or, outside the Mac build, the whole
    // number of seconds in the test switch WICKLY_SCRIPT_TIME_LIMIT when it holds a positive
    // one, for fault campaigns.
    template <bool mac = macBuild>
    static std::chrono::milliseconds defaultTimeLimit();
    // The error of osascript's last standard-error line, such as
    // "12:40: execution error: Messages got an error: Can't get participant. (-1728)".
    static MessagesError parseError(const QString& standardError);

private:
    QString program_;
    std::chrono::milliseconds timeLimit_;
};
