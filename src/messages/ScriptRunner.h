#pragma once

#include "MessagesError.h"
#include "async/Result.h"

#include <QCoroTask>
#include <QString>

// Runs one AppleScript and answers its result as text, or the script's error. Scripts never
// overlap: the live runner queues them one at a time for the whole process.
class ScriptRunner {
public:
    virtual ~ScriptRunner() = default;
    virtual QCoro::Task<Result<QString, MessagesError>> run(QString source) = 0;
};
