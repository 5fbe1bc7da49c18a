#pragma once

#include "messages/ScriptRunner.h"

// Runs scripts through an osascript-compatible program, the source on its standard input:
// /usr/bin/osascript on a Mac; on Linux the Messages simulator beside the wickly executable,
// unless the environment variable WICKLY_OSASCRIPT names another program. Runs are queued one
// at a time for the whole process.
class OsascriptRunner final : public ScriptRunner {
public:
    explicit OsascriptRunner(QString program = defaultProgram()) : program_(std::move(program)) {}

    QCoro::Task<Result<QString, MessagesError>> run(QString source) override;

    static QString defaultProgram();
    // The error of osascript's last standard-error line, such as
    // "12:40: execution error: Messages got an error: Can't get participant. (-1728)".
    static MessagesError parseError(const QString& standardError);

private:
    QString program_;
};
