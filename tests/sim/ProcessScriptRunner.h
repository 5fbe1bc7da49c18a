#pragma once

#include "ProcessLife.h"
#include "messages/ScriptRunner.h"

#include <functional>
#include <memory>

// A process's osascript: a script of an ended process never reaches Messages; every script
// that does is shown to the simulation's watch first.
class ProcessScriptRunner final : public ScriptRunner {
public:
    using Watch = std::function<void(const QString& source)>;

    ProcessScriptRunner(std::shared_ptr<ScriptRunner> messages, std::shared_ptr<ProcessLife> life,
                        Watch watch)
        : messages_(std::move(messages)), life_(std::move(life)), watch_(std::move(watch)) {}

    QCoro::Task<Result<QString, MessagesError>> run(QString source) override;

private:
    std::shared_ptr<ScriptRunner> messages_;
    std::shared_ptr<ProcessLife> life_;
    Watch watch_;
};
